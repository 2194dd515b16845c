#pragma once

#include "platform/PageBuffer.h"
#include "platform/PropertyListDocument.h"

#include <optional>

namespace platform {

// Reads a property list in binary form ("bplist00") from the bytes it is
// given, which its strings and data then refer to. None for anything that is
// not such a property list within the limits.
[[nodiscard]] std::optional<PropertyListDocument> ReadBinaryPropertyList(PageBuffer bytes,
                                                                         const PropertyListLimits& limits);

} // namespace platform
