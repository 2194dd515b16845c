#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Cuts text at every occurrence of separator: adjacent separators give empty
// parts, a text without the separator gives itself as the only part.
std::vector<std::string> Split(std::string_view text, std::string_view separator);

// The integer reading of a text: leading white space, an optional sign, then
// decimal digits up to the first other character. A text that does not start
// (after white space) with a sign or a digit reads as 0. Overflow saturates at
// the type's bounds.
std::int64_t IntegerValue(std::string_view text);
std::int32_t IntValue(std::string_view text);

std::string FormatLd(std::int64_t value); // "%ld"
std::string FormatD(std::int32_t value);  // "%d"

// text between double quotes, as messages show a text they name.
std::string Quoted(std::string_view text);

// text with every control character, and every character of also, written
// as "\xNN", so that a text from a file can neither split a line nor move a
// terminal's cursor where a message shows it.
std::string Escaped(std::string_view text, std::string_view also = {});
// The same, appended to out.
void AppendEscaped(std::string& out, std::string_view text, std::string_view also = {});

// The text an object prints as in a formatted message: a missing one is "(null)".
std::string ObjectText(const std::optional<std::string>& object);

} // namespace platform
