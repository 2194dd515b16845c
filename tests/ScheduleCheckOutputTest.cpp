#include "JsonOutput.h"
#include "TextOutput.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// 2026-10-26 02:30 and 2026-11-02 02:30 in Berlin (+01:00).
const Start Monday{1792978200, 3600};
const Start NextMonday{1793583000, 3600};

ScheduleReport Sample()
{
    ScheduleReport report;
    report.path = "/d/schedule.plist";
    report.edition = 1;
    JobReport backup{"backup", "30 2 * * 1", "at 02:30 on Monday", std::nullopt, {}, {Monday, NextMonday}, false};
    JobReport never{"feb",
                    "0 0 31 2 *",
                    "at 00:00 on day 31 of the month in February",
                    std::nullopt,
                    {"never due: no start within 28 years, so the helper never starts it"},
                    {},
                    true};
    JobReport skipped{"odd\tkey", std::nullopt, "", "\"time\" is not a text", {}, {}, false};
    report.jobs = {backup, never, skipped};
    report.localeNotes = {{"day of week 0 is Monday in de_DE", 0}};
    return report;
}

} // namespace

TEST(ScheduleCheckOutput, TableThenWarningsWithTheLocaleNoteOnce)
{
    TextOutputStyle style;
    style.weekdayName = [](std::int64_t day) { return day == 20752 || day == 20759 ? "Mo." : "??"; };
    const std::string expected = "/d/schedule.plist (edition 1)\n"
                                 "  KEY         TIME        NEXT START                   NOTES\n"
                                 "  backup      30 2 * * 1  Mo. 2026-10-26 02:30 +01:00  at 02:30 on Monday\n"
                                 "                          Mo. 2026-11-02 02:30 +01:00\n"
                                 "  feb         0 0 31 2 *  -                            never due: at 00:00 on day 31 "
                                 "of the month in February\n"
                                 "  odd\\x09key  -           -                            skipped: \"time\" is not a text\n"
                                 "  warnings:\n"
                                 "    feb: never due: no start within 28 years, so the helper never starts it\n"
                                 "    day of week 0 is Monday in de_DE\n";
    EXPECT_EQ(ReportsAsText({Sample()}, style), expected);

    style.colour = true;
    const std::string coloured = ReportsAsText({Sample()}, style);
    EXPECT_NE(coloured.find("\033[31mskipped: \"time\" is not a text\033[0m"), std::string::npos) << coloured;
    EXPECT_NE(coloured.find("\033[33mday of week 0 is Monday in de_DE\033[0m"), std::string::npos) << coloured;

    ScheduleReport unreadable;
    unreadable.path = "/x";
    unreadable.error = "No such file or directory";
    EXPECT_EQ(ReportsAsText({unreadable}, {}), "/x\n  cannot be read: No such file or directory\n");
}

TEST(ScheduleCheckOutput, JsonCarriesTheLocaleNoteWithItsJob)
{
    ScheduleReport unreadable;
    unreadable.path = "/x";
    unreadable.error = "gone";
    EXPECT_EQ(ReportsAsJson({Sample(), unreadable}),
              "{\"schedules\": [{\"path\": \"/d/schedule.plist\", \"edition\": 1, \"error\": null, \"jobs\": ["
              "{\"key\": \"backup\", \"time\": \"30 2 * * 1\", \"meaning\": \"at 02:30 on Monday\", \"skipped\": null, "
              "\"warnings\": [\"day of week 0 is Monday in de_DE\"], "
              "\"next\": [\"2026-10-26T02:30+01:00\", \"2026-11-02T02:30+01:00\"]}, "
              "{\"key\": \"feb\", \"time\": \"0 0 31 2 *\", \"meaning\": \"at 00:00 on day 31 of the month in February\", "
              "\"skipped\": null, \"warnings\": [\"never due: no start within 28 years, so the helper never starts it\"], "
              "\"next\": []}, "
              "{\"key\": \"odd\\u0009key\", \"time\": null, \"meaning\": \"\", \"skipped\": \"\\\"time\\\" is not a text\", "
              "\"warnings\": [], \"next\": []}]}, "
              "{\"path\": \"/x\", \"edition\": null, \"error\": \"gone\", \"jobs\": []}]}\n");
}

TEST(ScheduleCheckOutput, JsonStringsAreValidWhateverTheSchedule)
{
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        {"plain", "\"plain\""},
        {"quote \" backslash \\", "\"quote \\\" backslash \\\\\""},
        {std::string("nul \0 bell \a del \x7f", 18), "\"nul \\u0000 bell \\u0007 del \\u007f\""},
        {"Grüße ☃ 𝄞", "\"Grüße ☃ 𝄞\""},
        // Bytes that are not UTF-8: a stray continuation, a cut sequence, an
        // overlong form, a surrogate.
        {"a\x80z", "\"a\\ufffdz\""},
        {"a\xe2\x98", "\"a\\ufffd\\ufffd\""},
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(JsonString(c.text), c.json);
    }
}
