#include "platform/LocalZoneOrigin.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace platform {
namespace {

constexpr const char* LocalTimeFile = "/etc/localtime";
constexpr std::string_view ZoneFolder = "/usr/share/zoneinfo";

// Whether the file can be read and is a compiled zone ("TZif" first).
bool IsZoneFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    char magic[4] = {};
    ssize_t got = 0;
    do
        got = read(fd, magic, sizeof magic);
    while (got < 0 && errno == EINTR);
    close(fd);
    return got == static_cast<ssize_t>(sizeof magic) && std::string_view(magic, sizeof magic) == "TZif";
}

// The zone file a TZ value names, as the C library looks for it: an
// absolute path as it is, any other name under TZDIR or the zone folder.
std::string ZoneFilePath(std::string_view name)
{
    if (!name.empty() && name.front() == '/')
        return std::string(name);
    const char* folder = std::getenv("TZDIR");
    return std::string(folder && *folder ? std::string_view(folder) : ZoneFolder) + "/" + std::string(name);
}

// Whether a TZ value starts as a POSIX rule must: a standard zone name
// (three or more letters, or "<...>" of three or more letters, digits and
// signs) and then its offset (an optional sign and a digit). The C library
// reads anything else as UTC.
bool StartsAsPosixRule(std::string_view rule)
{
    std::size_t i = 0;
    if (!rule.empty() && rule.front() == '<') {
        i = 1;
        while (i < rule.size() && (std::isalnum(static_cast<unsigned char>(rule[i])) || rule[i] == '+' || rule[i] == '-'))
            ++i;
        if (i == rule.size() || rule[i] != '>' || i - 1 < 3)
            return false;
        ++i;
    } else {
        while (i < rule.size() && std::isalpha(static_cast<unsigned char>(rule[i])))
            ++i;
        if (i < 3)
            return false;
    }
    if (i < rule.size() && (rule[i] == '+' || rule[i] == '-'))
        ++i;
    return i < rule.size() && std::isdigit(static_cast<unsigned char>(rule[i]));
}

// The zone a link such as /etc/localtime -> /usr/share/zoneinfo/Europe/Berlin names.
std::string LinkedZone(const char* link)
{
    char target[4096];
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return link;
    const std::string_view path(target, static_cast<std::size_t>(length));
    constexpr std::string_view Marker = "zoneinfo/";
    const std::size_t at = path.rfind(Marker);
    return at == std::string_view::npos ? std::string(link) : std::string(path.substr(at + Marker.size()));
}

} // namespace

LocalZoneOrigin ReadLocalZoneOrigin()
{
    const char* tz = std::getenv("TZ");
    if (!tz)
        return {LinkedZone(LocalTimeFile), LocalTimeFile, IsZoneFile(LocalTimeFile)};
    if (!*tz)
        return {"UTC", "TZ", true};
    std::string_view name(tz);
    if (name.front() == ':')
        name.remove_prefix(1);
    // ":" alone, like an empty TZ, is UTC on purpose.
    if (name.empty())
        return {"UTC", "TZ", true};
    return {tz, "TZ", IsZoneFile(ZoneFilePath(name)) || StartsAsPosixRule(name)};
}

} // namespace platform
