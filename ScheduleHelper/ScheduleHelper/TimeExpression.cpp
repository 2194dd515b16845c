#include "TimeExpression.h"

#include "platform/Strings.h"

#include <limits>
#include <tuple>
#include <utility>

std::optional<std::int64_t> TimeFieldValueOf(std::string_view text)
{
    bool negative = !text.empty() && text.front() == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    if (digits.empty() || digits.size() > 19 || (digits.front() == '0' && (digits.size() > 1 || negative)))
        return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9')
            return std::nullopt;
    std::int64_t value = platform::IntegerValue(text);
    // Saturation means the text lay outside the 64-bit range; only the bounds
    // themselves may read as a bound.
    if (platform::FormatLd(value) != text)
        return std::nullopt;
    return value;
}

namespace {

// The position of the first c in text, or its size. Expressions are a few
// characters long: a plain loop beats a library search here.
std::size_t Find(std::string_view text, char c)
{
    std::size_t at = 0;
    while (at < text.size() && text[at] != c)
        ++at;
    return at;
}

// Cuts text at every occurrence of separator, without copying.
template<typename Visit>
void ForEachPart(std::string_view text, char separator, Visit visit)
{
    for (;;) {
        const std::size_t found = Find(text, separator);
        visit(text.substr(0, found));
        if (found == text.size())
            return;
        text.remove_prefix(found + 1);
    }
}

bool HasStarSlash(std::string_view item)
{
    for (std::size_t at = 0; at + 1 < item.size(); ++at)
        if (item[at] == '*' && item[at + 1] == '/')
            return true;
    return false;
}

// The value of an item of one to eighteen decimal digits and nothing else,
// the most common item of all: it reads the same as through the integer
// reading, without the overflow checks a longer text needs.
std::optional<std::int64_t> PlainNumber(std::string_view item)
{
    if (item.empty() || item.size() > 18)
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : item) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The integer reading of a part of an item, plain digits the quick way.
std::int64_t ReadNumber(std::string_view text)
{
    const std::optional<std::int64_t> plain = PlainNumber(text);
    return plain ? *plain : platform::IntegerValue(text);
}

// The text between the start and the next "/" or the end, and what follows
// from that "/" on.
[[gnu::hot]] std::pair<std::string_view, std::string_view> StepText(std::string_view afterSlash)
{
    const std::size_t slash = Find(afterSlash, '/');
    return {afterSlash.substr(0, slash), afterSlash.substr(slash)};
}

bool ItemAllows(const ValueList::Item& item, std::int64_t value)
{
    if (value < item.start || value > item.end)
        return false;
    // The difference fits in 64 unsigned bits whenever value >= start.
    const std::uint64_t offset = static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(item.start);
    return item.step <= 0 ? offset == 0 : offset % static_cast<std::uint64_t>(item.step) == 0;
}

} // namespace

[[gnu::hot]] TimeFieldItemParts CutTimeFieldItem(std::string_view item)
{
    TimeFieldItemParts parts;
    if (const std::size_t dash = Find(item, '-'); dash < item.size()) {
        // Range form: start-end or start-end/step.
        parts.form = TimeFieldItemParts::Form::Range;
        parts.start = item.substr(0, dash);
        const std::string_view rest = item.substr(dash + 1);
        const std::size_t second = Find(rest, '-');
        parts.end = rest.substr(0, second);
        parts.ignoredAfterEnd = rest.substr(second);
        if (const std::size_t slash = Find(parts.end, '/'); slash < parts.end.size()) {
            std::tie(parts.step, parts.ignoredAfterStep) = StepText(parts.end.substr(slash + 1));
            parts.end = parts.end.substr(0, slash);
        }
    } else if (HasStarSlash(item)) {
        // Step form: the step is the text between the first "/" and the next.
        parts.form = TimeFieldItemParts::Form::Step;
        parts.start = item.substr(0, Find(item, '/'));
        std::tie(parts.step, parts.ignoredAfterStep) = StepText(item.substr(parts.start.size() + 1));
    } else {
        parts.start = item;
    }
    return parts;
}

