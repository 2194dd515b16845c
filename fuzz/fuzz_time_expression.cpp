// Fuzzes the time-expression evaluator: an arbitrary expression against
// arbitrary time fields (see TimeExpressionCheck.h for the input's layout and
// what is checked besides crashes, hangs and leaks).
#include "TimeExpressionCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (auto failure = fuzzing::CheckTimeExpression({reinterpret_cast<const char*>(data), size})) {
        std::fprintf(stderr, "time expression check failed: %s\n", failure->c_str());
        std::abort();
    }
    return 0;
}
