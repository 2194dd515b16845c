#pragma once

#include "TimeExpression.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The values each of an expression's five fields allows, decided once per
// value by the helper's own TimeFieldAllows, so that searching many moments
// costs a bit test each. Refers to the expression's text, which must outlive it.
struct FieldSets {
    static constexpr int Minute = time_field::Minute, Hour = time_field::Hour, DayOfMonth = time_field::DayOfMonth,
                         Month = time_field::Month, DayOfWeek = time_field::DayOfWeek;

    TimeExpressionFields texts;
    // The field is exactly "*": every moment passes, whatever its text.
    std::array<bool, 5> star{};
    // Bit v: the field allows the value v, for v from 0 to 63 (every value a
    // moment's field can have).
    std::array<std::uint64_t, 5> bits{};

    // Whether the field lets a moment whose field is `value` pass, as the
    // pass decides it: none (a text no number equals) passes "*" alone.
    [[nodiscard]] bool allows(int field, std::optional<std::int64_t> value) const
    {
        if (star[field])
            return true;
        if (!value)
            return false;
        if (*value >= 0 && *value < 64)
            return (bits[field] >> *value) & 1;
        return TimeFieldAllows(texts[field], field, *value);
    }

    // The allowed values within the field's bounds, as bits.
    [[nodiscard]] std::uint64_t withinBounds(int field) const
    {
        const FieldBounds& b = TimeFieldBounds[field];
        const std::uint64_t mask = ((std::uint64_t{1} << (b.high - b.low + 1)) - 1) << b.low;
        return bits[field] & mask;
    }
};

// None for an expression the helper never examines: fewer than five fields.
[[nodiscard]] std::optional<FieldSets> FieldSetsOf(std::string_view expression);
