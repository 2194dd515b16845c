#include "TimeExpression.h"

#include "platform/Strings.h"

#include <limits>

namespace {

struct FieldBounds {
    std::int64_t low;
    std::int64_t high;
};

constexpr FieldBounds Bounds[5] = {{0, 59}, {0, 23}, {1, 31}, {1, 12}, {0, 6}};

// The exact value of a canonical "%ld" text; none for any text that no
// "%ld" output can equal (leading zeros, "+", "-0", spaces, overflow).
std::optional<std::int64_t> CanonicalDecimal(std::string_view text)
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

std::string_view PartBefore(std::string_view text, char separator)
{
    return text.substr(0, Find(text, separator));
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

ValueList::Item ExpandItem(std::string_view item, int fieldIndex)
{
    if (const std::size_t dash = Find(item, '-'); dash < item.size()) {
        // Range form: start-end or start-end/step; parts after the second "-" play no role.
        const std::string_view start = item.substr(0, dash);
        std::string_view end = PartBefore(item.substr(dash + 1), '-');
        std::int64_t step = 1;
        if (const std::size_t slash = Find(end, '/'); slash < end.size()) {
            step = ReadNumber(PartBefore(end.substr(slash + 1), '/'));
            end = end.substr(0, slash);
        }
        return {ReadNumber(start), ReadNumber(end), step};
    }
    if (HasStarSlash(item)) {
        // Step form: the step is the text between the first "/" and the next.
        const std::string_view afterSlash = item.substr(Find(item, '/') + 1);
        const std::int64_t step = ReadNumber(PartBefore(afterSlash, '/'));
        const FieldBounds& bounds = Bounds[fieldIndex];
        return {bounds.low, bounds.high, step};
    }
    const std::int64_t value = ReadNumber(item);
    return {value, value, 1};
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

bool ValueList::contains(std::string_view text) const
{
    const auto value = CanonicalDecimal(text);
    return value && allows(*value);
}

bool ValueList::allows(std::int64_t value) const
{
    for (const Item& item : _items)
        if (ItemAllows(item, value))
            return true;
    return false;
}

std::vector<std::string> ValueList::values(std::size_t limit) const
{
    std::vector<std::string> texts;
    for (const Item& item : _items) {
        if (item.start > item.end)
            continue;
        std::int64_t value = item.start;
        for (;;) {
            if (texts.size() >= limit)
                return texts;
            texts.push_back(platform::FormatLd(value));
            // Stop before a step would pass the end (or the 64-bit range).
            if (item.step <= 0 || item.end - value < item.step)
                break;
            value += item.step;
        }
    }
    return texts;
}

ValueList ExpandTimeField(std::optional<std::string_view> fieldText, int fieldIndex)
{
    ValueList list;
    if (!fieldText || fieldIndex < 0 || fieldIndex > 4)
        return list;
    ForEachPart(*fieldText, ',', [&](std::string_view item) { list.add(ExpandItem(item, fieldIndex)); });
    return list;
}

std::size_t TimeExpressionFieldCount(std::string_view expression)
{
    std::size_t count = 1;
    for (const char c : expression)
        count += c == ' ';
    return count;
}

std::size_t SplitTimeExpression(std::string_view expression, TimeExpressionFields& fields)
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

bool TimeFieldAllows(std::string_view fieldText, int fieldIndex, std::int64_t value)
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
            if (ItemAllows({Bounds[fieldIndex].low, Bounds[fieldIndex].high, *step}, value))
                return true;
        } else if (ItemAllows(ExpandItem(item, fieldIndex), value)) {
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
        values[i] = CanonicalDecimal(timeFields[i]);
    return values;
}

bool TimeFieldsMatch(const TimeExpressionFields& fields, const TimeFieldValues& now)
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

TimeFields TimeFieldsOfText(std::string_view formatted)
{
    std::vector<std::string> texts = platform::Split(formatted, " ");
    texts.resize(5);
    TimeFields fields;
    for (int i = 0; i < 4; ++i)
        fields[i] = texts[i];
    fields[4] = platform::FormatLd(static_cast<std::int64_t>(platform::IntValue(texts[4])) - 1);
    return fields;
}

TimeFields TimeFieldsAt(platform::Clock::time_point when)
{
    return TimeFieldsOfText(platform::FormatDate("m H d M e", when));
}

TimeFields CurrentTimeFields()
{
    return TimeFieldsAt(platform::Clock::now());
}
