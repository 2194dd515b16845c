#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// The columns a UTF-8 text takes on a terminal: two for each East Asian wide
// or fullwidth character, none for combining marks, format characters (the
// zero-width joiner and non-joiner among them) and the vowels and final
// consonants that join a Hangul syllable, one for every other character and
// for each ill-formed sequence of bytes (shown as one replacement character).
[[nodiscard]] std::size_t DisplayWidth(std::string_view text);

} // namespace platform
