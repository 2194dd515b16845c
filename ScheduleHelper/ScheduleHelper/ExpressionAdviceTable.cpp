#include "ExpressionAdviceTable.h"

#include "ExpressionAdvice.h"

#include "plist/PropertyListKeys.h"

[[gnu::hot]] const std::vector<std::string>& ExpressionAdviceTable::of(std::string_view expression, int firstDayOfWeek)
{
    const std::uint64_t hash = plist::KeyHash(expression);
    static const std::vector<std::string> None;
    if (_slots.empty())
        _slots.resize(Slots);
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
        if (!warnings.empty())
            slot.warnings = std::make_unique<const std::vector<std::string>>(std::move(warnings));
        ++_taken;
        ++_judged;
    }
    return slot.warnings ? *slot.warnings : None;
}
