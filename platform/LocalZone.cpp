#include "platform/LocalZone.h"

#include <cstdlib>
#include <ctime>
#include <sys/stat.h>

namespace platform {

void ReloadLocalZone()
{
    tzset();
}

std::optional<std::tm> LocalCalendarTime(std::int64_t seconds)
{
    // localtime_r reads the zone only when none was read yet (unlike tzset,
    // which looks at /etc/localtime again on every call when TZ is unset).
    const std::time_t moment = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&moment, &local))
        return std::nullopt;
    return local;
}

std::optional<std::int32_t> LocalUtcOffset(std::int64_t seconds)
{
    const std::optional<std::tm> local = LocalCalendarTime(seconds);
    if (!local)
        return std::nullopt;
    return static_cast<std::int32_t>(local->tm_gmtoff);
}

void LocalZoneWatch::look(Identity& into) const
{
    if (const char* tz = std::getenv("TZ")) {
        into.fromTz = true;
        into.text.assign(tz);
        into.found = false;
        into.device = into.inode = 0;
        into.size = into.modified = into.changed = 0;
        return;
    }
    into.fromTz = false;
    into.text.clear();
    struct stat status {};
    into.found = stat(_zoneFile.c_str(), &status) == 0;
    if (!into.found)
        status = {};
    into.device = status.st_dev;
    into.inode = status.st_ino;
    into.size = status.st_size;
    into.modified = std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec;
    into.changed = std::int64_t{status.st_ctim.tv_sec} * 1'000'000'000 + status.st_ctim.tv_nsec;
}

bool LocalZoneWatch::refresh()
{
    look(_now);
    if (_last && *_last == _now)
        return false;
    ReloadLocalZone();
    if (_last)
        std::swap(*_last, _now);
    else
        _last = _now;
    return true;
}

} // namespace platform
