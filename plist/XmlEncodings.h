#pragma once

#include "plist/PageBuffer.h"
#include "plist/ReadResult.h"

#include <cstddef>

namespace plist::xml {

// Where the text of an XML file starts once DecodeText has made it UTF-8.
struct DecodedText {
    std::size_t start; // past a byte-order mark
    std::size_t body;  // past the declaration
};

// The file's bytes as UTF-8 with its XML declaration read: UTF-16 (after its
// byte-order mark, or starting "<" without one) and ISO-8859-1 converted,
// US-ASCII checked, a UTF-8 byte-order mark passed over. Answers where the
// text starts, and the document proper after any declaration; an encoding
// that is not read, or bytes that are not of the one declared, are refused.
[[nodiscard]] ReadResult<DecodedText> DecodeText(PageBuffer& bytes);

} // namespace plist::xml
