#include "platform/LocalZone.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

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

// An inotify instance over the zone file: its folder's entries (made,
// removed, renamed: a link pointed elsewhere is one of these) and the file
// it leads to (written, its attributes or links changed, removed).
struct LocalZoneWatch::Notice {
    int descriptor = -1;
    int folderWatch = -1;
    int fileWatch = -1;
    std::string name; // the zone file's name in its folder
    bool changed = true;

    ~Notice()
    {
        if (descriptor >= 0)
            close(descriptor);
    }
};

LocalZoneWatch::LocalZoneWatch(std::string zoneFile) : _zoneFile(std::move(zoneFile)) {}
LocalZoneWatch::~LocalZoneWatch() = default;
LocalZoneWatch::LocalZoneWatch(LocalZoneWatch&&) noexcept = default;
LocalZoneWatch& LocalZoneWatch::operator=(LocalZoneWatch&&) noexcept = default;

[[gnu::hot]] const char* LocalZoneWatch::tz()
{
    if (_environment.changed())
        _tz = std::getenv("TZ");
    return _tz;
}

int LocalZoneWatch::changeDescriptor()
{
    if (tz())
        return -1;
    if (_notice)
        return _notice->descriptor;
    const std::size_t slash = _zoneFile.rfind('/');
    if (slash == std::string::npos || slash + 1 == _zoneFile.size())
        return -1;
    auto notice = std::make_unique<Notice>();
    notice->descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notice->descriptor < 0)
        return -1;
    const std::string folder = slash == 0 ? "/" : _zoneFile.substr(0, slash);
    notice->name = _zoneFile.substr(slash + 1);
    notice->folderWatch = inotify_add_watch(notice->descriptor, folder.c_str(),
                                            IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF
                                                | IN_MOVE_SELF | IN_ONLYDIR);
    if (notice->folderWatch < 0)
        return -1;
    _notice = std::move(notice);
    return _notice->descriptor;
}

void LocalZoneWatch::noteChange()
{
    if (!_notice)
        return;
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t got = read(_notice->descriptor, events, sizeof events);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        for (const char* at = events; at < events + got;) {
            inotify_event event;
            std::memcpy(&event, at, sizeof event);
            const std::string_view name(at + sizeof event, event.len ? std::strlen(at + sizeof event) : 0);
            at += sizeof event + event.len;
            // Another file of the zone file's folder.
            if (event.wd == _notice->folderWatch && !name.empty() && name != _notice->name)
                continue;
            _notice->changed = true;
            if (event.mask & IN_IGNORED) {
                if (event.wd == _notice->fileWatch)
                    _notice->fileWatch = -1;
                if (event.wd == _notice->folderWatch)
                    _notice->folderWatch = -1; // the folder is gone: every refresh looks from now on
            }
        }
    }
}

void LocalZoneWatch::watchZoneFile()
{
    const int watch = inotify_add_watch(_notice->descriptor, _zoneFile.c_str(),
                                        IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF);
    if (_notice->fileWatch >= 0 && _notice->fileWatch != watch && _notice->fileWatch != _notice->folderWatch)
        (void)inotify_rm_watch(_notice->descriptor, _notice->fileWatch);
    // None when there is no zone file: the folder's watch sees one made.
    _notice->fileWatch = watch;
}

void LocalZoneWatch::look(Identity& into)
{
    if (const char* tz = this->tz()) {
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

[[gnu::hot]] bool LocalZoneWatch::refresh()
{
    // Watched, nothing happened to the zone file since the last look, and TZ
    // still unset: the identity stands.
    const bool watched = _notice && _notice->folderWatch >= 0 && !tz();
    if (watched && !_notice->changed && _last && !_last->fromTz)
        return false;
    return lookAgain(watched);
}

// Rare where the zone file is watched: laid apart from the way of every
// minute.
[[gnu::cold, gnu::noinline]] bool LocalZoneWatch::lookAgain(bool watched)
{
    if (watched) {
        // Watched before the look, so that a change after it is noticed.
        _notice->changed = false;
        watchZoneFile();
    }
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
