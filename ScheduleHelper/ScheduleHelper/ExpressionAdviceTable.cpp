/*
 * Remembers judged expressions in an open-addressed hash table: a lookup probes from the hash's
 * slot and calls ExpressionWarnings only on reaching a free one.
 */
#include "ExpressionAdviceTable.h"

#include "ExpressionAdvice.h"

#include "plist/PropertyListKeys.h"

namespace {

// A mark of a list of warnings together, from their texts in order.
std::uint64_t MarkOf(const std::vector<std::string>& warnings)
{
    // Each step multiplies the mark so far, so the order of the texts counts; a final 0 becomes 1,
    // as 0 means no warnings.
    std::uint64_t mark = 0;
    for (const std::string& warning : warnings)
        mark = (mark ^ plist::KeyHash(warning)) * 0x9E3779B97F4A7C15u + 1;
    return mark + (mark == 0);
}

} // namespace

[[gnu::hot]] ExpressionAdviceTable::Advice ExpressionAdviceTable::of(std::string_view expression, int firstDayOfWeek)
{
    const std::uint64_t hash = plist::KeyHash(expression);
    static const std::vector<std::string> None;
    if (_slots.empty())
        _slots.resize(Slots);
    // Capacity is 256 * 2 / 3 = 170, so free slots always remain and the probing below ends.
    if (_taken >= Capacity || firstDayOfWeek != _firstDayOfWeek) {
        for (Slot& slot : _slots)
            slot = Slot();
        _taken = 0;
        _firstDayOfWeek = firstDayOfWeek;
    }
    const std::uint64_t mark = hash + (hash == 0);
    std::size_t at = mark % Slots;
    while (_slots[at].mark != 0 && _slots[at].mark != mark)
        at = (at + 1) % Slots;
    Slot& slot = _slots[at];
    if (slot.mark == 0) {
        std::vector<std::string> warnings = ExpressionWarnings(expression, firstDayOfWeek);
        slot.mark = mark;
        if (!warnings.empty()) {
            slot.warningsMark = MarkOf(warnings);
            slot.warnings = std::make_unique<const std::vector<std::string>>(std::move(warnings));
        }
        ++_taken;
        ++_judged;
    }
    // None is static, so the reference returned for an expression without warnings stays valid.
    return {slot.warningsMark, slot.warnings ? *slot.warnings : None};
}
