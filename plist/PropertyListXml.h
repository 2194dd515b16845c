#pragma once

#include "plist/PageBuffer.h"
#include "plist/PropertyListDocument.h"
#include "plist/PropertyListLimits.h"
#include "plist/ReadResult.h"

namespace plist {

// Reads a property list in XML form from the bytes it is given, decoding its
// texts where they lie. Anything that is not well-formed XML, or not a
// property list within the limits (binary input included), gives the reason
// and, where there is one, its line and column. UTF-8, US-ASCII, ISO-8859-1
// and UTF-16 are read as the XML declaration and byte-order mark say; other
// encodings are refused.
[[nodiscard]] ReadResult<PropertyListDocument> ReadXmlPropertyList(PageBuffer bytes, const PropertyListLimits& limits);

} // namespace plist
