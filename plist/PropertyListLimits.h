#pragma once

#include "plist/ReadResult.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace plist {

// Limits that keep a hostile file from costing more than a bounded amount of
// time and memory. A file beyond any of them reads as none. The defaults
// admit a schedule of well over 100,000 jobs (each some 10 values and keys,
// some 200 bytes of XML) and hold any input to about 100 MB while it is read.
struct PropertyListLimits {
    std::size_t maxFileBytes = 32u << 20; // larger files are not read at all
    // Containers inside containers; keep it in the hundreds, as the binary
    // reader and the conversion to values descend recursively.
    std::size_t maxDepth = 256;
    // Values and dictionary keys made, counting every use of a shared one.
    std::size_t maxNodes = 2'000'000;
    // Bytes of strings, keys and data made, counting every use of a shared one.
    std::size_t maxTextBytes = 32u << 20;
};

// The refusal of a file larger than the size limit, wherever it is noticed.
[[gnu::cold]] inline ReadError FileTooLarge(std::uint64_t size, std::size_t maxBytes)
{
    return ReadError("it holds " + std::to_string(size) + " bytes, more than the " + std::to_string(maxBytes)
                     + " a property list may hold (the file size limit)");
}

} // namespace plist
