// Test helper for RunLoopTest: runs a chain of one-shot timers on the main
// run loop, each scheduled from the previous one's action, and writes one
// line per timer: the delay asked for and the nanoseconds that passed on the
// loop's clock (CLOCK_BOOTTIME) between scheduling and firing. Run under a
// time-faking preload library, this shows the loop keeps the faked time.
// Usage: timer_chain <output file> <delay seconds>...
#include "platform/RunLoop.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

std::int64_t BootNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    platform::RunLoop& loop = platform::RunLoop::main();
    std::vector<std::string> delays(argv + 2, argv + argc);
    std::string report;
    std::size_t next = 0;
    std::int64_t scheduledAt = 0;

    std::function<void()> scheduleNext = [&] {
        if (next == delays.size()) {
            loop.stop();
            return;
        }
        std::string delay = delays[next++];
        scheduledAt = BootNanoseconds();
        loop.scheduleTimer(std::strtod(delay.c_str(), nullptr), [&, delay] {
            report += delay + " " + std::to_string(BootNanoseconds() - scheduledAt) + "\n";
            scheduleNext();
        });
    };
    scheduleNext();
    loop.run();

    FILE* output = std::fopen(argv[1], "we");
    if (!output)
        return 1;
    bool written = std::fwrite(report.data(), 1, report.size(), output) == report.size();
    return std::fclose(output) == 0 && written ? 0 : 1;
}
