// Whole schedule passes (read, parse, match) over schedules of many jobs, the
// floor they are measured against, whole minutes of the helper over small
// schedules, and the time-expression evaluator on ordinary and adversarial
// items.
//
// The floor is only reading the XML file and parsing it in place with
// pugixml, with its memory kept warm from one run to the next: no pass over
// an XML schedule can cost less than reading and parsing it. The passes run
// as the helper runs them, memory policy included: every pass gets its
// memory afresh and gives it back at its end. After the runs the ratios of
// the passes to the floor are printed.
//
// The schedules come from make_schedules.py, written into the folder named by
// SCHEDULE_BENCH_DATA (bench/run.sh does both).

#include "LocalTime.h"
#include "SchedulePass.h"
#include "TimeExpression.h"

#include "PassFakes.h"

#include "platform/RunLoop.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::vector<std::int64_t> JobCounts = {10, 100, 1000, 10000, 100000};

std::string SchedulePath(int jobs, const char* form)
{
    const char* folder = std::getenv("SCHEDULE_BENCH_DATA");
    return std::string(folder ? folder : "bench-data") + "/schedule-" + std::to_string(jobs) + "." + form;
}

// 2026-11-16 02:30 UTC, a Monday: a few of the realistic expressions are due.
const auto PassTime = std::chrono::sys_days(std::chrono::year(2026) / 11 / 16) + std::chrono::hours(2)
    + std::chrono::minutes(30) + std::chrono::seconds(1);

// A pass for a benchmark over the schedule file at path: the MySQL edition
// in a bundle, the clock at PassTime read in the process's zone and locale
// as the helper reads them, every start counted instead of made, nothing
// logged.
struct BenchPass : pass_fakes::FakePass {
    explicit BenchPass(std::string path)
    {
        source.reader = [this, path = std::move(path)](const std::string&) { return files.read(path); };
        time.at = PassTime;
        time.reader = &HelperLocalTime();
        launcher.record = false;
        seams.log = [](std::string_view, platform::LogPriority) {};
    }

    // A pass of a minute of its own, as every pass timed is.
    std::optional<double> runAnew()
    {
        memory.minutes = MinuteRecord();
        memory.started = StartedJobs();
        return run();
    }

    ScheduleFiles files;
};

// The pass over the schedule of state.range(0) jobs in that form, in UTC and
// en_US; none (and the benchmark skipped) when there is no such schedule.
std::optional<BenchPass> BenchPassOf(benchmark::State& state, const char* form)
{
    setenv("TZ", "UTC", 1);
    setenv("LANG", "en_US.UTF-8", 1);
    const std::string path = SchedulePath(static_cast<int>(state.range(0)), form);
    if (!plist::ReadPropertyListDocument(path)) {
        state.SkipWithError(("no schedule at " + path + " (run bench/run.sh)").c_str());
        return std::nullopt;
    }
    return std::optional<BenchPass>(std::in_place, path);
}

