/*
 * Turns the keys of a schedule dictionary that the helper does not know into warning texts. Both
 * public functions pass their dictionary, its known keys and a reason to one shared pass, which
 * yields one warning per unknown key in the order entries() gives them; the job variant then also
 * checks a value. The dictionary itself is only read, and nothing is rejected here.
 */
#include "KeyAdvice.h"

#include "ScheduleJob.h"

#include "platform/Strings.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace {

// Folds only A to Z, whatever the locale. The sizes are compared first because std::equal reads as
// many characters of b as a has.
bool EqualButForCase(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The warnings of the keys of a dictionary other than the known ones: the
// key meant when one differs only in case, else why it is ignored.
std::vector<std::string> IgnoredKeyWarnings(plist::PropertyListNode dictionary,
                                            std::initializer_list<std::string_view> known, std::string_view why)
{
    std::vector<std::string> warnings;
    for (const plist::PropertyListEntry& entry : dictionary.entries()) {
        const std::string_view key = entry.key;
        if (std::find(known.begin(), known.end(), key) != known.end())
            continue;
        // Exact matches were skipped above, so a hit differs in case: "TIME" finds "time", while
        // "times" finds nothing and gets the reason instead.
        const auto meant = std::find_if(known.begin(), known.end(), [&](std::string_view k) { return EqualButForCase(key, k); });
        warnings.push_back("key " + platform::Quoted(key) + " is ignored"
                           + (meant != known.end() ? "; did you mean " + platform::Quoted(*meant) + "?" : ": " + std::string(why)));
    }
    return warnings;
}

} // namespace

std::vector<std::string> ScheduleKeyWarnings(plist::PropertyListNode schedule)
{
    return IgnoredKeyWarnings(schedule, {schedule_key::Jobs, schedule_key::Oci},
                              "the helper reads only \"Jobs\" and \"oci\"");
}

std::vector<std::string> JobKeyWarnings(plist::PropertyListNode entry)
{
    std::vector<std::string> warnings = IgnoredKeyWarnings(
        entry, {schedule_key::Time, schedule_key::Command, schedule_key::RunMissed},
        "a job has only \"time\", \"command\" and \"runMissed\"");
    // Looked up by exact spelling: a lone "RunMissed" gets just the ignored-key warning.
    if (const plist::PropertyListNode runMissed = entry.find(schedule_key::RunMissed); runMissed && !runMissed.boolean())
        warnings.emplace_back(RunMissedNotBoolean);
    return warnings;
}
