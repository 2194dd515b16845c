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

// Loads one byte of each line from at up to end, eight lines a step, so
// that the loop costs little beside the loads. The loads are independent,
// so their misses overlap.
[[gnu::always_inline]] inline void LoadLines(const char* at, const char* end)
{
    unsigned char seen = 0;
    for (; end - at >= static_cast<std::ptrdiff_t>(8 * LineBytes); at += 8 * LineBytes) {
        seen |= at[0] | at[LineBytes] | at[2 * LineBytes] | at[3 * LineBytes] | at[4 * LineBytes]
            | at[5 * LineBytes] | at[6 * LineBytes] | at[7 * LineBytes];
    }
    for (; at < end; at += LineBytes)
        seen |= *at;
    asm volatile("" : : "r"(seen)); // the loads are made for the lines they bring
}

} // namespace

[[gnu::hot]] void FetchHotCode()
{
    const char* at = __hot_code_start;
    const char* const end = __hot_code_end;
    if (!at || end <= at)
        return;
    // Loaded, not prefetched: a burst of hundreds of prefetches is mostly
    // dropped (a walk over the lines after one still waited for memory at
    // most of them), where a load waits for a free miss buffer and brings
    // its line for certain.
    LoadLines(at, static_cast<std::size_t>(end - at) > MostBytes ? at + MostBytes : end);
}

[[gnu::hot]] void FetchPassStack()
{
    // Prefetched for writing: loads below the stack pointer brought no more
    // and are what memory checkers rightly warn of.
    const char* const top = static_cast<const char*>(__builtin_frame_address(0));
    for (const char* at = top - PassStackBytes; at < top; at += LineBytes)
        __builtin_prefetch(at, 1, 3);
}

} // namespace platform
