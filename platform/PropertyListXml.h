#pragma once

#include "platform/PropertyList.h"

#include <optional>
#include <string>

namespace platform {

// ParseXmlPropertyList on a buffer that the caller gives up: the parser works
// inside it rather than in a copy, which spares a large file's copy.
[[nodiscard]] std::optional<Value> ParseXmlPropertyListInPlace(std::string& bytes, const PropertyListLimits& limits);

} // namespace platform