void WholePass(benchmark::State& state, const char* form)
{
    std::optional<BenchPass> pass = BenchPassOf(state, form);
    if (!pass)
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(pass->runAnew());
    state.counters["jobs_started_per_pass"]
        = static_cast<double>(pass->launcher.count) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A whole pass after a gap of state.range(1) days in which no helper ran:
// besides the pass itself, every job's starts in the gap searched (at most
// the last 31 days), the lines that name them made, and the jobs that ask
// for it made up. Against WholePass of the same schedule, what a gap costs.
void GapPass(benchmark::State& state, const char* form)
{
    std::optional<BenchPass> pass = BenchPassOf(state, form);
    if (!pass)
        return;
    std::size_t lines = 0;
    pass->seams.log = [&lines](std::string_view, platform::LogPriority) { ++lines; };
    const auto gap = std::chrono::days(state.range(1));
    for (auto _ : state) {
        pass->memory.minutes = MinuteRecord();
        pass->memory.minutes.examined(MinuteOf(PassTime) - gap);
        pass->memory.started = StartedJobs();
        benchmark::DoNotOptimize(pass->run());
    }
    state.counters["lines_per_pass"] = static_cast<double>(lines) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// One minute of the helper as it runs: the run loop wakes for the pass's
// timer, the pass reads and parses the schedule in the folder the last pass
// found (in a data home of its own), reads the local time as the helper does
// in the machine's zone (TZ unset, the zone file watched from the run loop
// as in a session), matches every job and works out the next pass's delay;
// then the timer is armed again. Only the start of a due job is faked, and
// the timer is armed for a millisecond rather than a minute: the time to
// compare is the CPU time, which leaves out the wait.
// What a minute finds after the helper slept a minute on a busy machine:
// caches that hold others' data. Writing a buffer larger than the caches
// between minutes (not timed) stands in for that.
void EvictCaches()
{
    static std::vector<char> other(std::size_t{96} << 20);
    for (std::size_t at = 0; at < other.size(); at += 64)
        other[at] = static_cast<char>(other[at] + 1);
    benchmark::ClobberMemory();
}

void Minute(benchmark::State& state, const char* form, bool cold)
{
    unsetenv("TZ");
    setenv("LANG", "en_US.UTF-8", 1);
    const std::string source = SchedulePath(static_cast<int>(state.range(0)), form);
    const std::string dataHome = SchedulePath(static_cast<int>(state.range(0)), form) + ".home";
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    const Locations where = LocationsOf(1);
    const std::optional<std::string> folder = MakeProductFolder(where, platform::Log);
    std::ifstream in(source, std::ios::binary);
    if (!in || !folder) {
        state.SkipWithError(("no schedule at " + source + " (run bench/run.sh)").c_str());
        return;
    }
    std::ofstream(*where.schedulePath(), std::ios::binary) << in.rdbuf();
    ScheduleFiles files;
    HelperPassTime time;
    pass_fakes::RecordingLauncher launcher;
    launcher.record = false;
    const PassSeams seams{files, time, launcher, [](std::string_view, platform::LogPriority) {}};
    PassMemory memory;
    platform::RunLoop& loop = platform::RunLoop::main();
    static const bool zoneWatched = WatchHelperZone(loop);
    state.counters["zone_watched"] = zoneWatched;
    std::optional<double> delay;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            EvictCaches();
            state.ResumeTiming();
        }
        loop.scheduleTimer(0.001, [&] {
            // Every minute timed is a minute of its own.
            memory.minutes = MinuteRecord();
            RunSchedulePass(where, seams, memory, [&](std::optional<double> next) {
                delay = next;
                loop.stop();
            });
        });
        loop.runFor(10.0);
        benchmark::DoNotOptimize(delay);
    }
    state.counters["jobs_started_per_minute"]
        = static_cast<double>(launcher.count) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The floor of such a minute: the run loop wakes for a timer and the
// schedule file is read whole (open, fstat, read, close), nothing else.
void WakeAndRead(benchmark::State& state, const char* form, bool cold)
{
    const std::string path = SchedulePath(static_cast<int>(state.range(0)), form);
    platform::RunLoop& loop = platform::RunLoop::main();
    std::vector<char> bytes;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            EvictCaches();
            state.ResumeTiming();
        }
        loop.scheduleTimer(0.001, [&] {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat status {};
            if (fd >= 0 && ::fstat(fd, &status) == 0) {
                bytes.resize(static_cast<std::size_t>(status.st_size) + 1);
                benchmark::DoNotOptimize(::read(fd, bytes.data(), bytes.size()));
            }
            if (fd >= 0)
                ::close(fd);
            loop.stop();
        });
        loop.runFor(10.0);
    }
}

// The local time of a pass as the helper reads it, the zone the same from
// one reading to the next or changed before every one (TZ set to one of two
// zones in turn): what a pass pays for its local time, and what a zone
// change costs the pass that first sees it.
void LocalTimeOfPass(benchmark::State& state, bool zoneChanges)
{
    setenv("LANG", "en_US.UTF-8", 1);
    setenv("TZ", "Europe/Berlin", 1);
    const char* zones[] = {"Europe/Berlin", "Asia/Tokyo"};
    std::size_t turn = 0;
    for (auto _ : state) {
        if (zoneChanges)
            setenv("TZ", zones[++turn % 2], 1);
        benchmark::DoNotOptimize(CurrentTimeFields(PassTime));
    }
}

