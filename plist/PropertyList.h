#pragma once

#include "plist/PropertyListBinary.h"
#include "plist/PropertyListDocument.h"
#include "plist/PropertyListValue.h"
#include "plist/PropertyListXml.h"
#include "plist/ReadResult.h"

#include <string>
#include <string_view>

namespace plist {

// Reads a property-list file in XML or binary form whose root is a
// dictionary. A missing, unreadable, malformed, over-limit or
// non-dictionary file gives the reason instead; a missing one carries the
// code ENOENT.
[[nodiscard]] ReadResult<PropertyListDocument> ReadPropertyListDocument(const std::string& path,
                                                                           const PropertyListLimits& limits = {});

// From bytes in memory (XML, or binary starting with "bplist00"), any root type.
[[nodiscard]] ReadResult<PropertyListDocument> ParsePropertyListDocument(std::string_view bytes,
                                                                            const PropertyListLimits& limits = {});
[[nodiscard]] ReadResult<Value> ParsePropertyList(std::string_view bytes, const PropertyListLimits& limits = {});

// The two readers on their own; each refuses input of the other form.
[[nodiscard]] ReadResult<Value> ParseXmlPropertyList(std::string_view bytes, const PropertyListLimits& limits = {});
[[nodiscard]] ReadResult<Value> ParseBinaryPropertyList(std::string_view bytes, const PropertyListLimits& limits = {});

} // namespace plist
