#pragma once

#include "plist/PageBuffer.h"

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <new>
#include <string_view>

namespace plist {

// A dictionary's key given twice counts once, at the place of its first, with
// its last value. These find such keys for both readers.

// Watches a dictionary's keys as a reader meets them, to tell when none can
// be given twice, so that the search for repeated keys is spared. The first
// few keys are only held: a dictionary of no more (a job's, say) is
// answered by comparing them with each other. Beyond them, keys in strictly
// rising order (as most writers put them) or all of different lengths never
// repeat. The texts must stay where they are while it watches.
class KeyWatch {
public:
    [[gnu::hot]] void see(std::string_view key)
    {
        if (_count < kHeld) {
            _held[_count++] = {key.data(), key.size()};
            return;
        }
        if (_count == kHeld)
            for (const Held& held : _held)
                watch(held.text());
        ++_count;
        watch(key);
    }
    bool keysMayRepeat() const
    {
        if (_count > kHeld)
            return !_rising && _lengthsMeet;
        for (std::uint32_t later = 1; later < _count; ++later)
            for (std::uint32_t first = 0; first < later; ++first)
                if (_held[first].text() == _held[later].text())
                    return true;
        return false;
    }

private:
    static constexpr std::uint32_t kHeld = 8;

    void watch(std::string_view key)
    {
        _rising = _rising && (_first || Before(_previous, key));
        _first = false;
        _previous = key;
        const std::uint64_t bit = std::uint64_t{1} << (key.size() % 64);
        _lengthsMeet = _lengthsMeet || (_lengths & bit);
        _lengths |= bit;
    }

    // a < b, eight bytes a step: keys are short, and a call to the library
    // would cost more than the comparison.
    static bool Before(std::string_view a, std::string_view b)
    {
        const std::size_t common = a.size() < b.size() ? a.size() : b.size();
        std::size_t at = 0;
        for (; at + 8 <= common; at += 8) {
            std::uint64_t x, y;
            std::memcpy(&x, a.data() + at, 8);
            std::memcpy(&y, b.data() + at, 8);
            if (x != y)
                return __builtin_bswap64(x) < __builtin_bswap64(y);
        }
        for (; at < common; ++at)
            if (a[at] != b[at])
                return static_cast<unsigned char>(a[at]) < static_cast<unsigned char>(b[at]);
        return a.size() < b.size();
    }

    // The first keys, as a plain pair that a new watch leaves as it finds it:
    // a watch is made for every dictionary, and only _count of them are
    // ever read.
    struct Held {
        const char* data;
        std::size_t size;
        std::string_view text() const { return {data, size}; }
    };
    Held _held[kHeld];
    std::uint32_t _count = 0;
    std::string_view _previous;
    std::uint64_t _lengths = 0;
    bool _first = true;
    bool _rising = true;
    bool _lengthsMeet = false;
};

// A key's hash, from a seed that differs from one run to the next, so that no
// file can be written to make many keys meet in a table.
std::uint64_t KeyHash(std::string_view key);

class RepeatedKeyFinder {
public:
    // Calls repeated(first, later) for every key at a position later whose
    // text (textAt(position), for positions below count) equals that of the
    // key first seen at first. Throws std::bad_alloc when out of memory.
    template <typename TextAt, typename Repeated>
    void find(std::uint32_t count, TextAt textAt, Repeated repeated)
    {
        if (count <= kPairwiseUpTo) {
            for (std::uint32_t later = 1; later < count; ++later) {
                const std::string_view text = textAt(later);
                for (std::uint32_t first = 0; first < later; ++first)
                    if (textAt(first) == text) {
                        repeated(first, later);
                        break;
                    }
            }
            return;
        }
        // Each slot holds a position plus one, and above it 32 bits of the
        // key's hash, so that texts are compared only when those agree.
        std::size_t capacity = 16;
        while (capacity < 2 * static_cast<std::size_t>(count))
            capacity *= 2;
        if (!_slots.resize(capacity * sizeof(std::uint64_t)))
            throw std::bad_alloc();
        auto* slots = reinterpret_cast<std::uint64_t*>(_slots.data());
        std::fill(slots, slots + capacity, std::uint64_t{0});
        const std::size_t mask = capacity - 1;
        constexpr std::uint64_t kTag = 0xFFFFFFFF00000000u;
        for (std::uint32_t position = 0; position < count; ++position) {
            const std::string_view text = textAt(position);
            const std::uint64_t hash = KeyHash(text);
            for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
                const std::uint64_t stored = slots[slot];
                if (stored == 0) {
                    slots[slot] = (hash & kTag) | (position + std::uint64_t{1});
                    break;
                }
                const auto first = static_cast<std::uint32_t>(stored - 1);
                if ((stored & kTag) == (hash & kTag) && textAt(first) == text) {
                    repeated(first, position);
                    break;
                }
            }
        }
    }

private:
    // Up to this many keys, each is compared with those before it.
    static constexpr std::uint32_t kPairwiseUpTo = 8;

    PageBuffer _slots;
};

} // namespace plist
