#pragma once

#include "platform/PropertyListBinary.h"
#include "platform/PropertyListDocument.h"
#include "platform/PropertyListValue.h"
#include "platform/PropertyListXml.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Reads a property-list file in XML or binary form. None for a missing,
// unreadable, malformed, over-limit or non-dictionary file.
[[nodiscard]] std::optional<PropertyListDocument> ReadPropertyListDocument(const std::string& path,
                                                                           const PropertyListLimits& limits = {});

// The same as a tree of values.
[[nodiscard]] std::optional<Dictionary> ReadPropertyListFile(const std::string& path,
                                                             const PropertyListLimits& limits = {});

// From bytes in memory (XML, or binary starting with "bplist00"), any root type.
[[nodiscard]] std::optional<PropertyListDocument> ParsePropertyListDocument(std::string_view bytes,
                                                                            const PropertyListLimits& limits = {});
[[nodiscard]] std::optional<Value> ParsePropertyList(std::string_view bytes, const PropertyListLimits& limits = {});

// The two readers on their own; each answers none for input of the other form.
[[nodiscard]] std::optional<Value> ParseXmlPropertyList(std::string_view bytes,
                                                        const PropertyListLimits& limits = {});
[[nodiscard]] std::optional<Value> ParseBinaryPropertyList(std::string_view bytes,
                                                           const PropertyListLimits& limits = {});

} // namespace platform
