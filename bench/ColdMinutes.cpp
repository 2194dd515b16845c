// Minutes of the helper as a busy machine leaves them: before each, a write
// to a buffer larger than the caches pushes the helper's code and data out,
// as other work does while it sleeps a minute. Run under callgrind's cache
// simulation (bench/minute_misses.sh), the instructions and the last-level
// misses of a minute say where its time goes, the same whatever else the
// machine does.
//
//   cold_minutes SCHEDULE DATA_HOME [MINUTES]
//
// The schedule is copied into the MySQL edition's product folder under
// DATA_HOME; each minute the run loop wakes for a timer, and the pass reads
// and parses it and reads the local time as the helper does (TZ unset, the
// zone watched), with the starts of due jobs counted instead of made.
#include "LocalTime.h"
#include "PassFakes.h"
#include "SchedulePass.h"

#include "platform/RunLoop.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

__attribute__((noinline)) void Evict()
{
    static std::vector<char> other(std::size_t{64} << 20);
    for (std::size_t at = 0; at < other.size(); at += 64)
        other[at] = static_cast<char>(other[at] + 1);
}

} // namespace

struct Helper {
    const Locations& where;
    const PassSeams& seams;
    PassMemory& memory;
};

// One minute: what callgrind is told to count (--toggle-collect=OneMinute*).
// The timer's action and the pass's end hold one pointer each, as the
// helper's do (its delegate), so that neither makes an allocation.
__attribute__((noinline, hot)) void OneMinute(Helper& helper)
{
    platform::RunLoop& loop = platform::RunLoop::main();
    loop.scheduleTimer(0.001, [&helper] {
        helper.memory.minutes = MinuteRecord(); // every minute a minute of its own
        RunSchedulePass(helper.where, helper.seams, helper.memory,
                        [](std::optional<double>) { platform::RunLoop::main().stop(); });
    });
    loop.runFor(10.0);
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: cold_minutes SCHEDULE DATA_HOME [MINUTES]\n");
        return 2;
    }
    unsetenv("TZ");
    setenv("LANG", "en_US.UTF-8", 1);
    setenv("XDG_DATA_HOME", argv[2], 1);
    const Locations where = LocationsOf(1);
    std::ifstream in(argv[1], std::ios::binary);
    if (!in || !MakeProductFolder(where, platform::Log)) {
        std::fprintf(stderr, "cold_minutes: cannot read %s or make the product folder\n", argv[1]);
        return 1;
    }
    std::ofstream(*where.schedulePath(), std::ios::binary) << in.rdbuf();
    ScheduleFiles files;
    HelperPassTime time;
    pass_fakes::RecordingLauncher launcher;
    launcher.record = false;
    const PassSeams seams{files, time, launcher, [](std::string_view, platform::LogPriority) {}};
    PassMemory memory;
    (void)WatchHelperZone(platform::RunLoop::main());
    const int minutes = argc > 3 ? std::atoi(argv[3]) : 20;
    Helper helper{where, seams, memory};
    for (int i = 0; i < minutes; ++i) {
        Evict();
        OneMinute(helper);
    }
    return 0;
}
