/*
 * Checks schedule expressions of five fields (minute, hour, day of month, month, day of week) from
 * the single field up to the whole expression. Field tests expand a text into its values and ask
 * whether a moment's value is among them; the table for whole expressions then compares all five
 * fields with a moment. The last test covers the splitting at spaces that decides which text
 * belongs to which field. Many rows fix the result for odd input, which has to stay as it is.
 */
#include "TimeExpression.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// The values a field allows, in order, as "%ld" texts.
std::vector<std::string> Values(std::optional<std::string_view> field, int index)
{
    // Lists the values item by item without sorting or merging, so the tests also see order and
    // duplicates: "1,,2" gives 1, 0, 2 and "1,1" gives 1 twice.
    std::vector<std::string> texts;
    const ValueList list = ExpandTimeField(field, index);
    for (const ValueList::Item& item : list.items()) {
        for (std::int64_t value = item.start; value <= item.end; value += item.step) {
            texts.push_back(std::to_string(value));
            // Stops before the addition in the loop header. A step of 0 would repeat the same
            // value forever, and with an end of 9223372036854775807 one more step would overflow.
            // Since value is at most end here, a remaining distance smaller than the step means
            // that this was the last value.
            if (item.step <= 0 || item.end - value < item.step)
                break;
        }
    }
    return texts;
}

// Whether a field allows the moment's field text, as the pass decides it:
// the text as a number, a text no "%ld" value can equal allowing nothing.
bool Allows(const char* field, int index, const char* text)
{
    // Valid texts for all five fields; only the one at index is replaced by the text under test.
    TimeFields fields = {"0", "0", "1", "1", "0"};
    fields[index] = text;
    const std::optional<std::int64_t> value = TimeFieldValuesOf(fields)[index];
    // The expanded list and the direct check TimeFieldAllows must both accept the value for a true
    // result, so each row that expects true tests the two ways together.
    return value && ExpandTimeField(std::string_view(field), index).allows(*value)
        && TimeFieldAllows(field, index, *value);
}

} // namespace

