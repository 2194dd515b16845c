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

} // namespace

[[gnu::hot]] void FetchHotCode()
{
    const char* at = __hot_code_start;
    const char* const end = __hot_code_end;
    if (!at || end <= at)
        return;
    const char* const last = static_cast<std::size_t>(end - at) > MostBytes ? at + MostBytes : end;
    // Into the second-level cache, where instruction fetches find it, not
    // into the first-level data cache; eight lines a step, so that the loop
    // costs little beside the prefetches (one past the block's end is
    // harmless: a prefetch never faults).
    for (; at < last; at += 8 * LineBytes) {
        __builtin_prefetch(at, 0, 2);
        __builtin_prefetch(at + LineBytes, 0, 2);
        __builtin_prefetch(at + 2 * LineBytes, 0, 2);
        __builtin_prefetch(at + 3 * LineBytes, 0, 2);
        __builtin_prefetch(at + 4 * LineBytes, 0, 2);
        __builtin_prefetch(at + 5 * LineBytes, 0, 2);
        __builtin_prefetch(at + 6 * LineBytes, 0, 2);
        __builtin_prefetch(at + 7 * LineBytes, 0, 2);
    }
}

[[gnu::hot]] void FetchPassStack()
{
    const char* const top = static_cast<const char*>(__builtin_frame_address(0));
    for (const char* at = top - PassStackBytes; at < top; at += 8 * LineBytes) {
        __builtin_prefetch(at, 1, 3);
        __builtin_prefetch(at + LineBytes, 1, 3);
        __builtin_prefetch(at + 2 * LineBytes, 1, 3);
        __builtin_prefetch(at + 3 * LineBytes, 1, 3);
        __builtin_prefetch(at + 4 * LineBytes, 1, 3);
        __builtin_prefetch(at + 5 * LineBytes, 1, 3);
        __builtin_prefetch(at + 6 * LineBytes, 1, 3);
        __builtin_prefetch(at + 7 * LineBytes, 1, 3);
    }
}

} // namespace platform
