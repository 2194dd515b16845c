#pragma once

#include <cstdint>
#include <string>

namespace plist {

// The characters an XML text may hold.

// Whether code is a character XML allows: tab, line feed, carriage return,
// and U+0020 to U+10FFFF without the surrogates, U+FFFE and U+FFFF.
inline bool IsXmlCharacter(std::uint32_t code)
{
    if (code < 0x20)
        return code == 0x9 || code == 0xA || code == 0xD;
    return code < 0xD800 || (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// The first byte in [text, end) where the text stops being UTF-8 of
// characters XML allows (a malformed or overlong sequence, a surrogate, a
// nul or another control character), or end when there is none. ASCII is
// checked sixty-four bytes a step.
[[nodiscard]] const char* FindNonXmlCharacter(const char* text, const char* end);

// Why the bytes at at, as FindNonXmlCharacter found them, are refused.
[[nodiscard]] std::string NonXmlCharacterCause(const char* at, const char* end);

} // namespace plist
