#pragma once

#include "platform/PageBuffer.h"
#include "platform/PropertyListDocument.h"

#include <optional>

namespace platform {

// Reads a property list in XML form from the bytes it is given, decoding its
// texts where they lie. None for anything that is not a property list within
// the limits (binary input included). XML is read as UTF-8, after a
// byte-order mark if there is one.
[[nodiscard]] std::optional<PropertyListDocument> ReadXmlPropertyList(PageBuffer bytes,
                                                                      const PropertyListLimits& limits);

} // namespace platform
