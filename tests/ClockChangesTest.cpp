#include "Options.h"
#include "ScheduleChecker.h"

#include "ScheduleCheckSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace schedule_check_testing;
using Texts = std::vector<std::string>;

namespace {

bool AboutAClockChange(const std::string& warning)
{
    return warning.rfind("starts twice", 0) == 0 || warning.rfind("does not start", 0) == 0;
}

// The clock-change warnings of one job, looking from a local time.
Texts ChangeWarnings(const char* from, const char* expression)
{
    ScheduleChecker::Options options;
    options.fromLocal = ParseLocalTime(from);
    ScheduleChecker checker(options);
    const ScheduleReport report = checker.check(Schedule(Dict({{"job", Job(expression)}})), "memory", std::nullopt);
    Texts found;
    for (const std::string& warning : report.jobs.at(0).warnings)
        if (AboutAClockChange(warning))
            found.push_back(warning);
    return found;
}

} // namespace

TEST(ClockChanges, DatedWarningsForTheNextTwelveMonths)
{
    struct Case {
        const char* tz;
        const char* from;
        const char* expression;
        Texts warnings;
    };
    const Case cases[] = {
        // Berlin: 02:00-02:59 twice on 2026-10-25, never on 2027-03-28.
        {"Europe/Berlin", "2026-10-01 00:00", "30 2 * * *",
         {"starts twice on 2026-10-25 (02:30 comes twice when the clocks go back)",
          "does not start on 2027-03-28 (02:30 does not exist that day)"}},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-10-01 00:00", "30 2 * * *",
         {"starts twice on 2026-10-25 (02:30 comes twice when the clocks go back)",
          "does not start on 2027-03-28 (02:30 does not exist that day)"}},
        // Every minute of the hour: one line naming the hour, not sixty.
        {"Europe/Berlin", "2026-10-01 00:00", "* 2 * * *",
         {"starts twice on 2026-10-25 at each of 02:00 to 02:59 (they come twice when the clocks go back)",
          "does not start on 2027-03-28 (02:00 to 02:59 do not exist that day)"}},
        // A job that starts at other times that day misses only the hour.
        {"Europe/Berlin", "2026-10-01 00:00", "0,30 2,3 * * *",
         {"starts twice on 2026-10-25 at each of 02:00 and 02:30 (they come twice when the clocks go back)",
          "does not start at 02:00 and 02:30 on 2027-03-28 (they do not exist that day)"}},
        // Not due on the day of the change, or outside the changed hour.
        {"Europe/Berlin", "2026-10-01 00:00", "30 2 * * 1", {}},
        {"Europe/Berlin", "2026-10-01 00:00", "30 1,3 * * *", {}},
        // Twelve months from --from: the next autumn is beyond them.
        {"Europe/Berlin", "2026-10-26 00:00", "30 2 * * *",
         {"does not start on 2027-03-28 (02:30 does not exist that day)"}},
        // From just after the change: only the coming changes count.
        {"Europe/Berlin", "2026-10-25 03:00", "30 2 * * *",
         {"does not start on 2027-03-28 (02:30 does not exist that day)"}},
        // New York: 01:00-01:59 twice on 2026-11-01, 02:00-02:59 never on 2027-03-14.
        {"America/New_York", "2026-10-01 00:00", "30 1 * * *",
         {"starts twice on 2026-11-01 (01:30 comes twice when the clocks go back)"}},
        {"America/New_York", "2026-10-01 00:00", "30 2 * * *",
         {"does not start on 2027-03-14 (02:30 does not exist that day)"}},
        // Lord Howe Island moves by half an hour: 01:30-01:59 twice, 02:00-02:29 never.
        {"Australia/Lord_Howe", "2026-10-01 00:00", "45 1 * * *",
         {"starts twice on 2027-04-04 (01:45 comes twice when the clocks go back)"}},
        {"Australia/Lord_Howe", "2026-10-01 00:00", "15,45 2 * * *",
         {"does not start at 02:15 on 2026-10-04 (it does not exist that day)"}},
        {"Australia/Lord_Howe", "2026-10-01 00:00", "* 1 * * 0",
         {"starts twice on 2027-04-04 at each of 01:30 to 01:59 (they come twice when the clocks go back)"}},
        // A zone without changes.
        {"UTC", "2026-10-01 00:00", "* * * * *", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("TZ=") + c.tz + " from " + c.from + " '" + c.expression + "'");
        UserSetting user("en_US.UTF-8", c.tz);
        EXPECT_EQ(ChangeWarnings(c.from, c.expression), c.warnings);
    }
}
