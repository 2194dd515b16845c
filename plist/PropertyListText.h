#pragma once

#include "plist/PropertyListValue.h"

#include <cstddef>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plist {

// The text forms of the scalars in an XML property list. Whitespace around
// the text is ignored; anything else malformed gives none.

// An integer of a property list, -2^63 to 2^64 - 1: those above the signed
// 64-bit range are held as unsigned.
struct PropertyListInteger {
    std::int64_t bits = 0; // the value, or the unsigned value's bits
    bool isUnsigned = false;
};

// Decimal or "0x" hexadecimal, optionally signed, from -2^63 to 2^64 - 1.
[[nodiscard]] std::optional<PropertyListInteger> ParsePropertyListInteger(std::string_view text);

// Why text is no such integer: beyond that range, or not an integer at all.
[[nodiscard]] std::string IntegerTextRefusal(std::string_view text);

// A decimal real, also "nan", "inf" and "infinity" in any case, optionally
// signed. One beyond the range of a double reads as infinity, one too small
// for it as zero, each with its sign.
[[nodiscard]] std::optional<double> ParsePropertyListReal(std::string_view text);

// "YYYY-MM-DDTHH:MM:SSZ", a UTC time.
[[nodiscard]] std::optional<Date> ParsePropertyListDate(std::string_view text);

// Base64, with whitespace anywhere inside and the padding optional, decoded
// over its own text: the answer is how many bytes it left at the start.
[[nodiscard]] std::optional<std::size_t> DecodePropertyListDataInPlace(char* text, std::size_t length);

} // namespace plist
