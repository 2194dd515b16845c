#pragma once

#include <string>

namespace platform {

// Where the C library takes the local time zone from, and whether it can
// read it there. TZ, when set, is a zone file (with or without a leading
// ":", a name under the zone folder or an absolute path) or else a POSIX
// rule ("CET-1CEST,M3.5.0,M10.5.0/3"); unset, /etc/localtime. A TZ that is
// neither, or an /etc/localtime that cannot be read, gives UTC without a
// word from the C library: `known` says so.
struct LocalZoneOrigin {
    // TZ's text ("UTC" for an empty TZ, which the C library reads as UTC);
    // for /etc/localtime the zone it links to ("Europe/Berlin"), or the
    // file's own path when it links to no zone folder.
    std::string zone;
    std::string source; // "TZ" or "/etc/localtime"
    bool known = true;
};

[[nodiscard]] LocalZoneOrigin ReadLocalZoneOrigin();

} // namespace platform
