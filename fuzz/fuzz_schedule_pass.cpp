// Fuzzes one whole schedule pass over an arbitrary schedule file (see
// SchedulePassCheck.h for the services and what is checked besides crashes,
// hangs and leaks).
#include "SchedulePassCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (auto failure = fuzzing::CheckSchedulePass({reinterpret_cast<const char*>(data), size})) {
        std::fprintf(stderr, "schedule pass check failed: %s\n", failure->c_str());
        std::abort();
    }
    return 0;
}
