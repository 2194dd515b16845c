/*
 * Turns the text of XML scalars into integers, reals, dates and bytes, and words the refusal of a
 * bad integer. The integer, real and date parsers trim whitespace first and answer an empty
 * optional when they refuse the text. SplitInteger judges only the form of an integer, so both the
 * parser and the refusal message build on it. Dates become day counts and then seconds since 2001,
 * while base64 is decoded over its own input.
 */
#include "plist/PropertyListText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <charconv>
#include <limits>
#include <system_error>

namespace plist {

namespace {

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsXmlSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsXmlSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

bool ParsesWhole(std::string_view text, std::uint64_t& number, int base)
{
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number, base);
    // from_chars stops quietly at the first character it can't use, so the end must be checked as
    // well as the error, which reports overflow.
    return error == std::errc() && stop == end;
}

// Digits at text[at, at + count), or none when any is not a digit.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t count)
{
    int value = 0;
    // There is no bounds check here: the caller must know that text reaches at + count.
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month)
{
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must already be 1 to 12, since it indexes the table.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(int year, int month, int day)
{
    // Years are counted from March, which puts a leap day at the very end: January 2001 belongs to
    // year 2000.
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted by 399 to round down.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // March is month 0 here and January month 10, so January 1 gives (153 * 10 + 2) / 5 = day 306.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days. For 2001-01-01 this is 5 * 146097 + 306 - 719468 =
    // 11323.
    return era * 146097 + dayOfEra - 719468;
}

// The value of one base64 digit, or -1.
int Base64Digit(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

namespace {

// The sign, base and digits of an integer's text: true when its form is
// right, whatever its size.
bool SplitInteger(std::string_view& text, bool& negative, int& base)
{
    text = Trimmed(text);
    negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix(1);
    base = 10;
    // A bare "0x" is too short for this branch, stays decimal and fails on its x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    const auto digit = [base](char c) {
        return (c >= '0' && c <= '9') || (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    };
    // A second sign, as in "+-5", is no digit and is refused here.
    return !text.empty() && std::all_of(text.begin(), text.end(), digit);
}

// The power of ten of the leading digit of a real's decimal text (sign and
// exponent included), saturated far beyond the range of a double.
std::int64_t LeadingPowerOfTen(std::string_view text)
{
    // The text must not be empty, as front() is read unchecked.
    const std::size_t start = text.front() == '-' || text.front() == '+' ? 1 : 0;
    const std::size_t mantissaEnd = std::min(text.find_first_of("eE", start), text.size());
    const std::size_t point = std::min(text.find('.', start), mantissaEnd);
    std::optional<std::int64_t> power;
    // In "250.0" the point is at 3 and the 2 at 0, giving power 2; in "0.004" the 4 is three
    // places past the point, giving -3.
    for (std::size_t i = start; i < mantissaEnd && !power; ++i)
        if (text[i] >= '1' && text[i] <= '9')
            power = i < point ? static_cast<std::int64_t>(point - i) - 1 : -static_cast<std::int64_t>(i - point);
    if (!power)
        return 0;
    std::int64_t exponent = 0;
    // Without an exponent this lies past the end, so the steps below leave the exponent at 0.
    std::size_t at = mantissaEnd + 1;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        ++at;
    // Capping at each digit keeps the multiplication from overflowing, however long the exponent
    // is.
    for (; at < text.size(); ++at)
        exponent = std::min<std::int64_t>(exponent * 10 + (text[at] - '0'), 1'000'000'000);
    return *power + (negative ? -exponent : exponent);
}

} // namespace

std::optional<PropertyListInteger> ParsePropertyListInteger(std::string_view text)
{
    bool negative = false;
    int base = 10;
    std::uint64_t magnitude = 0;
    if (!SplitInteger(text, negative, base) || !ParsesWhole(text, magnitude, base))
        return std::nullopt;
    constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
    // Above 2^63 - 1 the cast keeps the bit pattern: 2^64 - 1 is stored as -1 with isUnsigned set.
    if (!negative)
        return PropertyListInteger{static_cast<std::int64_t>(magnitude), magnitude > kMax};
    // kMax + 1 is 2^63, the magnitude of the lowest signed value, which has no positive
    // counterpart.
    if (magnitude > kMax + 1)
        return std::nullopt;
    // Negating while still unsigned wraps instead of overflowing, so 2^63 becomes -2^63 properly.
    return PropertyListInteger{static_cast<std::int64_t>(0 - magnitude), false};
}

std::string IntegerTextRefusal(std::string_view text)
{
    // SplitInteger cuts down the view it is given, hence the copy.
    std::string_view digits = text;
    bool negative = false;
    int base = 10;
    std::string shown(Trimmed(text).substr(0, 40));
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    // The form is right, so only the size can have made the parser refuse it.
    if (SplitInteger(digits, negative, base))
        return "\"" + shown + "\" lies beyond the integers a property list holds (-2^63 to 2^64-1)";
    return "\"" + shown + "\" is not an integer";
}

std::optional<double> ParsePropertyListReal(std::string_view text)
{
    text = Trimmed(text);
    // from_chars takes a minus sign but not a plus sign.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-')
        text.remove_prefix(1);
    double value = 0;
    if (text.empty())
        return std::nullopt;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // On a range error stop still marks the end of the number, so "1e999x" is refused here while
    // "1e999" goes on.
    if (stop != end)
        return std::nullopt;
    if (error == std::errc())
        return value;
    // A range error leaves value unset and doesn't say which way it went, so the text decides
    // below: "1e999" has leading power 999, "1e-999" has -999.
    if (error != std::errc::result_out_of_range)
        return std::nullopt;
    // Beyond a double: infinity above its range, zero below.
    const double magnitude = LeadingPowerOfTen(text) > 0 ? HUGE_VAL : 0.0;
    return text.front() == '-' ? -magnitude : magnitude;
}

std::optional<Date> ParsePropertyListDate(std::string_view text)
{
    text = Trimmed(text);
    // The length is tested first, which makes every fixed position here and in the Digits calls
    // valid.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':'
        || text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    const auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
    const auto hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
    // The order matters: the optionals are tested before they are read, and the month before
    // DaysInMonth uses it. A leap second, :60, is refused.
    if (!year || !month || !day || !hour || !minute || !second || *month < 1 || *month > 12 || *day < 1
        || *day > DaysInMonth(*year, *month) || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    // 2001-01-02 gives 11324 - 11323 = 1 day, or 86400 seconds; earlier dates than 2001 come out
    // negative.
    const std::int64_t days = DaysFromCivil(*year, *month, *day) - DaysFromCivil(2001, 1, 1);
    const std::int64_t seconds = days * 86400 + *hour * 3600 + *minute * 60 + *second;
    return Date{static_cast<double>(seconds)};
}

// A refusal can come after some bytes were written, so the text is not to be used again then.
std::optional<std::size_t> DecodePropertyListDataInPlace(char* text, std::size_t length)
{
    // Every four digits give three bytes, so the bytes written never catch
    // up with the digits still to be read.
    std::size_t written = 0;
    const auto put = [&](std::uint32_t byte) { text[written++] = static_cast<char>(static_cast<std::uint8_t>(byte)); };
    std::uint32_t bits = 0;
    std::size_t digits = 0;
    std::size_t padding = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (IsXmlSpace(c))
            continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const int digit = Base64Digit(c);
        // Once padding has begun, only more padding or whitespace may follow.
        if (digit < 0 || padding > 0)
            return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(digit);
        // Four digits of six bits fill 24 bits: "TWFu" makes 0x4D616E, put out as "Man".
        if (++digits % 4 == 0) {
            put(bits >> 16);
            put(bits >> 8);
            put(bits);
            bits = 0;
        }
    }
    const std::size_t tail = digits % 4;
    // One leftover digit holds six bits, less than a byte. Padding, if present, must complete a
    // group of four: "TQ==" and "TQ" pass, "TQ=" does not.
    if (tail == 1 || padding > 2 || (padding > 0 && (digits + padding) % 4 != 0))
        return std::nullopt;
    // Two digits carry 12 bits, of which the low 4 are dropped; three carry 18, of which the low 2
    // are.
    if (tail == 2) {
        put(bits >> 4);
    } else if (tail == 3) {
        put(bits >> 10);
        put(bits >> 2);
    }
    return written;
}

} // namespace plist
