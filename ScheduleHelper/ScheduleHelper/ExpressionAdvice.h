#pragma once

#include "platform/UserCalendar.h"

#include <string>
#include <string_view>
#include <vector>

// Where an expression does not do what it seems to say, what the helper
// will actually do, one line each: values outside a field's bounds, "*"
// inside a list or a range, names and other texts that are not numbers,
// empty fields and items, steps of 0, fields beyond the fifth, and day of
// month and day of week restricted together. For an expression of at least
// five fields (shorter ones are skipped by the helper).
[[nodiscard]] std::vector<std::string> ExpressionWarnings(std::string_view expression,
                                                          const platform::UserCalendar& calendar);
