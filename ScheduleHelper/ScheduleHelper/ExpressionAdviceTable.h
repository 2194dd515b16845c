#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The warnings of the expressions the helper has judged (ExpressionWarnings),
// kept from one pass to the next: an expression is judged when it is new to
// the helper, not at every pass. The pass asks it only of the expressions
// that are not plain at a glance (PlainTimeExpression), the few a schedule
// gets wrong, so one lookup answers each of their jobs. It stays small
// however large the schedule: it keeps a 64-bit hash of each expression, not
// its text, and warnings only for the expressions that have any; when two
// thirds of its slots are taken it starts afresh. The warnings name weekdays
// as the locale's week counts them, so a change of the week's first day
// starts it afresh too.
class ExpressionAdviceTable {
public:
    // What the table knows of an expression: its warnings, and a mark of them
    // all together, kept beside the expression's own, so that whether a job
    // was told them all can be asked without reading them. The mark is 0 for
    // an expression without warnings, and never 0 for one with.
    struct Advice {
        std::uint64_t mark;
        const std::vector<std::string>& warnings;
    };

    // The advice of expression where the week starts on firstDayOfWeek
    // (0 Sunday ... 6 Saturday). Its warnings hold until the next call.
    [[nodiscard]] Advice of(std::string_view expression, int firstDayOfWeek);

    // How many expressions were judged: for tests that count the work.
    [[nodiscard]] std::size_t judged() const { return _judged; }

private:
    static constexpr std::size_t Slots = 256;
    static constexpr std::size_t Capacity = Slots * 2 / 3;
    struct Slot {
        std::uint64_t mark = 0; // the expression's hash, never 0; 0 marks a free slot
        std::uint64_t warningsMark = 0;
        std::unique_ptr<const std::vector<std::string>> warnings; // none for an expression without
    };
    std::vector<Slot> _slots; // made at the first lookup
    std::size_t _taken = 0;
    int _firstDayOfWeek = -1;
    std::size_t _judged = 0;
};
