#include "platform/Strings.h"

#include <limits>

namespace platform {

std::vector<std::string> Split(std::string_view text, std::string_view separator)
{
    std::vector<std::string> parts;
    // An empty separator would be found at start again and again without moving it, and the loop
    // below would never end.
    if (separator.empty()) {
        parts.emplace_back(text);
        return parts;
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t found = text.find(separator, start);
        if (found == std::string_view::npos) {
            // Reached with start at the very end too: "a," cut at "," gives "a" and an empty part.
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, found - start));
        start = found + separator.size();
    }
}

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

template<typename Integer>
Integer ReadInteger(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate towards the sign's bound so that the minimum is reachable.
    constexpr Integer max = std::numeric_limits<Integer>::max();
    constexpr Integer min = std::numeric_limits<Integer>::min();
    Integer value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        Integer digit = static_cast<Integer>(text[i] - '0');
        if (negative) {
            // Tested before multiplying, since signed overflow is undefined. For 32 bits and value
            // -214748364, digit 8 gives the bound (min + 8) / 10 = -214748364, so the minimum
            // itself is built; digit 9 gives -214748363, and min is returned.
            if (value < (min + digit) / 10)
                return min;
            value = value * 10 - digit;
        } else {
            // The same test towards max: after 214748364, a 7 still fits and an 8 saturates.
            if (value > (max - digit) / 10)
                return max;
            value = value * 10 + digit;
        }
    }
    return value;
}

} // namespace

std::int64_t IntegerValue(std::string_view text)
{
    return ReadInteger<std::int64_t>(text);
}

std::int32_t IntValue(std::string_view text)
{
    return ReadInteger<std::int32_t>(text);
}

std::string FormatLd(std::int64_t value)
{
    return std::to_string(value);
}

std::string FormatD(std::int32_t value)
{
    return std::to_string(value);
}

std::string Quoted(std::string_view text)
{
    // Appended piece by piece, so that no temporary is made and copied.
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    quoted += text;
    quoted += '"';
    return quoted;
}

void AppendEscaped(std::string& out, std::string_view text, std::string_view also)
{
    // The character or two callers add are held apart, so that each byte is
    // compared with them directly; a nul stands for none, being a control
    // character that is escaped anyway.
    const char first = also.empty() ? '\0' : also[0];
    const char second = also.size() < 2 ? '\0' : also[1];
    const std::string_view more = also.size() < 3 ? std::string_view() : also.substr(2);
    const auto escaped = [first, second, more](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f || c == first || c == second
            || (!more.empty() && more.find(c) != std::string_view::npos);
    };
    // Runs of characters that stand as they are go in whole.
    std::size_t plain = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!escaped(text[at]))
            continue;
        constexpr char Hex[] = "0123456789abcdef";
        const auto byte = static_cast<unsigned char>(text[at]);
        out.append(text.data() + plain, at - plain);
        const char escape[4] = {'\\', 'x', Hex[byte >> 4], Hex[byte & 0xf]};
        out.append(escape, 4);
        plain = at + 1;
    }
    out.append(text.data() + plain, text.size() - plain);
}

std::string Escaped(std::string_view text, std::string_view also)
{
    std::string escaped;
    AppendEscaped(escaped, text, also);
    return escaped;
}

std::string ObjectText(const std::optional<std::string>& object)
{
    return object ? *object : std::string("(null)");
}

} // namespace platform