// pugixml's pages for the floor, from one block faulted in once and reused
// by every run: the floor pays for no memory at all.
class WarmArena {
public:
    static void* Allocate(std::size_t size)
    {
        WarmArena& arena = shared();
        size = (size + 15) & ~std::size_t{15};
        if (arena._used + size > arena._block.size())
            return nullptr;
        void* block = arena._block.data() + arena._used;
        arena._used += size;
        return block;
    }
    static void Deallocate(void*) {}
    static void Reset() { shared()._used = 0; }

private:
    static WarmArena& shared()
    {
        static WarmArena arena;
        return arena;
    }
    std::vector<char> _block = std::vector<char>(std::size_t{256} << 20, 1);
    std::size_t _used = 0;
};

void ParseFloor(benchmark::State& state, const char* form)
{
    const std::string path = SchedulePath(static_cast<int>(state.range(0)), form);
    pugi::set_memory_management_functions(WarmArena::Allocate, WarmArena::Deallocate);
    std::string bytes;
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat status {};
        if (fd < 0 || ::fstat(fd, &status) != 0) {
            state.SkipWithError(("no schedule at " + path + " (run bench/run.sh)").c_str());
            break;
        }
        bytes.resize(static_cast<std::size_t>(status.st_size) + 1);
        const ssize_t read = ::pread(fd, bytes.data(), bytes.size() - 1, 0);
        ::close(fd);
        bytes[static_cast<std::size_t>(read < 0 ? 0 : read)] = '\0';
        WarmArena::Reset();
        pugi::xml_document document;
        const unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_fragment
            | pugi::parse_embed_pcdata | pugi::parse_ws_pcdata_single;
        benchmark::DoNotOptimize(
            document.load_buffer_inplace(bytes.data(), bytes.size(), options, pugi::encoding_utf8).status);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The evaluator as a pass uses it: the moment's fields read once, the
// expression split and matched where it lies.
void Matches(benchmark::State& state, const char* expression)
{
    const TimeFieldValues now = TimeFieldValuesOf({"30", "2", "16", "11", "1"});
    const std::string_view text = expression;
    for (auto _ : state)
        benchmark::DoNotOptimize(TimeExpressionMatches(text, now));
}

// The console report, then each pass's time as a multiple of the floor of
// the same schedule size (medians when runs are repeated). The times are
// CPU times: every run is single-threaded and never waits but for a
// minute's timer, and on a machine shared with other work the CPU time
// leaves out the moments spent waiting for a core.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration ? !run.repetitions || run.repetitions == 1
                                                  : run.aggregate_name == "median")
                _times[run.run_name.str()] = run.GetAdjustedCPUTime();
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (std::int64_t jobs : JobCounts) {
            const std::string size = std::string("/").append(std::to_string(jobs));
            const auto floor = _times.find("ParseFloor/xml" + size);
            if (floor == _times.end() || floor->second <= 0)
                continue;
            for (const char* name : {"WholePass/xml", "WholePass/binary", "Minute/xml"}) {
                const auto pass = _times.find(name + size);
                if (pass != _times.end())
                    std::printf("ratio %s%s to ParseFloor/xml%s: %.2f\n", name, size.c_str(), size.c_str(),
                                pass->second / floor->second);
            }
        }
    }

private:
    std::map<std::string, double> _times;
};

} // namespace

BENCHMARK_CAPTURE(ParseFloor, xml, "xml")->ArgsProduct({JobCounts})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WholePass, xml, "xml")->ArgsProduct({JobCounts})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WholePass, binary, "bin")->ArgsProduct({JobCounts})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Minute, xml, "xml", false)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Minute, xml_cold, "xml", true)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WakeAndRead, xml_cold, "xml", true)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GapPass, xml, "xml")->ArgsProduct({{10, 10000, 100000}, {1, 31}})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LocalTimeOfPass, same_zone, false);
BENCHMARK_CAPTURE(LocalTimeOfPass, zone_changed, true);

BENCHMARK_CAPTURE(Matches, every_minute, "* * * * *");
BENCHMARK_CAPTURE(Matches, ordinary, "30 2 * * 1");
BENCHMARK_CAPTURE(Matches, lists_and_steps, "*/15,7 0-6/2 1-31 * 1-5");
BENCHMARK_CAPTURE(Matches, huge_range, "0-99999999999 0-99999999999 * * *");
BENCHMARK_CAPTURE(Matches, largest_range, "0-9223372036854775807/1 0-9223372036854775807/1 * * *");
BENCHMARK_CAPTURE(Matches, zero_steps, "*/0 1-5/0 */x 1-5/-2 *");

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
