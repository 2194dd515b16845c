#include "platform/EnvironmentWatch.h"

#include <algorithm>

extern char** environ;

namespace platform {

[[gnu::hot]] bool EnvironmentWatch::changed()
{
    char** const list = environ;
    std::size_t count = 0;
    while (list && list[count])
        ++count;
    if (_looked && list == _list && count == _entries.size() && std::equal(list, list + count, _entries.begin()))
        return false;
    _looked = true;
    _list = list;
    _entries.assign(list, list + count);
    return true;
}

} // namespace platform
