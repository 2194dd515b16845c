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

// Cuts text at every occurrence of separator, without copying.
template<typename Visit>
void ForEachPart(std::string_view text, char separator, Visit visit)
{
    std::size_t start = 0;
    for (;;) {
        std::size_t found = text.find(separator, start);
        if (found == std::string_view::npos) {
            visit(text.substr(start));
            return;
        }
        visit(text.substr(start, found - start));
        start = found + 1;
    }
}

std::string_view PartBefore(std::string_view text, char separator)
{
    return text.substr(0, text.find(separator));
}

ValueList::Item ExpandItem(std::string_view item, int fieldIndex)
{
    if (item.find('-') != std::string_view::npos) {
        // Range form: start-end or start-end/step; parts after the second "-" play no role.
        std::string_view start = PartBefore(item, '-');
        std::string_view end = PartBefore(item.substr(start.size() + 1), '-');
        std::int64_t step = 1;
        if (std::size_t slash = end.find('/'); slash != std::string_view::npos) {
            step = platform::IntegerValue(PartBefore(end.substr(slash + 1), '/'));
            end = end.substr(0, slash);
        }
        return {platform::IntegerValue(start), platform::IntegerValue(end), step};
    }
    if (item.find("*/") != std::string_view::npos) {
        // Step form: the step is the text between the first "/" and the next.
        std::string_view afterSlash = item.substr(item.find('/') + 1);
        std::int64_t step = platform::IntegerValue(PartBefore(afterSlash, '/'));
        const FieldBounds& bounds = Bounds[fieldIndex];
        return {bounds.low, bounds.high, step};
    }
    std::int64_t value = platform::IntegerValue(item);
    return {value, value, 1};
}

} // namespace

bool ValueList::contains(std::string_view text) const
{
    auto value = CanonicalDecimal(text);
    if (!value)
        return false;
    for (const Item& item : _items) {
        if (*value < item.start || *value > item.end)
            continue;
        // The difference fits in 64 unsigned bits whenever value >= start.
        std::uint64_t offset = static_cast<std::uint64_t>(*value) - static_cast<std::uint64_t>(item.start);
        if (item.step <= 0 ? offset == 0 : offset % static_cast<std::uint64_t>(item.step) == 0)
            return true;
    }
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
    std::size_t count = 0;
    ForEachPart(expression, ' ', [&](std::string_view) { ++count; });
    return count;
}

bool TimeExpressionMatches(std::optional<std::string_view> expression, const TimeFields& timeFields)
{
    std::optional<std::string_view> fields[5];
    if (expression) {
        std::size_t index = 0;
        ForEachPart(*expression, ' ', [&](std::string_view field) {
            if (index < 5)
                fields[index] = field;
            ++index;
        });
    }
    // Hour, minute, day of week, day of month, month: the first that fails ends the test.
    // Expanding each field only when its check comes is the same as expanding all
    // five first, since expansion has no effects.
    for (int index : {1, 0, 4, 2, 3}) {
        const auto& field = fields[index];
        if (field && *field == "*")
            continue;
        if (!ExpandTimeField(field, index).contains(timeFields[index]))
            return false;
    }
    return true;
}

TimeFields TimeFieldsAt(platform::Clock::time_point when)
{
    std::vector<std::string> texts = platform::Split(platform::FormatDate("m H d M e", when), " ");
    texts.resize(5);
    TimeFields fields;
    for (int i = 0; i < 4; ++i)
        fields[i] = texts[i];
    fields[4] = platform::FormatLd(static_cast<std::int64_t>(platform::IntValue(texts[4])) - 1);
    return fields;
}

TimeFields CurrentTimeFields()
{
    return TimeFieldsAt(platform::Clock::now());
}
