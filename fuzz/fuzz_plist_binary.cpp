// Fuzzes the binary ("bplist00") property-list reader: no crash, hang, leak
// or unbounded growth on any input (offsets, counts and references are all
// taken from the input), and the checks of PropertyListChecks.h.
#include "PropertyListChecks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (auto failure = fuzzing::CheckPropertyListReader(plist::ParseBinaryPropertyList, {reinterpret_cast<const char*>(data), size})) {
        std::fprintf(stderr, "property-list check failed: %s\n", failure->c_str());
        std::abort();
    }
    return 0;
}
