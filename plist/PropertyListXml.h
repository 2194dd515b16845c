#pragma once

#include "plist/PageBuffer.h"
#include "plist/PropertyListDocument.h"
#include "plist/PropertyListLimits.h"
#include "plist/ReadResult.h"

namespace plist {

// Reads a property list in XML form from the bytes it is given, decoding its
// texts where they lie. Anything that is not a property list within the
// limits (binary input included) gives the reason and, where there is one,
// its line and column. XML is read as UTF-8, after a byte-order mark if
// there is one.
[[nodiscard]] ReadResult<PropertyListDocument> ReadXmlPropertyList(PageBuffer bytes, const PropertyListLimits& limits);

} // namespace plist
