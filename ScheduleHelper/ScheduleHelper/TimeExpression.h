#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Time expressions and what they allow, decided on texts alone: no clock
// and no locale here (the local time's fields come from LocalTime).

// Minute, hour, day of month, month and day of week of one moment in local
// time, as decimal texts without leading zeros. The day of week counts from 0
// for the first day of the user's locale's week.
using TimeFields = std::array<std::string, 5>;

// The fields of a time expression (and of TimeFields) by index, and their
// names in plain words, as the tools that explain an expression name them.
namespace time_field {
inline constexpr int Minute = 0, Hour = 1, DayOfMonth = 2, Month = 3, DayOfWeek = 4;
} // namespace time_field
inline constexpr const char* TimeFieldNames[5] = {"minute", "hour", "day of month", "month", "day of week"};

// The values a moment's field takes in the Gregorian calendar, by field
// index (minute, hour, day of month, month, day of week): the range the
// "*/step" form steps through.
struct FieldBounds {
    std::int64_t low;
    std::int64_t high;
};
inline constexpr FieldBounds TimeFieldBounds[5] = {{0, 59}, {0, 23}, {1, 31}, {1, 12}, {0, 6}};

// The values one field of a time expression allows. It holds the field's
// items (start, end, step) rather than their values, so an item such as
// 0-99999999999 costs no more than 0-5; membership is decided arithmetically.
class ValueList {
public:
    // The values start, start + step, start + 2 * step, ... not above end.
    // A step of 0 or less gives start alone (when it does not exceed end).
    struct Item {
        std::int64_t start = 0;
        std::int64_t end = 0;
        std::int64_t step = 1;
    };

    void add(Item item) { _items.push_back(item); }
    const std::vector<Item>& items() const { return _items; }

    // Whether value is one of the values.
    bool allows(std::int64_t value) const;

private:
    std::vector<Item> _items;
};

// One item of a field (the texts between its commas) cut into its parts as
// the evaluator reads it. The forms are tried in this order: a range
// wherever there is a "-", then the step form wherever there is a "*/",
// else a single value.
struct TimeFieldItemParts {
    enum class Form : std::uint8_t { Range, Step, Single };
    Form form = Form::Single;
    // Range: the text before the first "-" and the one after it, up to the
    // next "-" or "/". Single: the whole item as start.
    std::string_view start;
    std::string_view end;
    // Range with a "/" after its end, and the step form: the text after that
    // "/" (the first "/" of a step item) up to the next "/"; none without.
    std::optional<std::string_view> step;
    // What the reading passes over: a range's text from its second "-" on,
    // and the text from the "/" after a step on.
    std::string_view ignoredAfterEnd;
    std::string_view ignoredAfterStep;
};
[[nodiscard]] TimeFieldItemParts CutTimeFieldItem(std::string_view item);

// The values of one item in field fieldIndex (0..4, which selects the bounds
// of the step form): its parts read by the integer reading, a step form
// stepping through the field's bounds.
[[nodiscard]] ValueList::Item ReadTimeFieldItem(std::string_view item, int fieldIndex);

// The values of one field text; fieldIndex 0..4 selects the bounds of the
// "*/step" form. A missing field text gives the empty list.
ValueList ExpandTimeField(std::optional<std::string_view> fieldText, int fieldIndex);

// Whether a job with this expression is due at timeFields. A missing
// expression, or one with fewer than five fields, is never due.
bool TimeExpressionMatches(std::optional<std::string_view> expression, const TimeFields& timeFields);

// The time fields as numbers, for matching many expressions against one
// moment: a text that no "%ld" value can equal (a leading zero, a sign, no
// digits) stands as none and is allowed by "*" alone.
using TimeFieldValues = std::array<std::optional<std::int64_t>, 5>;
TimeFieldValues TimeFieldValuesOf(const TimeFields& timeFields);
// The value of one such text: the exact value of a canonical "%ld" text,
// none for any text that no "%ld" output can equal (leading zeros, "+",
// "-0", spaces, overflow).
std::optional<std::int64_t> TimeFieldValueOf(std::string_view text);

// The same decision as above, item by item on the expression's own text, so
// that it makes nothing on the heap however many jobs a pass holds.
bool TimeExpressionMatches(std::string_view expression, const TimeFieldValues& now);

// Whether one field text allows value, as its ValueList would.
bool TimeFieldAllows(std::string_view fieldText, int fieldIndex, std::int64_t value);

// The first five fields of an expression split at single spaces (those
// beyond the fields there are stay empty). Answers how many fields there
// are in all.
using TimeExpressionFields = std::array<std::string_view, 5>;
std::size_t SplitTimeExpression(std::string_view expression, TimeExpressionFields& fields);

// The decision on the five fields of an expression that has them all.
bool TimeFieldsMatch(const TimeExpressionFields& fields, const TimeFieldValues& now);
