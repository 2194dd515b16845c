#pragma once

// The time-expression check shared by the fuzz target and the regression
// test: an arbitrary expression against arbitrary time fields.
//
// Input: lines separated by "\n". Line 0 is the expression, lines 1 to 5 the
// minute, hour, day-of-month, month and day-of-week texts of the moment
// (missing lines are "0"). Besides crashes, hangs and leaks, the check holds
// the evaluator to a plain reading of the expansion rules, written here value
// by value: whenever that reading ends within a thousand values, the
// field's value list, the pass's field test and the match result must agree
// with it. And an expression the pass sees as plain at a glance has nothing
// that schedule-check or the helper would warn of.
#include "ExpressionAdvice.h"
#include "TimeExpression.h"

#include "platform/Strings.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzing {

namespace expression_reference {

constexpr std::size_t Limit = 1024;

struct Bounds {
    std::int64_t low;
    std::int64_t high;
};
constexpr Bounds FieldBounds[5] = {{0, 59}, {0, 23}, {1, 31}, {1, 12}, {0, 6}};

inline std::vector<std::string_view> Cut(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t found; (found = text.find(separator, start)) != std::string_view::npos; start = found + 1)
        parts.push_back(text.substr(start, found - start));
    parts.push_back(text.substr(start));
    return parts;
}

// Appends start, start + step, ... while not above end. A step that is not
// positive gives the first value alone (the evaluator's way of ending such an
// item). False when more than Limit values would be needed.
inline bool AppendRun(std::vector<std::int64_t>& values, std::int64_t start, std::int64_t end, std::int64_t step)
{
    for (std::int64_t v = start; v <= end;) {
        if (values.size() >= Limit)
            return false;
        values.push_back(v);
        if (step <= 0 || __builtin_add_overflow(v, step, &v))
            break;
    }
    return true;
}

// The values one field allows, read item by item as the rules are written.
// None when the list would be too long to hold.
inline std::optional<std::vector<std::int64_t>> Values(std::string_view field, int index)
{
    std::vector<std::int64_t> values;
    for (std::string_view item : Cut(field, ',')) {
        bool complete = true;
        if (item.find('-') != std::string_view::npos) {
            auto parts = Cut(item, '-');
            std::string_view end = parts[1];
            std::int64_t step = 1;
            if (end.find('/') != std::string_view::npos) {
                auto endParts = Cut(end, '/');
                step = platform::IntegerValue(endParts[1]);
                end = endParts[0];
            }
            complete = AppendRun(values, platform::IntegerValue(parts[0]), platform::IntegerValue(end), step);
        } else if (item.find("*/") != std::string_view::npos) {
            std::int64_t step = platform::IntegerValue(Cut(item, '/')[1]);
            complete = AppendRun(values, FieldBounds[index].low, FieldBounds[index].high, step);
        } else {
            complete = AppendRun(values, platform::IntegerValue(item), platform::IntegerValue(item), 1);
        }
        if (!complete)
            return std::nullopt;
    }
    return values;
}

struct FieldResult {
    std::optional<bool> allows; // none when the reference could not be completed
    std::optional<std::string> failure;
};

// Whether the evaluator lets value through field: its ValueList and the
// pass's own field test must agree.
inline std::optional<bool> EvaluatorAllows(const ValueList& list, std::string_view field, int index,
                                           std::int64_t value)
{
    const bool listed = list.allows(value);
    if (TimeFieldAllows(field, index, value) != listed)
        return std::nullopt;
    return listed;
}

// Compares one field's expansion with the reference and answers whether the
// field allows text.
inline FieldResult CheckField(std::string_view field, int index, const std::string& text)
{
    const std::string where = " (field '" + std::string(field) + "', index " + std::to_string(index) + ")";
    const ValueList list = ExpandTimeField(field, index);
    TimeFields moment = {"0", "0", "1", "1", "0"};
    moment[index] = text;
    const std::optional<std::int64_t> value = TimeFieldValuesOf(moment)[index];
    auto reference = Values(field, index);
    if (!reference) {
        // Too long to compare; it must still answer, and quickly, and agree with itself.
        if (value && !EvaluatorAllows(list, field, index, *value))
            return {std::nullopt, "the value list and the field test differ on " + text + where};
        return {};
    }
    for (std::int64_t v : *reference) {
        for (std::int64_t delta : {-1, 0, 1}) {
            std::int64_t probe;
            if (__builtin_add_overflow(v, delta, &probe))
                continue;
            const bool listed = std::find(reference->begin(), reference->end(), probe) != reference->end();
            const std::optional<bool> allowed = EvaluatorAllows(list, field, index, probe);
            if (!allowed)
                return {std::nullopt, "the value list and the field test differ on " + std::to_string(probe) + where};
            if (*allowed != listed)
                return {std::nullopt, "membership of " + std::to_string(probe) + " differs" + where};
        }
    }
    // The moment's text counts only as the exact "%ld" text of a value.
    const bool listed = std::find_if(reference->begin(), reference->end(),
                                     [&](std::int64_t v) { return platform::FormatLd(v) == text; })
        != reference->end();
    const bool allowed = value && list.allows(*value);
    if (allowed != listed)
        return {std::nullopt, "membership of the time text '" + text + "' differs" + where};
    return {listed, std::nullopt};
}

} // namespace expression_reference

// None when the evaluator behaved; otherwise what went wrong.
inline std::optional<std::string> CheckTimeExpression(std::string_view input)
{
    using namespace expression_reference;
    std::vector<std::string_view> lines = Cut(input, '\n');
    std::string_view expression = lines[0];
    TimeFields timeFields;
    for (std::size_t i = 0; i < 5; ++i)
        timeFields[i] = i + 1 < lines.size() ? std::string(lines[i + 1]) : std::string("0");

    const bool matches = TimeExpressionMatches(expression, timeFields);
    TimeExpressionFields split;
    if (PlainTimeExpression(split, SplitTimeExpression(expression, split))
        && !ExpressionWarnings(expression, 0).empty())
        return "an expression seen as plain has warnings: " + ExpressionWarnings(expression, 0).front();

    std::vector<std::string_view> fields = Cut(expression, ' ');
    if (fields.size() < 5)
        return matches ? std::optional<std::string>("an expression of fewer than five fields matches") : std::nullopt;
    // Hour, minute, day of week, day of month, month: each must be "*" or allow its text.
    bool expected = true;
    bool known = true;
    for (int index : {1, 0, 4, 2, 3}) {
        if (fields[index] == "*")
            continue;
        FieldResult field = CheckField(fields[index], index, timeFields[index]);
        if (field.failure)
            return field.failure;
        if (!field.allows)
            known = false;
        else if (!*field.allows)
            expected = false;
    }
    if (!expected && matches)
        return "matches although a field does not allow its time text";
    if (known && expected != matches)
        return "does not match although every field allows its time text";
    return std::nullopt;
}

} // namespace fuzzing
