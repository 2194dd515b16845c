#pragma once

#include "platform/DateFormatter.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Minute, hour, day of month, month and day of week of one moment in local
// time, as decimal texts without leading zeros. The day of week counts from 0
// for the first day of the user's locale's week.
using TimeFields = std::array<std::string, 5>;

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

    // Whether one of the values, written as "%ld", equals text exactly.
    bool contains(std::string_view text) const;
    // Whether value is one of the values.
    bool allows(std::int64_t value) const;

    // The values as "%ld" texts in order, duplicates kept; at most limit of them.
    std::vector<std::string> values(std::size_t limit = 100000) const;

private:
    std::vector<Item> _items;
};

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

// The time fields of a text that a date formatter wrote with the pattern
// "m H d M e": texts 0 to 3 as written, text 4 read as an integer less 1.
TimeFields TimeFieldsOfText(std::string_view formatted);

// The fields of one moment through a fresh date formatter ("m H d M e").
TimeFields TimeFieldsAt(platform::Clock::time_point when);
TimeFields CurrentTimeFields();

// Fields of an expression split at single spaces (for callers that need to
// tell a malformed expression from one that is merely not due).
std::size_t TimeExpressionFieldCount(std::string_view expression);
