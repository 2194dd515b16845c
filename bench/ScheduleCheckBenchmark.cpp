// schedule-check over 1,000 jobs: the next 5 starts of every job, with the
// local clock learned and the schedule read as the tool does it. Jobs that
// are never due force the search through all 28 years of days; a quarter of
// the realistic schedule is such jobs, and the worst case is all of them.
// The locale (de_DE) and the zone (Europe/Berlin, with its clock changes)
// are those of a user, not UTC.

#include "JsonOutput.h"
#include "ScheduleChecker.h"

#include "plist/PropertyListDocument.h"
#include "plist/PropertyListValue.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> Realistic = {
    "*/5 * * * *", "30 2 * * 1",   "0 9-17 * * 1-5", "15,45 * * * *",       "0 0 1 * *",
    "*/15 8-18 * * *", "0 */4 * * *", "5 4 * * 0",   "0 22 * * 1-5",        "10-50/10 * 1-15 * *",
    "0 12 29 2 *",  "0 0 13 * 5",
};
// Each matches minutes and hours, but never a day: every day of the 28 years is looked at.
const std::vector<std::string> NeverDue = {
    "0 0 31 2 *", "0 0 30 2 *", "0 12 31 4 *", "30 1 31 6 *", "0 0 31 9 *", "*/5 * 31 11 *", "0 0 31 2 1",
};

plist::PropertyListDocument Schedule(int jobs, int neverDueEvery)
{
    plist::Dictionary entries;
    entries.reserve(static_cast<std::size_t>(jobs));
    for (int i = 0; i < jobs; ++i) {
        const bool never = neverDueEvery > 0 && i % neverDueEvery == 0;
        const std::string& time = never ? NeverDue[static_cast<std::size_t>(i) % NeverDue.size()]
                                        : Realistic[static_cast<std::size_t>(i) % Realistic.size()];
        plist::Dictionary job;
        job.set("time", plist::Value(time.c_str()));
        job.set("command", plist::Value(plist::Array{plist::Value("--job"), plist::Value(std::to_string(i).c_str())}));
        entries.set("job-" + std::to_string(i), plist::Value(std::move(job)));
    }
    plist::Dictionary root;
    root.set("Jobs", plist::Value(std::move(entries)));
    return plist::PropertyListDocument(root);
}

void CheckSchedule(benchmark::State& state, int neverDueEvery)
{
    setenv("TZ", "Europe/Berlin", 1);
    setenv("LANG", "de_DE.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_TIME");
    tzset();
    const plist::PropertyListDocument schedule = Schedule(static_cast<int>(state.range(0)), neverDueEvery);
    ScheduleChecker::Options options;
    options.now = std::chrono::duration_cast<std::chrono::seconds>(
                      (std::chrono::sys_days(std::chrono::year(2026) / 3 / 20) + std::chrono::hours(9)).time_since_epoch())
                      .count();
    options.count = 5;
    std::size_t neverDue = 0;
    for (auto _ : state) {
        ScheduleChecker checker(options);
        const ScheduleReport report = checker.check(schedule, "memory", 1);
        benchmark::DoNotOptimize(ReportsAsJson(checker.assumptions(), {report}));
        neverDue = 0;
        for (const JobReport& job : report.jobs)
            neverDue += job.neverDue;
    }
    state.counters["never_due_jobs"] = static_cast<double>(neverDue);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK_CAPTURE(CheckSchedule, quarter_never_due, 4)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CheckSchedule, all_never_due, 1)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CheckSchedule, none_never_due, 0)->Arg(1000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
