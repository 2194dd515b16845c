#pragma once

#include "plist/PageBuffer.h"
#include "plist/PropertyListDocument.h"
#include "plist/PropertyListLimits.h"
#include "plist/ReadResult.h"

namespace plist {

// Reads a property list in binary form ("bplist00") from the bytes it is
// given, which its strings and data then refer to. Anything that is not such
// a property list within the limits gives the reason and, where there is
// one, the offset of the byte that failed.
[[nodiscard]] ReadResult<PropertyListDocument> ReadBinaryPropertyList(PageBuffer bytes,
                                                                      const PropertyListLimits& limits);

} // namespace plist
