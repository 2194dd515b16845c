/*
 * Checks the text helpers with tables of input and expected result: cutting, escaping, reading
 * integers and formatting them.
 */
#include "platform/Strings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace platform;

// A text with n separators gives n + 1 parts, so neighbouring, leading and trailing separators
// yield empty parts, and an empty text yields one empty part, not none.
TEST(Strings, SplitCutsAtEveryOccurrence)
{
    struct Case {
        const char* text;
        const char* separator;
        std::vector<std::string> parts;
    } cases[] = {
        {"0 12 * * *", " ", {"0", "12", "*", "*", "*"}},
        {"0  12", " ", {"0", "", "12"}},
        {" 0", " ", {"", "0"}},
        {"5,", ",", {"5", ""}},
        {"", " ", {""}},
        {"*/15", ",", {"*/15"}},
        {"a::b::", "::", {"a", "b", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Split(c.text, c.separator), c.parts);
    }
}

TEST(Strings, Escaped)
{
    // Bytes above ASCII pass through unchanged, so UTF-8 text stays readable.
    EXPECT_EQ(Escaped("plain text, é"), "plain text, é");
    EXPECT_EQ(Escaped("a\nb\rc\x1b[2J\x7f"), "a\\x0ab\\x0dc\\x1b[2J\\x7f");
    // The second argument names further characters to escape. The backslash is among them here, so
    // it comes out as \x5c.
    EXPECT_EQ(Escaped("say \"hi\" \\ bye", "\"\\"), "say \\x22hi\\x22 \\x5c bye");
    // The explicit length 2 keeps the NUL in the view; built from the literal alone, the view
    // would end before it.
    EXPECT_EQ(Escaped(std::string_view("\0x", 2)), "\\x00x");
    EXPECT_EQ(Escaped("a;b:c|d", ";:|"), "a\\x3bb\\x3ac\\x7cd");
}

TEST(Strings, IntegerReading)
{
    constexpr auto max64 = std::numeric_limits<std::int64_t>::max();
    constexpr auto min64 = std::numeric_limits<std::int64_t>::min();
    constexpr auto max32 = std::numeric_limits<std::int32_t>::max();
    constexpr auto min32 = std::numeric_limits<std::int32_t>::min();
    // Leading white space and one sign are accepted, reading stops at the first byte that is no
    // digit, and no digits at all give 0. Values out of range are clamped to the nearest limit,
    // for each width by itself: 2147483648 stays whole in 64 bits but becomes 2147483647 in 32.
    struct Case {
        const char* text;
        std::int64_t as64;
        std::int32_t as32;
    } cases[] = {
        {"*", 0, 0},
        {"", 0, 0},
        {"7x", 7, 7},
        {"+3", 3, 3},
        {"-3", -3, -3},
        {"  \t\n42", 42, 42},
        {"05", 5, 5},
        {"x7", 0, 0},
        {"- 3", 0, 0},
        {"--3", 0, 0},
        {"2*", 2, 2},
        {"9223372036854775807", max64, max32},
        {"9223372036854775808", max64, max32},
        {"99999999999999999999999", max64, max32},
        {"-9223372036854775808", min64, min32},
        {"-9223372036854775809", min64, min32},
        {"2147483647", 2147483647, max32},
        {"2147483648", 2147483648, max32},
        {"-2147483648", -2147483648LL, min32},
        {"-2147483649", -2147483649LL, min32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IntegerValue(c.text), c.as64);
        EXPECT_EQ(IntValue(c.text), c.as32);
    }
}

TEST(Strings, Formatting)
{
    EXPECT_EQ(FormatLd(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(FormatLd(5), "5");
    EXPECT_EQ(FormatD(-1), "-1");
    EXPECT_EQ(ObjectText(std::nullopt), "(null)");
    EXPECT_EQ(ObjectText(std::string("com.dravn.Velkora12")), "com.dravn.Velkora12");
}
