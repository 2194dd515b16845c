#pragma once

#include "platform/EnvironmentWatch.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// Reads the C library's local time zone again, as FormatDate does before
// every moment: TZ as a zone name or a POSIX rule, else /etc/localtime.
void ReloadLocalZone();

// The C library's UTC offset in seconds at a moment (seconds since the
// epoch) in the zone last read, daylight saving time as it stands at that
// moment. Reads no zone of its own after the first call, so that asking for
// many moments costs no look at the file system each. None when the C
// library cannot convert the moment.
[[nodiscard]] std::optional<std::int32_t> LocalUtcOffset(std::int64_t seconds);

// The C library's local time of a moment in the zone last read, as
// localtime_r gives it (the same look at the zone as LocalUtcOffset). None
// when the C library cannot convert the moment.
[[nodiscard]] std::optional<std::tm> LocalCalendarTime(std::int64_t seconds);

// Follows the local zone's identity, for what is made once per zone: TZ's
// text when TZ is set (the C library reads a zone named there once and never
// again), else the file that the zone file (/etc/localtime) is or leads to:
// its device, inode, size, modification and change times. A link pointed at
// another zone leads to another file; a file rewritten in place changes its
// times. Looking costs one stat, the look the C library itself takes at the
// zone file; the zone is read again only when the identity changed, so a
// zone changed while the helper runs counts from the next look on.
//
// A caller with a loop over descriptors can spare even that look: it waits
// on changeDescriptor() as well and calls noteChange() when it is readable;
// the zone file is then looked at only after something happened to it or to
// its entry in its folder.
class LocalZoneWatch {
public:
    // The zone file's path is for tests: the C library reads /etc/localtime
    // whatever is given.
    explicit LocalZoneWatch(std::string zoneFile = "/etc/localtime");
    ~LocalZoneWatch();
    LocalZoneWatch(LocalZoneWatch&&) noexcept;
    LocalZoneWatch& operator=(LocalZoneWatch&&) noexcept;

    // Whether the zone's identity changed since the last call (always at the
    // first), having read the zone again (ReloadLocalZone) when it did.
    [[nodiscard]] bool refresh();

    // A descriptor (an inotify instance, made at the first call) that
    // becomes readable when the zone file, the file it leads to or its entry
    // in its folder may have changed; -1 while TZ is set (its zone never
    // changes in a process) or when no watch can be placed, and then every
    // refresh looks.
    [[nodiscard]] int changeDescriptor();
    // Takes in what the descriptor holds: the next refresh looks when any
    // of it concerns the zone file.
    void noteChange();

    struct Identity {
        bool fromTz = false;
        std::string text; // TZ's text
        bool found = false;
        std::uint64_t device = 0, inode = 0;
        std::int64_t size = 0, modified = 0, changed = 0; // times in nanoseconds

        bool operator==(const Identity&) const = default;
    };

private:
    // The identity as it is now, read into `into` (whose text keeps its room
    // from one look to the next).
    void look(Identity& into);
    // refresh() past its glance: the zone looked at again.
    bool lookAgain(bool watched);

    // Watches the file the zone file leads to as it is now, in place of
    // the one watched before.
    void watchZoneFile();

    struct Notice;
    // TZ, read again only when the environment may have changed.
    [[nodiscard]] const char* tz();

    std::string _zoneFile;
    EnvironmentWatch _environment;
    const char* _tz = nullptr;
    std::optional<Identity> _last;
    Identity _now;
    std::unique_ptr<Notice> _notice;
};

} // namespace platform