TEST(ExpandTimeField, Forms)
{
    using V = std::vector<std::string>;
    struct Case {
        const char* field;
        int index;
        V values;
    } cases[] = {
        {"*/15", 0, {"0", "15", "30", "45"}},
        {"*/5", 2, {"1", "6", "11", "16", "21", "26", "31"}},
        {"*/2", 4, {"0", "2", "4", "6"}},
        {"*/7", 3, {"1", "8"}},
        {"*/20", 1, {"0", "20"}},
        {"10-20/5", 0, {"10", "15", "20"}},
        {"10-21/5", 0, {"10", "15", "20"}},
        {"1-5", 4, {"1", "2", "3", "4", "5"}},
        {"5-1", 0, {}},
        {"-5", 0, {"0", "1", "2", "3", "4", "5"}},
        {"05", 0, {"5"}},
        {"60", 0, {"60"}},
        {"3/2", 0, {"3"}},
        {"*,5", 0, {"0", "5"}},
        {"1,,2", 0, {"1", "0", "2"}},
        {"5,", 0, {"5", "0"}},
        {"1,1", 0, {"1", "1"}},
        {"*/5-10", 0, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
        {"0/5-3", 0, {"0", "1", "2", "3"}},
        {"5*/15", 0, {"0", "15", "30", "45"}},
        {"*/15/4", 0, {"0", "15", "30", "45"}},
        {"1/2*/5", 1, {"0", "2", "4", "6", "8", "10", "12", "14", "16", "18", "20", "22"}},
        {"MON", 4, {"0"}},
        {"JAN", 3, {"0"}},
        {"5-7", 4, {"5", "6", "7"}},
        {"", 1, {"0"}},
        {"1-3-9", 0, {"1", "2", "3"}},
        {"-3--1", 0, {"0", "1", "2", "3"}},
        // A step that reads as 0 gives the item's first value alone.
        {"*/0", 0, {"0"}},
        {"*/", 2, {"1"}},
        {"*/x", 4, {"0"}},
        {"1-5/0", 0, {"1"}},
        {"1-5/", 0, {"1"}},
        {"1-5/-2", 0, {"1"}},
        {"6-5/0", 0, {}},
        // Exact 64-bit arithmetic at the range's edges.
        {"9223372036854775806-9223372036854775807", 0, {"9223372036854775806", "9223372036854775807"}},
        {"9223372036854775800-99999999999999999999/5", 0, {"9223372036854775800", "9223372036854775805"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " in field " + std::to_string(c.index));
        EXPECT_EQ(Values(c.field, c.index), c.values);
    }
    // No field at all allows nothing, unlike the empty field above, which reads as 0.
    EXPECT_TRUE(Values(std::nullopt, 0).empty());
}

TEST(ExpandTimeField, MembershipIsExactDecimalText)
{
    // The two sides are read differently. The field is read as a number, so "05" allows 5, but the
    // moment's text must be written just as the number prints: "05", "+5" or " 5" match nothing,
    // not even the field "5".
    struct Case {
        const char* field;
        int index;
        const char* text;
        bool contained;
    } cases[] = {
        {"05", 0, "5", true},
        {"5", 0, "05", false},
        {"5", 0, "+5", false},
        {"5", 0, " 5", false},
        {"0", 0, "-0", false},
        {"0", 0, "", false},
        {"*/15", 0, "45", true},
        {"*/15", 0, "46", false},
        {"*/15", 0, "60", false},
        {"0-99999999999", 0, "59", true},
        {"0-99999999999", 0, "99999999999", true},
        {"0-99999999999", 0, "100000000000", false},
        {"0-9223372036854775807/1", 1, "23", true},
        {"0-9223372036854775807", 0, "9223372036854775807", true},
        {"0-9223372036854775807", 0, "9223372036854775808", false},
        {"-9223372036854775808-9223372036854775807/9223372036854775807", 0, "-1", false},
        {"-9223372036854775808", 0, "-9223372036854775808", false}, // a range from 0: "" to the end
        {"-5-5", 0, "3", true},
        {"1-5/0", 0, "1", true},
        {"1-5/0", 0, "2", false},
        {"7", 4, "7", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " contains " + c.text);
        EXPECT_EQ(Allows(c.field, c.index, c.text), c.contained);
    }
}

TEST(TimeExpressionMatches, Table)
{
    // Minute, hour, day of month, month, day of week.
    const TimeFields monday0230 = {"30", "2", "16", "11", "1"};
    const TimeFields first0000 = {"0", "0", "1", "6", "1"};
    // Midnight on the 12th, for the rows with a surplus space. "0  12 * * *" splits into "0", "",
    // "12", "*", "*": the empty hour reads as 0 and 12 becomes the day of month, so it is due now
    // and not at noon.
    const TimeFields twelfth0000 = {"0", "0", "12", "3", "4"};
    // Tells a lone "*" from one in a list: "*,5" allows the minutes 0 and 5 only, so it is due
    // here but not at minute 30. "3/2" is the single value 3, not every second minute from 3.
    const TimeFields minute5 = {"5", "13", "20", "2", "3"};
    struct Case {
        std::optional<std::string> expression;
        TimeFields fields;
        bool due;
    } cases[] = {
        {"30 2 * * 1", monday0230, true},
        {"31 2 * * 1", monday0230, false},
        {"30 2 * * 2", monday0230, false},
        {"* * * * *", monday0230, true},
        {"*/15 */2 1-31 * 0-6", monday0230, true},
        {"30 2 16 11 1", monday0230, true},
        {"30 2 16 11 1 tail", monday0230, true},
        {"30 2 16 12 1", monday0230, false},
        {"30 2 15 11 1", monday0230, false},
        {"*,5 * * * *", minute5, true},
        {"*,5 * * * *", monday0230, false},
        {"05 * * * *", minute5, true},
        {"60 * * * *", monday0230, false},
        {"3/2 * * * *", minute5, false},
        // Day of month and day of week must both hold.
        {"0 0 1 * 1", first0000, true},
        {"0 0 1 * 2", first0000, false},
        {"0 0 2 * 1", first0000, false},
        {"0  12 * * *", twelfth0000, true},
        {"0  12 * * *", monday0230, false},
        {" 0 12 * * *", twelfth0000, true},
        {"0 0 * * MON", first0000, false},
        {"0 0 * JAN *", first0000, false},
        {"* * * * 5-7", {"0", "0", "1", "1", "6"}, true},
        {"* * * * 7", {"0", "0", "1", "1", "6"}, false},
        // Malformed expressions are never due.
        {std::nullopt, monday0230, false},
        {"", monday0230, false},
        {"* * * *", monday0230, false},
        {"*", monday0230, false},
        {"* * * * */0", {"0", "0", "1", "1", "0"}, true},
        {"* * * * */0", monday0230, false},
        {"0-99999999999 0-9223372036854775807/1 * * *", monday0230, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression.value_or("(none)"));
        EXPECT_EQ(TimeExpressionMatches(c.expression, c.fields), c.due);
    }
}

TEST(SplitTimeExpression, FieldsAtSingleSpaces)
{
    // The count includes the pieces after the fifth, though only the first five are stored: "1 2 3
    // 4 5 tail end" counts 7. A count below 5 is how a caller can tell an expression that is too
    // short from one with empty fields.
    struct Case {
        const char* expression;
        std::size_t count;
        TimeExpressionFields fields;
    } cases[] = {
        {"", 1, {"", "", "", "", ""}},
        {"* * * *", 4, {"*", "*", "*", "*", ""}},
        {"0  12 * *", 5, {"0", "", "12", "*", "*"}},
        {"1 2 3 4 5 tail end", 7, {"1", "2", "3", "4", "5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        // Declared inside the loop, so a field that a short expression does not fill cannot hold
        // text from the row before.
        TimeExpressionFields fields;
        EXPECT_EQ(SplitTimeExpression(c.expression, fields), c.count);
        EXPECT_EQ(fields, c.fields);
    }
}
