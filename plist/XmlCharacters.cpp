#include "plist/XmlCharacters.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace plist {

namespace {

// Sixteen bytes at a time, in the compiler's portable vectors.
using Bytes = unsigned char __attribute__((vector_size(16)));
using SignedBytes = signed char __attribute__((vector_size(16)));

// Whether the sixty-four bytes at at hold anything but ASCII characters XML
// allows: a byte of 0x80 or more, or a control character other than tab,
// line feed and carriage return. Taken as signed, every such byte is below
// 0x20, so one comparison finds both kinds before the three allowed
// controls are let through.
bool HoldsOtherThanAscii(const unsigned char* at)
{
    Bytes other = {};
    for (int part = 0; part < 4; ++part) {
        Bytes bytes;
        std::memcpy(&bytes, at + 16 * part, sizeof bytes);
        const auto low = std::bit_cast<SignedBytes>(bytes) < 0x20;
        const auto allowed = (bytes == '\t') | (bytes == '\n') | (bytes == '\r');
        other |= std::bit_cast<Bytes>(low & ~allowed);
    }
    std::uint64_t halves[2];
    std::memcpy(halves, &other, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the UTF-8 sequence of an allowed character at at (whose
// first byte is 0x80 or more), or 0 when it is not one.
std::size_t MultiByteLength(const unsigned char* at, const unsigned char* end)
{
    const unsigned char lead = at[0];
    const std::size_t left = static_cast<std::size_t>(end - at);
    if (lead >= 0xC2 && lead <= 0xDF)
        return left >= 2 && IsContinuation(at[1]) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3 || !IsContinuation(at[1]) || !IsContinuation(at[2]))
            return 0;
        if ((lead == 0xE0 && at[1] < 0xA0) || (lead == 0xED && at[1] > 0x9F))
            return 0; // overlong, or a surrogate
        if (lead == 0xEF && at[1] == 0xBF && at[2] >= 0xBE)
            return 0; // U+FFFE and U+FFFF
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4 || !IsContinuation(at[1]) || !IsContinuation(at[2]) || !IsContinuation(at[3]))
            return 0;
        if ((lead == 0xF0 && at[1] < 0x90) || (lead == 0xF4 && at[1] > 0x8F))
            return 0; // overlong, or beyond U+10FFFF
        return 4;
    }
    return 0;
}

std::string Hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

} // namespace

[[gnu::hot]] const char* FindNonXmlCharacter(const char* text, const char* end)
{
    const auto* at = reinterpret_cast<const unsigned char*>(text);
    const auto* stop = reinterpret_cast<const unsigned char*>(end);
    while (at < stop) {
        // Sixty-four bytes a step while all is plain ASCII.
        while (stop - at >= 64 && !HoldsOtherThanAscii(at))
            at += 64;
        // Byte by byte through the next sixty-four.
        const unsigned char* step = stop - at > 64 ? at + 64 : stop;
        while (at < step) {
            const unsigned char byte = *at;
            if (byte < 0x80) {
                if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r')
                    return reinterpret_cast<const char*>(at);
                ++at;
            } else {
                const std::size_t length = MultiByteLength(at, stop);
                if (length == 0)
                    return reinterpret_cast<const char*>(at);
                at += length;
            }
        }
    }
    return end;
}

std::string NonXmlCharacterCause(const char* at, const char* end)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(at);
    const std::size_t left = static_cast<std::size_t>(end - at);
    const unsigned char lead = bytes[0];
    if (lead == 0)
        return "a nul character, which XML does not allow";
    if (lead < 0x80)
        return "the control character U+" + Hex(lead, 4) + ", which XML does not allow";
    // A well-formed sequence that decodes to what XML forbids, or bytes that
    // are no UTF-8 at all.
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    bool whole = lead >= 0xC0 && lead <= 0xF7 && length <= left;
    for (std::size_t i = 1; whole && i < length; ++i)
        whole = IsContinuation(bytes[i]);
    if (!whole)
        return "the byte 0x" + Hex(lead, 2) + ", which is not UTF-8 here";
    std::uint32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i)
        code = (code << 6) | (bytes[i] & 0x3F);
    if (code > 0x10FFFF)
        return "the byte 0x" + Hex(lead, 2) + ", which is not UTF-8 here (it would begin a code beyond U+10FFFF)";
    const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < least)
        return "an overlong UTF-8 form of U+" + Hex(code, 4);
    if (code >= 0xD800 && code <= 0xDFFF)
        return "the surrogate U+" + Hex(code, 4) + " written in UTF-8";
    return "the character U+" + Hex(code, 4) + ", which XML does not allow";
}

} // namespace plist
