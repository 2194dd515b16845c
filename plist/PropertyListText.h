#pragma once

#include "plist/PropertyListValue.h"

#include <cstddef>

#include <cstdint>
#include <optional>
#include <string_view>

namespace plist {

// The text forms of the scalars in an XML property list. Whitespace around
// the text is ignored; anything else malformed gives none.

// Decimal or "0x" hexadecimal, optionally signed, within the signed 64-bit range.
[[nodiscard]] std::optional<std::int64_t> ParsePropertyListInteger(std::string_view text);

// A decimal real, also "nan", "inf" and "infinity" in any case, optionally signed.
[[nodiscard]] std::optional<double> ParsePropertyListReal(std::string_view text);

// "YYYY-MM-DDTHH:MM:SSZ", a UTC time.
[[nodiscard]] std::optional<Date> ParsePropertyListDate(std::string_view text);

// Base64, with whitespace anywhere inside and the padding optional, decoded
// over its own text: the answer is how many bytes it left at the start.
[[nodiscard]] std::optional<std::size_t> DecodePropertyListDataInPlace(char* text, std::size_t length);

} // namespace plist
