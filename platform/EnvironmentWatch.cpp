#include "platform/EnvironmentWatch.h"

#include <algorithm>
#include <vector>

extern char** environ;

namespace platform {

namespace {

// The list as this thread's watches last saw it, and how many times it was
// seen changed.
struct SharedCopy {
    char** list = nullptr;
    std::vector<char*> entries;
    std::uint64_t generation = 0;
};

} // namespace

[[gnu::hot]] bool EnvironmentWatch::changed()
{
    thread_local SharedCopy copy;
    char** const list = environ;
    std::size_t count = 0;
    while (list && list[count])
        ++count;
    const bool same = copy.generation != 0 && list == copy.list && count == copy.entries.size()
        && std::equal(list, list + count, copy.entries.begin());
    if (!same) {
        copy.list = list;
        copy.entries.assign(list, list + count);
        ++copy.generation;
    }
    const bool changed = _seen != copy.generation;
    _seen = copy.generation;
    return changed;
}

} // namespace platform
