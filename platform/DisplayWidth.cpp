/*
 * Measures text by decoding UTF-8 one code point at a time and summing the columns that ICU's
 * character properties give for each, without grouping code points into clusters.
 */
#include "platform/DisplayWidth.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace platform {
namespace {

std::size_t CharacterWidth(UChar32 c)
{
    switch (u_charType(c)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_FORMAT_CHAR:
        return 0;
    default:
        break;
    }
    // Vowels and finals draw inside the wide block of their leading consonant: U+1112 U+1161
    // U+11AB counts 2 + 0 + 0.
    const auto jamo = static_cast<UHangulSyllableType>(u_getIntPropertyValue(c, UCHAR_HANGUL_SYLLABLE_TYPE));
    if (jamo == U_HST_VOWEL_JAMO || jamo == U_HST_TRAILING_JAMO)
        return 0;
    const auto width = static_cast<UEastAsianWidth>(u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH));
    return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

} // namespace

std::size_t DisplayWidth(std::string_view text)
{
    std::size_t columns = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    for (std::int64_t i = 0; i < length;) {
        UChar32 c = 0;
        // Moves i past what it read, and leaves c negative for ill-formed bytes.
        U8_NEXT(bytes, i, length, c);
        columns += c < 0 ? 1 : CharacterWidth(c);
    }
    return columns;
}

} // namespace platform
