/*
 * Runs ParseOptions over a table of command lines and compares the outcome: the parsed options, or
 * the exact error text. Each row gives the arguments, the expected error and the option values
 * that differ from the defaults. One loop serves the whole table, and a row that expects an error
 * is done once its text and the absence of options are checked.
 */
#include "Options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ScheduleCheckOptions, ReadsTheCommandLineOrSaysWhatIsWrong)
{
    using Args = std::vector<std::string_view>;
    // Rows are filled by position, so a new member belongs at the end with a default, or the
    // values in existing rows shift. The defaults are what ParseOptions must yield for options not
    // given: the row {{}, ""} checks a count of 5, no edition, no files and both flags off.
    struct Case {
        Args arguments;
        std::string error; // "" when the arguments are fine
        std::optional<ServerType> edition = std::nullopt;
        std::vector<std::string> files = {};
        // Seconds of the wall clock counted as if it were UTC, with no zone applied: 1792895400 is
        // 20751 days and 9000 seconds, which is 02:30.
        std::optional<std::int64_t> fromLocal = std::nullopt;
        std::size_t count = 5;
        bool json = false;
        bool editions = false;
    };
    // 2026-10-25 02:30 on the local wall clock.
    const std::int64_t autumn = 1792895400;
    const Case cases[] = {
        {{}, ""},
        {{"--edition", "50", "--json"}, "", 50, {}, std::nullopt, 5, true},
        {{"--file", "s.plist", "--from", "2026-10-25 02:30", "--next", "12"}, "", std::nullopt, {"s.plist"}, autumn, 12},
        {{"--next", "1000"}, "", std::nullopt, {}, std::nullopt, 1000},
        // Files by name, as many as given, beside --file and among the options; after "--" whatever comes.
        {{"s.plist"}, "", std::nullopt, {"s.plist"}},
        {{"a.plist", "--json", "--file", "b.plist", "c d.plist"}, "", std::nullopt, {"a.plist", "b.plist", "c d.plist"},
         std::nullopt, 5, true},
        {{"--", "--json", "-x.plist"}, "", std::nullopt, {"--json", "-x.plist"}},
        {{"--edition", "7"}, "no edition \"7\"; the editions are 1 2 3 4 5 6 50"},
        {{"--edition", "0"}, "no edition \"0\"; the editions are 1 2 3 4 5 6 50"},
        {{"--edition", "x1"}, "no edition \"x1\"; the editions are 1 2 3 4 5 6 50"},
        {{"--edition", "1", "--file", "s.plist"}, "--edition and a file cannot be given together"},
        {{"s.plist", "--edition", "1"}, "--edition and a file cannot be given together"},
        {{"--file", ""}, "--file needs a path"},
        {{""}, "a file needs a path, not \"\""},
        {{"--from", "2026-02-29 00:00"}, "--from takes a local time as \"YYYY-MM-DD HH:MM\", not \"2026-02-29 00:00\""},
        {{"--from", "2026-10-25T02:30"}, "--from takes a local time as \"YYYY-MM-DD HH:MM\", not \"2026-10-25T02:30\""},
        {{"--from", "2026-10-25 24:00"}, "--from takes a local time as \"YYYY-MM-DD HH:MM\", not \"2026-10-25 24:00\""},
        {{"--from", "2026-10-25 2:30"}, "--from takes a local time as \"YYYY-MM-DD HH:MM\", not \"2026-10-25 2:30\""},
        {{"--next", "0"}, "--next takes a number from 1 to 1000, not \"0\""},
        {{"--next", "1001"}, "--next takes a number from 1 to 1000, not \"1001\""},
        {{"--next", "-1"}, "--next takes a number from 1 to 1000, not \"-1\""},
        {{"--next", "5x"}, "--next takes a number from 1 to 1000, not \"5x\""},
        {{"--next"}, "--next needs a value"},
        {{"--editions"}, "", std::nullopt, {}, std::nullopt, 5, false, true},
        {{"--json", "--editions"}, "", std::nullopt, {}, std::nullopt, 5, true, true},
        {{"--editions", "--edition", "1"}, "--editions takes no option but --json"},
        {{"--file", "s.plist", "--editions"}, "--editions takes no option but --json"},
        {{"--editions", "--from", "2026-10-25 02:30"}, "--editions takes no option but --json"},
        {{"--editions", "--next", "5"}, "--editions takes no option but --json"},
        {{"--verbose"}, "unknown argument \"--verbose\""},
        {{"-"}, "unknown argument \"-\""},
    };
    for (const Case& c : cases) {
        std::string line;
        for (std::string_view argument : c.arguments)
            line += " [" + std::string(argument) + "]";
        // The brackets keep an empty argument visible in a failure message, as in " [--file] []".
        SCOPED_TRACE(line);
        const ParsedOptions parsed = ParseOptions(c.arguments);
        EXPECT_EQ(parsed.error, c.error);
        // Options must be present exactly when no error is expected. A mismatch ends the test
        // here, because the comparisons below would have nothing valid to compare.
        ASSERT_EQ(parsed.options.has_value(), c.error.empty());
        if (!parsed.options)
            continue;
        EXPECT_EQ(parsed.options->edition, c.edition);
        EXPECT_EQ(parsed.options->files, c.files);
        EXPECT_EQ(parsed.options->fromLocal, c.fromLocal);
        EXPECT_EQ(parsed.options->count, c.count);
        EXPECT_EQ(parsed.options->json, c.json);
        EXPECT_EQ(parsed.options->editions, c.editions);
    }
}
