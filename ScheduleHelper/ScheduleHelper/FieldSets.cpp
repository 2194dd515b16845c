/*
 * Splits an expression and tests the values 0 to 63 against each field, giving up beforehand when
 * there are fewer than five.
 */
#include "FieldSets.h"

std::optional<FieldSets> FieldSetsOf(std::string_view expression)
{
    FieldSets sets;
    if (SplitTimeExpression(expression, sets.texts) < sets.texts.size())
        return std::nullopt;
    for (int field = 0; field < 5; ++field) {
        sets.star[field] = sets.texts[field] == "*";
        // A "*" field gets all 64 bits.
        for (std::int64_t value = 0; value < 64; ++value)
            if (sets.star[field] || TimeFieldAllows(sets.texts[field], field, value))
                sets.bits[field] |= std::uint64_t{1} << value;
    }
    return sets;
}
