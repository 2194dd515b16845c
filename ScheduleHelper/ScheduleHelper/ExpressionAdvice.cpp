/*
 * Explains where a time expression is read differently from how it looks. PlainTimeExpression is
 * the cheap test, a single walk over the characters that builds no text. ExpressionWarnings is the
 * full judgement: it splits the expression, and a FieldAdvice for each of the five fields goes
 * through the items and appends to one shared list. Items are cut and valued by CutTimeFieldItem
 * and ReadTimeFieldItem, not parsed again here. The two paths must agree: whatever the first calls
 * plain must draw no warning from the second.
 */
#include "ExpressionAdvice.h"

#include "TimeExpression.h"
#include "WeekdayName.h"

#include "platform/Strings.h"

#include <algorithm>
#include <optional>

namespace {

// Digits only, so a sign, a space or an empty text is no number.
bool IsNumber(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsName(std::string_view text)
{
    return !text.empty()
        && std::all_of(text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// Reads the one to eighteen decimal digits at at, moving at past them, into
// value; false when there are none or more.
[[gnu::hot]] bool ReadDigits(const char*& at, const char* end, std::uint64_t& value)
{
    // Too long a run of digits may wrap value, which is harmless for an unsigned type: the length
    // test at the end refuses it. Eighteen digits always fit.
    const char* const first = at;
    value = 0;
    // The cast turns characters below '0' into large values, so one comparison tests both ends of
    // the digit range.
    while (at != end && static_cast<unsigned char>(*at - '0') < 10)
        value = value * 10 + static_cast<unsigned char>(*at++ - '0');
    return at != first && at - first <= 18;
}

// Whether a field (not "*") reads as it seems, so that there is nothing to
// say of it: each of its items a value within the field's bounds, a range of
// such values whose start is not above its end (with a step above 0, or
// none), or "*/step" with a step above 0. A pass asks this of every
// expression it meets, so the text is read once, in one loop; the field's
// advice below cuts each item into its parts as the evaluator reads it,
// which its warnings name.
[[gnu::hot]] bool PlainField(std::string_view text, FieldBounds bounds)
{
    // Compares unsigned, which relies on bounds that are not negative.
    const auto within = [&](std::uint64_t value) {
        return value >= static_cast<std::uint64_t>(bounds.low) && value <= static_cast<std::uint64_t>(bounds.high);
    };
    const char* at = text.data();
    const char* const end = at + text.size();
    for (;;) {
        std::uint64_t value = 0;
        if (at != end && *at == '*') {
            // A lone "*" is refused here, since inside a list it reads as 0; PlainTimeExpression
            // lets the whole-field "*" pass before calling.
            if (end - at < 2 || at[1] != '/')
                return false;
            at += 2;
            if (!ReadDigits(at, end, value) || value == 0)
                return false;
        } else {
            if (!ReadDigits(at, end, value) || !within(value))
                return false;
            // For "10-50/10" value is 10, then 50, then the step 10; start keeps the 10 for the
            // order check.
            if (at != end && *at == '-') {
                const std::uint64_t start = value;
                if (!ReadDigits(++at, end, value) || !within(value) || value < start)
                    return false;
                if (at != end && *at == '/' && (!ReadDigits(++at, end, value) || value == 0))
                    return false;
            }
        }
        // The end counts only after a complete item. In "1,2," the last comma leads round once
        // more, where ReadDigits finds no digit and refuses the field.
        if (at == end)
            return true;
        // Also refuses a step on a single value: in "5/10" the "/" stands where only a comma may
        // follow.
        if (*at++ != ',')
            return false;
    }
}

} // namespace

// False means only that a closer look is needed, not that there is a warning: a value padded with
// zeros to nineteen digits is refused here, yet may draw none.
[[gnu::hot]] bool PlainTimeExpression(const TimeExpressionFields& fields, std::size_t count)
{
    // More than five fields are refused as well as fewer, because the surplus is itself worth a
    // warning.
    if (count != fields.size())
        return false;
    if (fields[time_field::DayOfMonth] != "*" && fields[time_field::DayOfWeek] != "*")
        return false;
    for (int field = 0; field < 5; ++field) {
        if (fields[field] != "*" && !PlainField(fields[field], TimeFieldBounds[field]))
            return false;
    }
    return true;
}

namespace {

// Judges one field and appends to the caller's list, which it holds by reference and which must
// outlive it.
class FieldAdvice {
public:
    FieldAdvice(int field, int firstDayOfWeek, std::vector<std::string>& warnings)
        : _field(field)
        , _bounds(TimeFieldBounds[field])
        , _firstDayOfWeek(firstDayOfWeek)
        , _warnings(warnings)
    {
    }

    void field(std::string_view text);

private:
    void item(std::string_view item, std::string_view fieldText);
    void range(std::string_view item, const TimeFieldItemParts& parts);
    void stepForm(std::string_view item, const TimeFieldItemParts& parts);

    void warn(const std::string& text)
    {
        // The field's name goes in before the search for duplicates, so "x,x" in one field is told
        // once while the same mistake in two fields is told for both.
        const std::string line = std::string(TimeFieldNames[_field]) + ": " + text;
        if (std::find(_warnings.begin(), _warnings.end(), line) == _warnings.end())
            _warnings.push_back(line);
    }

    bool inBounds(std::int64_t value) const { return value >= _bounds.low && value <= _bounds.high; }

    std::string boundsText() const
    {
        return platform::FormatLd(_bounds.low) + "-" + platform::FormatLd(_bounds.high);
    }

    // What a value read from a text does: ", which never matches" outside
    // the bounds, the weekday it is in the day-of-week field.
    std::string consequence(std::int64_t value) const
    {
        // The bounds come first, so WeekdayName is asked only about values within the day-of-week
        // field's bounds.
        if (!inBounds(value))
            return ", which never matches";
        if (_field == time_field::DayOfWeek)
            return " (" + WeekdayName(_firstDayOfWeek, value) + ")";
        return "";
    }

    // A part of a range (its start, end or step) that is not a plain number.
    void part(std::string_view item, std::string_view role, std::string_view text)
    {
        // The emptiness test guards front(), and "*" is told apart before the general case, which
        // would only call it no number.
        if (!text.empty() && text.front() == '*')
            warn("in " + platform::Quoted(item) + ", \"*\" inside a range reads as 0, not every value");
        else if (text.empty())
            warn("in " + platform::Quoted(item) + ", the empty " + std::string(role) + " reads as 0");
        else if (!IsNumber(text))
            warn("in " + platform::Quoted(item) + ", the " + std::string(role) + " " + platform::Quoted(text) + " is not a number: it reads as "
                 + platform::FormatLd(platform::IntegerValue(text)));
    }

    int _field;
    FieldBounds _bounds;
    int _firstDayOfWeek;
    std::vector<std::string>& _warnings;
};

void FieldAdvice::field(std::string_view text)
{
    if (text == "*")
        return;
    // Handled before the list is cut, which would otherwise report an empty item instead of an
    // empty field.
    if (text.empty())
        return warn("the field is empty (a double or leading space) and reads as 0" + consequence(0));
    // Commas separate, they do not terminate: "1,,2" gives "1", "" and "2", and "1," gives "1" and
    // "".
    for (std::string_view rest = text;;) {
        const std::size_t comma = rest.find(',');
        item(rest.substr(0, comma), text);
        if (comma == std::string_view::npos)
            return;
        rest.remove_prefix(comma + 1);
    }
}

void FieldAdvice::item(std::string_view item, std::string_view fieldText)
{
    // The item cut as the helper cuts it.
    const TimeFieldItemParts parts = CutTimeFieldItem(item);
    if (parts.form == TimeFieldItemParts::Form::Range)
        return range(item, parts);
    if (parts.form == TimeFieldItemParts::Form::Step)
        return stepForm(item, parts);
    // The tests below run from the particular to the general: a name is also not a number, so it
    // must be asked about first. A number within bounds falls through all of them silently.
    const std::int64_t value = platform::IntegerValue(item);
    if (item == "*")
        warn("\"*\" inside a list reads as 0, not every value" + consequence(0));
    else if (item.empty())
        warn("an empty item in " + platform::Quoted(fieldText) + " reads as 0" + consequence(0));
    else if (IsName(item))
        warn(platform::Quoted(item) + " is a name, not a number: it reads as 0" + consequence(0));
    else if (!IsNumber(item))
        warn(platform::Quoted(item) + " is not a number: it reads as " + platform::FormatLd(value) + consequence(value));
    else if (!inBounds(value))
        warn(platform::FormatLd(value) + " is outside " + boundsText() + " and never matches");
}

void FieldAdvice::range(std::string_view item, const TimeFieldItemParts& parts)
{
    if (!parts.ignoredAfterEnd.empty())
        warn("in " + platform::Quoted(item) + ", the text from the second \"-\" on ("
             + platform::Quoted(parts.ignoredAfterEnd) + ") is ignored");
    if (!parts.ignoredAfterStep.empty())
        warn("in " + platform::Quoted(item) + ", the text after the step (" + platform::Quoted(parts.ignoredAfterStep)
             + ") is ignored");
    const std::string_view start = parts.start;
    const std::string_view end = parts.end;
    const bool stepped = parts.step.has_value();
    const std::string_view step = parts.step.value_or("");

    // An item such as "-5" is cut at its "-" and leaves the start empty, which deserves a clearer
    // text than the general one for empty parts.
    if (start.empty())
        warn(platform::Quoted(item) + " is a range from 0: a leading \"-\" is no minus sign");
    else
        part(item, "start", start);
    part(item, "end", end);

    // The values themselves, exactly as the helper reads the item.
    const ValueList::Item read = ReadTimeFieldItem(item, _field);
    // One warning about the step is enough: a step text that reads as 0 or less is told by its
    // effect, and only one that reads above 0 without being a plain number goes to part().
    if (stepped && read.step <= 0) {
        warn("in " + platform::Quoted(item) + ", a step of " + platform::FormatLd(read.step) + " allows the first value only, "
             + platform::FormatLd(read.start) + consequence(read.start));
    } else if (stepped && !IsNumber(step)) {
        part(item, "step", step);
    }
    // Nothing more is said of an empty range, and the calculation below can count on an end not
    // below the start.
    if (read.start > read.end)
        return warn(platform::Quoted(item) + " is empty: its start is above its end, so it matches nothing");
    // The last value the steps really reach, which may lie below the written end: "10-50/15" gives
    // 10 + 40 / 15 * 15 = 40. A step of 0 or less stays at the start, which also avoids dividing
    // by 0. Judged against a high bound of 23, "20-26/10" reaches only 20 and draws no warning.
    const std::int64_t last = read.step <= 0 ? read.start : read.start + (read.end - read.start) / read.step * read.step;
    if (last < _bounds.low || read.start > _bounds.high)
        warn(platform::Quoted(item) + " lies outside " + boundsText() + " and never matches");
    else if (read.start < _bounds.low || last > _bounds.high)
        warn(platform::Quoted(item) + " reaches outside " + boundsText() + ": only the values within match");
}

void FieldAdvice::stepForm(std::string_view item, const TimeFieldItemParts& parts)
{
    const ValueList::Item read = ReadTimeFieldItem(item, _field);
    if (read.step <= 0)
        warn(platform::Quoted(item) + " has a step of " + platform::FormatLd(read.step) + ": it allows its first value only, "
             + platform::FormatLd(read.start) + consequence(read.start));
    else if (parts.start != "*" || !IsNumber(*parts.step) || !parts.ignoredAfterStep.empty())
        warn(platform::Quoted(item) + " is read as \"*/" + platform::FormatLd(read.step) + "\"");
}

// Why an expression of fewer than five fields cannot be read: an @-form
// ("@daily") is a name, anything else has too few fields.
std::string TooShortWarning(std::string_view expression, std::size_t count)
{
    if (!expression.empty() && expression.front() == '@')
        return platform::Quoted(expression) + " is a name, not five fields: @-forms are not read";
    return platform::Quoted(expression) + " has " + std::to_string(count) + (count == 1 ? " field" : " fields")
        + ", not five, so it cannot be read";
}

} // namespace

std::vector<std::string> ExpressionWarnings(std::string_view expression, int firstDayOfWeek)
{
    std::vector<std::string> warnings;
    TimeExpressionFields fields;
    const std::size_t count = SplitTimeExpression(expression, fields);
    // Must return before the fields are looked at, as fewer than five were found.
    if (count < fields.size()) {
        warnings.push_back(TooShortWarning(expression, count));
        return warnings;
    }
    for (int field = 0; field < 5; ++field)
        FieldAdvice(field, firstDayOfWeek, warnings).field(fields[field]);
    // Concerns two fields together, so it is added here without a field's name in front.
    if (fields[time_field::DayOfMonth] != "*" && fields[time_field::DayOfWeek] != "*")
        warnings.push_back("day of month and day of week are both restricted: it runs only on days that match both");
    if (count > fields.size()) {
        // The fields are views into expression, so the pointer difference is an offset. In "0 5 *
        // * 1 x" the fifth field starts at 8 and ends at 9; skipping the space there leaves "x". A
        // trailing space leaves an empty rest.
        const std::size_t fifthEnd
            = static_cast<std::size_t>(fields[4].data() - expression.data()) + fields[4].size();
        const std::string_view rest = expression.substr(fifthEnd + 1);
        warnings.push_back(rest.empty() ? "the trailing space is ignored"
                                        : "fields beyond the fifth are ignored: " + platform::Quoted(rest));
    }
    return warnings;
}
