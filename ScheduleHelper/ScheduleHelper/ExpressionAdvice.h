#pragma once

#include "TimeExpression.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Where an expression does not do what it seems to say, what the helper
// will actually do, one line each: values outside a field's bounds, ranges
// whose start is above their end, "*" inside a list or a range, names and other texts that are not numbers,
// empty fields and items, steps of 0, fields beyond the fifth, and day of
// month and day of week restricted together; for an expression of fewer
// than five fields (which the helper skips), why it cannot be read. A
// weekday is named as the week that starts on firstDayOfWeek (0 Sunday ...
// 6 Saturday) counts it. The helper says these of its jobs, and
// schedule-check shows them, in the same words.
[[nodiscard]] std::vector<std::string> ExpressionWarnings(std::string_view expression, int firstDayOfWeek);

// Whether there is nothing to say of an expression, seen at a glance: five
// fields (`count` in all, as SplitTimeExpression answers), each "*" or a list
// of values within the field's bounds, ranges of them (start not above end)
// and steps above 0 ("*/15", "10-50/10"), and not both day fields
// restricted. Most expressions are such, and ExpressionWarnings of them is
// empty; the glance costs a fraction of it, so that the helper judges only
// the others.
[[nodiscard]] bool PlainTimeExpression(const TimeExpressionFields& fields, std::size_t count);
