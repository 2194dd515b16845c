#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace plist {

// Writes code (a Unicode scalar value) as UTF-8 at out; answers the bytes
// written, one to four.
inline std::size_t PutUtf8(char* out, std::uint32_t code)
{
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (code >> 12));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (code >> 18));
    out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

// The character that text starts with when it starts with valid UTF-8: its
// length in bytes (one to four) and its code. Length 0 for anything else: a
// stray continuation byte, a cut sequence, an overlong form, a surrogate, a
// code beyond U+10FFFF, or no text.
struct Utf8Character {
    std::size_t length = 0;
    std::uint32_t code = 0;
};
inline Utf8Character ReadUtf8(std::string_view text)
{
    if (text.empty())
        return {};
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    std::uint32_t min = 0;
    if (lead < 0x80)
        return {1, lead};
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2, min = 0x80;
    else if (lead >= 0xe0 && lead <= 0xef)
        length = 3, min = 0x800;
    else if (lead >= 0xf0 && lead <= 0xf4)
        length = 4, min = 0x10000;
    else
        return {};
    if (text.size() < length)
        return {};
    std::uint32_t code = lead & (0x3f >> (length - 1));
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80)
            return {};
        code = (code << 6) | (byte(i) & 0x3f);
    }
    if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return {};
    return {length, code};
}

} // namespace plist
