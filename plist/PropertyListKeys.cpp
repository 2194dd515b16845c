/*
 * Folds a key into 64 bits: RepeatedKeyFinder picks its slot by the low ones and tags it with the
 * high half.
 */
#include "plist/PropertyListKeys.h"

#include <chrono>
#include <cstring>
#include <sys/random.h>

namespace plist {

[[gnu::hot]] std::uint64_t KeyHash(std::string_view key)
{
    static const std::uint64_t seed = [] {
        std::uint64_t random = 0;
        // Fails rather than waits when the kernel's random pool is not ready; the clock then
        // seeds.
        if (getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random)
            random = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        return random;
    }();
    const auto mix = [](std::uint64_t value) {
        // Multiplication carries only upward, so these shifts bring high bits down.
        value ^= value >> 32;
        value *= 0xD6E8FEB86659FD93u;
        value ^= value >> 32;
        value *= 0xD6E8FEB86659FD93u;
        return value ^ (value >> 32);
    };
    // Eight bytes a step.
    std::uint64_t hash = seed ^ (key.size() * 0x9E3779B97F4A7C15u);
    for (; key.size() >= 8; key.remove_prefix(8)) {
        std::uint64_t word;
        std::memcpy(&word, key.data(), 8);
        hash = mix(hash ^ word);
    }
    // Zeros pad the last 0 to 7 bytes; only the length in the starting hash tells "a" from "a\0".
    std::uint64_t tail = 0;
    if (!key.empty())
        std::memcpy(&tail, key.data(), key.size());
    return mix(hash ^ tail ^ 0xFF);
}

} // namespace plist
