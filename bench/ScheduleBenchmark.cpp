// Whole schedule passes (read, parse, match) over schedules of many jobs, and
// the time-expression evaluator on ordinary and adversarial items.
//
// The schedules come from make_schedules.py, written into the folder named by
// SCHEDULE_BENCH_DATA (bench/run.sh does both).

#include "SchedulePass.h"
#include "TimeExpression.h"

#include "platform/Memory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

std::string SchedulePath(int jobs, const char* form)
{
    const char* folder = std::getenv("SCHEDULE_BENCH_DATA");
    return std::string(folder ? folder : "bench-data") + "/schedule-" + std::to_string(jobs) + "." + form;
}

// 2026-11-16 02:30 UTC, a Monday: a few of the realistic expressions are due.
const auto PassTime = std::chrono::sys_days(std::chrono::year(2026) / 11 / 16) + std::chrono::hours(2)
    + std::chrono::minutes(30) + std::chrono::seconds(1);

void WholePass(benchmark::State& state, const char* form)
{
    platform::KeepMemoryBetweenPasses(); // as the helper's application main does
    setenv("TZ", "UTC", 1);
    setenv("LANG", "en_US.UTF-8", 1);
    const std::string path = SchedulePath(static_cast<int>(state.range(0)), form);
    if (!platform::ReadPropertyListFile(path)) {
        state.SkipWithError(("no schedule at " + path + " (run bench/run.sh)").c_str());
        return;
    }
    std::size_t started = 0;
    PassServices services;
    services.serverType = [] { return ServerType(1); };
    services.readSchedule = [&](const std::string&) { return platform::ReadPropertyListFile(path); };
    services.productFolder = [] { return std::optional<std::string>("unused"); };
    services.now = [] { return PassTime; };
    services.bundlePath = [] { return std::string("/A/Main.app/Contents/Library/LoginItems/ScheduleHelper.app"); };
    services.launch = [&](const std::string&, const std::vector<std::string>&, const std::optional<platform::Environment>&) {
        ++started;
        return platform::Status();
    };
    services.log = [](std::string_view) {};
    JobProblemLog problems;
    for (auto _ : state)
        benchmark::DoNotOptimize(RunSchedulePass(services, problems));
    state.counters["jobs_started_per_pass"] = static_cast<double>(started) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void Matches(benchmark::State& state, const char* expression)
{
    const TimeFields fields = {"30", "2", "16", "11", "1"};
    for (auto _ : state)
        benchmark::DoNotOptimize(TimeExpressionMatches(expression, fields));
}

} // namespace

BENCHMARK_CAPTURE(WholePass, xml, "xml")->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WholePass, binary, "bin")->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(Matches, every_minute, "* * * * *");
BENCHMARK_CAPTURE(Matches, ordinary, "30 2 * * 1");
BENCHMARK_CAPTURE(Matches, lists_and_steps, "*/15,7 0-6/2 1-31 * 1-5");
BENCHMARK_CAPTURE(Matches, huge_range, "0-99999999999 0-99999999999 * * *");
BENCHMARK_CAPTURE(Matches, largest_range, "0-9223372036854775807/1 0-9223372036854775807/1 * * *");
BENCHMARK_CAPTURE(Matches, zero_steps, "*/0 1-5/0 */x 1-5/-2 *");

BENCHMARK_MAIN();
