#include "platform/HotCode.h"

#include <cstddef>

// Where the block starts and ends, set by the link (HotCode.ld); weak, so
// that a program linked without the script finds none.
extern "C" {
extern const char __hot_code_start[] __attribute__((weak));
extern const char __hot_code_end[] __attribute__((weak));
}

namespace platform {

namespace {

constexpr std::size_t LineBytes = 64;
// A block past this size is not a minute's code: only its start is fetched.
constexpr std::size_t MostBytes = 256u << 10;
// How deep below its caller a pass's calls reach into the stack.
constexpr std::size_t PassStackBytes = 12u << 10;

// Prefetches the lines from at up to end, eight a step, so that the loop
// costs little beside the prefetches (those of a last step past end are
// harmless: a prefetch never faults). Write and Locality are
// __builtin_prefetch's.
template <int Write, int Locality>
[[gnu::always_inline]] inline void FetchLines(const char* at, const char* end)
{
    for (; at < end; at += 8 * LineBytes) {
        __builtin_prefetch(at, Write, Locality);
        __builtin_prefetch(at + LineBytes, Write, Locality);
        __builtin_prefetch(at + 2 * LineBytes, Write, Locality);
        __builtin_prefetch(at + 3 * LineBytes, Write, Locality);
        __builtin_prefetch(at + 4 * LineBytes, Write, Locality);
        __builtin_prefetch(at + 5 * LineBytes, Write, Locality);
        __builtin_prefetch(at + 6 * LineBytes, Write, Locality);
        __builtin_prefetch(at + 7 * LineBytes, Write, Locality);
    }
}

} // namespace

[[gnu::hot]] void FetchHotCode()
{
    const char* at = __hot_code_start;
    const char* const end = __hot_code_end;
    if (!at || end <= at)
        return;
    // Into the second-level cache, where instruction fetches find it, not
    // into the first-level data cache.
    FetchLines<0, 2>(at, static_cast<std::size_t>(end - at) > MostBytes ? at + MostBytes : end);
}

[[gnu::hot]] void FetchPassStack()
{
    const char* const top = static_cast<const char*>(__builtin_frame_address(0));
    FetchLines<1, 3>(top - PassStackBytes, top);
}

} // namespace platform