[[gnu::hot]] ValueList::Item ReadTimeFieldItem(std::string_view item, int fieldIndex)
{
    const TimeFieldItemParts parts = CutTimeFieldItem(item);
    switch (parts.form) {
    case TimeFieldItemParts::Form::Range:
        return {ReadNumber(parts.start), ReadNumber(parts.end), parts.step ? ReadNumber(*parts.step) : 1};
    case TimeFieldItemParts::Form::Step:
        return {TimeFieldBounds[fieldIndex].low, TimeFieldBounds[fieldIndex].high, ReadNumber(*parts.step)};
    case TimeFieldItemParts::Form::Single:
        break;
    }
    const std::int64_t value = ReadNumber(item);
    return {value, value, 1};
}

bool ValueList::allows(std::int64_t value) const
{
    for (const Item& item : _items)
        if (ItemAllows(item, value))
            return true;
    return false;
}

ValueList ExpandTimeField(std::optional<std::string_view> fieldText, int fieldIndex)
{
    ValueList list;
    if (!fieldText || fieldIndex < 0 || fieldIndex > 4)
        return list;
    ForEachPart(*fieldText, ',', [&](std::string_view item) { list.add(ReadTimeFieldItem(item, fieldIndex)); });
    return list;
}

[[gnu::hot]] std::size_t SplitTimeExpression(std::string_view expression, TimeExpressionFields& fields)
{
    const char* field = expression.data();
    const char* const end = field + expression.size();
    std::size_t count = 0;
    for (const char* at = field; at != end; ++at) {
        if (*at != ' ')
            continue;
        if (count < fields.size())
            fields[count] = std::string_view(field, static_cast<std::size_t>(at - field));
        ++count;
        field = at + 1;
    }
    if (count < fields.size())
        fields[count] = std::string_view(field, static_cast<std::size_t>(end - field));
    ++count;
    for (std::size_t i = count; i < fields.size(); ++i)
        fields[i] = {};
    return count;
}

[[gnu::hot]] bool TimeFieldAllows(std::string_view fieldText, int fieldIndex, std::int64_t value)
{
    if (fieldIndex < 0 || fieldIndex > 4)
        return false;
    for (;;) {
        const std::size_t comma = Find(fieldText, ',');
        const std::string_view item = fieldText.substr(0, comma);
        if (const std::optional<std::int64_t> number = PlainNumber(item)) {
            if (*number == value)
                return true;
        } else if (const std::optional<std::int64_t> step
                   = item.size() > 2 && item[0] == '*' && item[1] == '/' ? PlainNumber(item.substr(2)) : std::nullopt) {
            // "*/step", the other common item.
            if (ItemAllows({TimeFieldBounds[fieldIndex].low, TimeFieldBounds[fieldIndex].high, *step}, value))
                return true;
        } else if (ItemAllows(ReadTimeFieldItem(item, fieldIndex), value)) {
            return true;
        }
        if (comma == fieldText.size())
            return false;
        fieldText.remove_prefix(comma + 1);
    }
}

TimeFieldValues TimeFieldValuesOf(const TimeFields& timeFields)
{
    TimeFieldValues values;
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = TimeFieldValueOf(timeFields[i]);
    return values;
}

[[gnu::hot]] bool TimeFieldsMatch(const TimeExpressionFields& fields, const TimeFieldValues& now)
{
    // Hour, minute, day of week, day of month, month: the first that fails ends the test.
    for (int index : {1, 0, 4, 2, 3}) {
        const std::string_view field = fields[index];
        if (field.size() == 1 && field[0] == '*')
            continue;
        if (!now[index] || !TimeFieldAllows(field, index, *now[index]))
            return false;
    }
    return true;
}

bool TimeExpressionMatches(std::string_view expression, const TimeFieldValues& now)
{
    TimeExpressionFields fields;
    return SplitTimeExpression(expression, fields) >= fields.size() && TimeFieldsMatch(fields, now);
}

bool TimeExpressionMatches(std::optional<std::string_view> expression, const TimeFields& timeFields)
{
    return expression && TimeExpressionMatches(*expression, TimeFieldValuesOf(timeFields));
}
