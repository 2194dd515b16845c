/*
 * Turns the command line into options, and holds the usage text that describes them. ParseOptions
 * goes through the arguments once and ends at the first mistake with an error and no options.
 * Rules about options that exclude each other wait until the loop is over, so the order of the
 * arguments does not matter to them. --help and --version are only noted, so a mistake elsewhere
 * on the line is still an error beside them.
 */
#include "Options.h"

#include "platform/Strings.h"

#include <algorithm>
#include <charconv>
#include <chrono>

namespace {

// Digits only, all of them used.
template <typename Number>
std::optional<Number> Digits(std::string_view text)
{
    Number value{};
    // from_chars alone would take a minus sign for a signed type and would stop quietly at the
    // first other character. Empty text needs its own test, because all_of is true for it.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // After the check above this fails only for a number too large for the type, such as
    // 99999999999 for a 32-bit int.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::string UsageText()
{
    // The numbers come from the edition table, so a new edition shows up in the text by itself.
    std::string editions;
    for (ServerType edition : EditionServerTypes())
        editions += (editions.empty() ? "" : ", ") + std::to_string(edition);
    // The limit of --next is written out in this text, while ParseOptions tests against MaxStarts:
    // change the two together.
    return "usage: schedule-check [--edition N | --file PATH | FILE...] [--from \"YYYY-MM-DD HH:MM\"] [--next K] [--json]\n"
           "       schedule-check --editions [--json]\n"
           "       schedule-check --help | --version\n"
           "Says what the scheduling helper will do with a schedule, before it does it: per job\n"
           "what its time means, its next starts, the arguments it starts with, why the helper\n"
           "skips it, and warnings. It starts nothing and creates nothing.\n"
           "\n"
           "  --edition N   the schedule of edition N (server type: " + editions + ") in your data home\n"
           "  --file PATH   a schedule file\n"
           "  FILE          a schedule file, as --file PATH (any number of them); with no file\n"
           "                and no --edition, every edition's schedule in your data home\n"
           "  --from TIME   local time to look from (default: now)\n"
           "  --next K      how many next starts to show per job (default 5, at most 1000)\n"
           "  --json        one JSON document instead of a table\n"
           "  --editions    the edition table, with each edition's schedule, lock and minute\n"
           "                record in your data home: a header line, then one line per edition,\n"
           "                fields separated by tabs\n"
           "  --help        this text\n"
           "  --version     the version\n"
           "\n"
           "Read as the helper reads them: LC_ALL, LC_TIME, LANG (locale, week, calendar),\n"
           "TZ (time zone; unset: /etc/localtime), XDG_DATA_HOME and HOME (data home).\n"
           "NO_COLOR set: no colour on a terminal.\n"
           "Exit status: 0 every job usable and due within 28 years; 1 a job skipped or never\n"
           "due; 2 a usage error, a schedule that cannot be read, or output that cannot be written.\n";
}

// The result is the clock reading counted in seconds as if it were UTC, with no zone applied, so
// it is not yet an instant: "1970-01-02 01:00" gives 86400 + 3600 = 90000.
std::optional<std::int64_t> ParseLocalTime(std::string_view text)
{
    // YYYY-MM-DD HH:MM
    if (text.size() != 16 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':')
        return std::nullopt;
    // The length and separators tested above make these positions valid. Digits refuses blanks and
    // signs, so each part needs its leading zeros: "09:05", not " 9: 5".
    const auto y = Digits<int>(text.substr(0, 4));
    const auto mo = Digits<unsigned>(text.substr(5, 2));
    const auto d = Digits<unsigned>(text.substr(8, 2));
    const auto h = Digits<int>(text.substr(11, 2));
    const auto mi = Digits<int>(text.substr(14, 2));
    if (!y || !mo || !d || !h || !mi || *h > 23 || *mi > 59)
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{year{*y}, month{*mo}, day{*d}};
    // Refuses days the calendar lacks, such as 2027-02-29, while 2028-02-29 passes. It covers the
    // date alone, which is why hour and minute are tested above.
    if (!date.ok())
        return std::nullopt;
    // The 64-bit factor keeps the product from overflowing: 2038-01-20 is day 24856, and 24856 *
    // 86400 is already beyond a 32-bit int.
    return sys_days(date).time_since_epoch().count() * std::int64_t{86400} + *h * 3600 + *mi * 60;
}

ParsedOptions ParseOptions(const std::vector<std::string_view>& arguments)
{
    CheckOptions options;
    // Remembered apart from options.count, which looks the same when --next repeats the default;
    // --editions refuses --next even then.
    bool countGiven = false;
    const auto fail = [](std::string error) { return ParsedOptions{std::nullopt, std::move(error)}; };
    bool onlyFiles = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // The test for empty comes before front(), which needs a character. An empty argument is
        // kept as a file here and refused after the loop. A lone "-" is no file and ends as an
        // unknown argument, unless "--" came before it.
        if (onlyFiles || argument.empty() || argument.front() != '-') {
            options.files.emplace_back(argument);
            continue;
        }
        if (argument == "--") {
            onlyFiles = true;
            continue;
        }
        if (argument == "--json") {
            options.json = true;
            continue;
        }
        if (argument == "--editions") {
            options.editions = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            continue;
        }
        if (argument == "--version") {
            options.version = true;
            continue;
        }
        // Tested before a value is asked for, so a mistyped option at the end of the line is
        // called unknown, not short of a value.
        if (argument != "--edition" && argument != "--file" && argument != "--from" && argument != "--next")
            return fail("unknown argument " + platform::Quoted(argument));
        if (i + 1 == arguments.size())
            return fail(std::string(argument) + " needs a value");
        // The next argument is the value whatever it looks like: "--file --json" names a file
        // called "--json". Moving i on keeps the loop from reading it again as an option.
        const std::string_view value = arguments[++i];
        if (argument == "--edition") {
            const auto type = Digits<ServerType>(value);
            // A number alone is not enough: it must also have a folder name in the edition table.
            if (!type || !AppFolderNameByServerType(*type)) {
                std::string known;
                for (ServerType edition : EditionServerTypes()) {
                    known += ' ';
                    known += std::to_string(edition);
                }
                return fail("no edition " + platform::Quoted(value) + "; the editions are" + known);
            }
            // A repeated --edition, --from or --next replaces the earlier value, whereas files add
            // up.
            options.edition = *type;
        } else if (argument == "--file") {
            if (value.empty())
                return fail("--file needs a path");
            options.files.emplace_back(value);
        } else if (argument == "--from") {
            options.fromLocal = ParseLocalTime(value);
            if (!options.fromLocal)
                return fail("--from takes a local time as \"YYYY-MM-DD HH:MM\", not " + platform::Quoted(value));
        } else {
            // Only --next can get here, because the test above let just four names through; an
            // option added there needs its own branch before this one.
            const auto count = Digits<std::size_t>(value);
            if (!count || *count < 1 || *count > MaxStarts)
                return fail("--next takes a number from 1 to " + std::to_string(MaxStarts) + ", not " + platform::Quoted(value));
            options.count = *count;
            countGiven = true;
        }
    }
    if (options.edition && !options.files.empty())
        return fail("--edition and a file cannot be given together");
    // An empty --file value was refused in the loop, so this catches an empty argument given on
    // its own.
    for (const std::string& file : options.files)
        if (file.empty())
            return fail("a file needs a path, not \"\"");
    // The table is the same whatever schedule or time: an option that would
    // choose one is a mistake, not something to ignore.
    if (options.editions && (options.edition || !options.files.empty() || options.fromLocal || countGiven))
        return fail("--editions takes no option but --json");
    return {options, {}};
}
