#pragma once

#include <cstdint>
#include <cstring>

namespace plist {

template <typename Word>
inline Word Load(const unsigned char* bytes)
{
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// An unsigned number of width bytes (1 to 8), most significant first.
[[gnu::always_inline]] inline std::uint64_t BigEndian(const unsigned char* bytes, std::uint64_t width)
{
    // Offsets and references are one, two or four bytes wide in nearly
    // every file: those are loaded whole.
    switch (width) {
    case 1:
        return bytes[0];
    case 2:
        return __builtin_bswap16(Load<std::uint16_t>(bytes));
    case 4:
        return __builtin_bswap32(Load<std::uint32_t>(bytes));
    case 8:
        return __builtin_bswap64(Load<std::uint64_t>(bytes));
    default: {
        std::uint64_t value = 0;
        for (std::uint64_t i = 0; i < width; ++i)
            value = (value << 8) | bytes[i];
        return value;
    }
    }
}

} // namespace plist
