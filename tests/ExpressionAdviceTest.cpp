#include "ExpressionAdvice.h"
#include "ExpressionMeaning.h"

#include "ScheduleCheckSupport.h"

#include "platform/UserCalendar.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace schedule_check_testing;
using Texts = std::vector<std::string>;

TEST(ExpressionAdvice, SaysWhatTheHelperWillActuallyDo)
{
    struct Case {
        const char* lang;
        const char* expression;
        Texts warnings;
    };
    const Case cases[] = {
        {"en_US.UTF-8", "30 2 * * 1", {}},
        {"en_US.UTF-8", "05 */15 1-31 * *", {}},
        {"en_US.UTF-8", "0 0 31 2 *", {}},
        {"en_US.UTF-8", "0,30 9-17/2 * 1-12 *", {}},
        {"en_US.UTF-8", "10-50/10 * 1-15 * *", {}},
        {"en_US.UTF-8", "59 23 * 12 0-6", {}},
        // Values outside a field's bounds.
        {"en_US.UTF-8", "60 * * * *", {"minute: 60 is outside 0-59 and never matches"}},
        {"en_US.UTF-8", "0 0 0 * *", {"day of month: 0 is outside 1-31 and never matches"}},
        {"en_US.UTF-8", "0 0 * * 7", {"day of week: 7 is outside 0-6 and never matches"}},
        {"en_US.UTF-8", "0 0 * * 5-7", {"day of week: \"5-7\" reaches outside 0-6: only the values within match"}},
        {"en_US.UTF-8", "0-99999999999 * * * *",
         {"minute: \"0-99999999999\" reaches outside 0-59: only the values within match"}},
        {"en_US.UTF-8", "70-80 * * * *", {"minute: \"70-80\" lies outside 0-59 and never matches"}},
        {"en_US.UTF-8", "5-1 * * * *", {"minute: \"5-1\" is empty: its start is above its end, so it matches nothing"}},
        // "*" inside a list or a range.
        {"en_US.UTF-8", "*,5 * * * *", {"minute: \"*\" inside a list reads as 0, not every value"}},
        {"en_US.UTF-8", "0 0 * * *,5", {"day of week: \"*\" inside a list reads as 0, not every value (Sunday)"}},
        {"en_US.UTF-8", "*/5-10 * * * *", {"minute: in \"*/5-10\", \"*\" inside a range reads as 0, not every value"}},
        // Names and other texts that are not numbers.
        {"en_US.UTF-8", "0 9 * JAN MON",
         {"month: \"JAN\" is a name, not a number: it reads as 0, which never matches",
          "day of week: \"MON\" is a name, not a number: it reads as 0 (Sunday)"}},
        {"de_DE.UTF-8", "0 9 * * MON", {"day of week: \"MON\" is a name, not a number: it reads as 0 (Monday)"}},
        {"en_US.UTF-8", "3/2 * * * *", {"minute: \"3/2\" is not a number: it reads as 3"}},
        {"en_US.UTF-8", "7x * * * *", {"minute: \"7x\" is not a number: it reads as 7"}},
        {"en_US.UTF-8", "0/5-30 * * * *", {"minute: in \"0/5-30\", the start \"0/5\" is not a number: it reads as 0"}},
        {"en_US.UTF-8", "1-5/2x * * * *", {"minute: in \"1-5/2x\", the step \"2x\" is not a number: it reads as 2"}},
        {"en_US.UTF-8", "-5 * * * *", {"minute: \"-5\" is a range from 0: a leading \"-\" is no minus sign"}},
        {"en_US.UTF-8", "5*/15 * * * *", {"minute: \"5*/15\" is read as \"*/15\""}},
        {"en_US.UTF-8", "*/15/4 * * * *", {"minute: \"*/15/4\" is read as \"*/15\""}},
        // Empty fields and items, and fields beyond the fifth.
        {"en_US.UTF-8", "0  12 * * *",
         {"hour: the field is empty (a double or leading space) and reads as 0",
          "fields beyond the fifth are ignored: \"*\""}},
        {"en_US.UTF-8", " 0 12 * * *",
         {"minute: the field is empty (a double or leading space) and reads as 0",
          "fields beyond the fifth are ignored: \"*\""}},
        {"en_US.UTF-8", "0 0 * * ", {"day of week: the field is empty (a double or leading space) and reads as 0 (Sunday)"}},
        {"en_US.UTF-8", "1,,2 * * * *", {"minute: an empty item in \"1,,2\" reads as 0"}},
        {"en_US.UTF-8", "0 12 * * * tail", {"fields beyond the fifth are ignored: \"tail\""}},
        {"en_US.UTF-8", "0 12 * * * ", {"the trailing space is ignored"}},
        // Steps of 0.
        {"en_US.UTF-8", "*/0 1-5/0 */x 1-5/-2 *",
         {"minute: \"*/0\" has a step of 0: it allows its first value only, 0",
          "hour: in \"1-5/0\", a step of 0 allows the first value only, 1",
          "day of month: \"*/x\" has a step of 0: it allows its first value only, 1",
          "month: in \"1-5/-2\", the text from the second \"-\" on (\"-2\") is ignored",
          "month: in \"1-5/-2\", a step of 0 allows the first value only, 1"}},
        // Fewer than five fields: why the helper cannot read it.
        {"en_US.UTF-8", "@daily", {"\"@daily\" is a name, not five fields: @-forms are not read"}},
        {"en_US.UTF-8", "* * * *", {"\"* * * *\" has 4 fields, not five, so it cannot be read"}},
        {"en_US.UTF-8", "", {"\"\" has 1 field, not five, so it cannot be read"}},
        // Both day fields restricted, even when one of them allows every day.
        {"en_US.UTF-8", "0 0 1 * 1", {"day of month and day of week are both restricted: it runs only on days that match both"}},
        {"en_US.UTF-8", "0 0 1-31 * 1-5",
         {"day of month and day of week are both restricted: it runs only on days that match both"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " '" + c.expression + "'");
        UserSetting user(c.lang, "UTC");
        EXPECT_EQ(ExpressionWarnings(c.expression, platform::UserCalendarOfLocale().firstDayOfWeek), c.warnings);
        // The pass's glance sees exactly these as plain: it hides no warning.
        TimeExpressionFields fields;
        EXPECT_EQ(PlainTimeExpression(fields, SplitTimeExpression(c.expression, fields)), c.warnings.empty());
    }
}

// The pass looks for warnings only in expressions that are not plain at a
// glance: over expressions made of the characters the fields are read in,
// near-misses of plain ones among them, none it sees as plain has any. (It
// may miss a few without warnings, such as "0-99/100", which allows 0 alone:
// those are judged once, to no harm.)
TEST(ExpressionAdvice, TheGlanceHidesNoWarning)
{
    std::mt19937 random(28);
    const std::string plain[]
        = {"*/5 1-5 * * 1-5", "0-59/100 0 * 12 6", "05 9-17/2 1,15 * *", "*/000000000000000001 * * * *"};
    const auto character = [&] { return "0123456789999999*/-, "[random() % 21]; };
    std::size_t plainOnes = 0;
    for (int n = 0; n < 20000; ++n) {
        std::string expression;
        if (n % 2 == 0) {
            expression = plain[random() % std::size(plain)];
            expression[random() % expression.size()] = character();
        } else {
            for (std::size_t length = random() % 24; length > 0; --length)
                expression += character();
        }
        TimeExpressionFields fields;
        const bool isPlain = PlainTimeExpression(fields, SplitTimeExpression(expression, fields));
        if (isPlain) {
            ASSERT_EQ(ExpressionWarnings(expression, 0), Texts()) << "'" << expression << "'";
        }
        plainOnes += isPlain;
    }
    EXPECT_GT(plainOnes, 2000u);
}

// In "30 2 * * 1" the 1 is the second day of the locale's week: Monday for en_US, Tuesday for
// de_DE and Sunday for fa_IR, whose week starts on Saturday.
TEST(ExpressionMeaning, PlainWordsWithTheLocalesWeekdays)
{
    struct Case {
        const char* lang;
        const char* expression;
        const char* meaning;
    };
    const Case cases[] = {
        {"en_US.UTF-8", "* * * * *", "every minute"},
        {"en_US.UTF-8", "30 2 * * 1", "at 02:30 on Monday"},
        {"de_DE.UTF-8", "30 2 * * 1", "at 02:30 on Tuesday"},
        {"fa_IR.UTF-8", "30 2 * * 1", "at 02:30 on Sunday"},
        {"en_US.UTF-8", "0 12 * * MON", "at 12:00 on Sunday"},
        {"en_US.UTF-8", "*/15 * * * *", "at minutes 0, 15, 30 and 45 of every hour"},
        {"en_US.UTF-8", "5 * * * *", "at minute 5 of every hour"},
        {"en_US.UTF-8", "0,30 8 * * *", "at 08:00 and 08:30 every day"},
        {"en_US.UTF-8", "*/20 */6 * * *", "at minutes 0, 20 and 40 of hours 0, 6, 12 and 18 every day"},
        {"en_US.UTF-8", "* 9-17 * * 1-5", "every minute of hours 9 to 17 on Monday to Friday"},
        {"en_US.UTF-8", "0 0 31 2 *", "at 00:00 on day 31 of the month in February"},
        {"en_US.UTF-8", "0 0 13 * 5", "at 00:00 on day 13 of the month when it is a Friday"},
        {"en_US.UTF-8", "0 0 1,15 1-3,12 *", "at 00:00 on days 1 and 15 of the month in January to March and December"},
        {"fa_IR.UTF-8", "0 0 1 1 *", "at 00:00 on day 1 of the month in month 1 of the Persian calendar"},
        // The Buddhist calendar of th_TH numbers its months as the Gregorian one.
        {"th_TH.UTF-8", "0 0 1 3 *", "at 00:00 on day 1 of the month in March"},
        {"en_US.UTF-8", "0  12 * * *", "at 00:00 on day 12 of the month"},
        {"en_US.UTF-8", "60 * * * *", "never: no minute can match"},
        {"en_US.UTF-8", "0 0 * JAN *", "never: no month can match"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " '" + c.expression + "'");
        // Sets the language anew for each row, so the same expression can be read against
        // different weeks and calendars.
        UserSetting user(c.lang, "UTC");
        EXPECT_EQ(ExpressionMeaning(c.expression, platform::UserCalendarOfLocale()), c.meaning);
    }
}
