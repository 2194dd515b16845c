// Journal streams: recognising standard error as one, and opening new ones
// for children with the journal's stream protocol (a header of seven lines,
// then one entry per line written), so that no library is loaded for it.
#include "platform/JournalStream.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::string_view StreamVariable = "JOURNAL_STREAM";
// Where the journal takes streams when standard error does not say.
constexpr const char* DefaultSocket = "/run/systemd/journal/stdout";

// Whether one unsigned decimal number makes up the whole text.
bool ReadDecimal(std::string_view text, std::uint64_t& value)
{
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

std::string StreamName(const struct stat& stream)
{
    return std::to_string(static_cast<std::uint64_t>(stream.st_dev)) + ":"
        + std::to_string(static_cast<std::uint64_t>(stream.st_ino));
}

// One stream under `identifier`: connected without waiting, its header
// written whole, then made blocking again, as a child expects its standard
// streams to be.
Status OpenStream(const std::string& socketPath, std::string_view identifier, LogPriority priority, int& stream)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path)
        return Status::failure("connect " + socketPath + ": the path is too long", ENAMETOOLONG);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return SystemFailure("socket", socketPath, errno);
    const auto fail = [fd, &socketPath](const char* what, int code) {
        close(fd);
        return SystemFailure(what, socketPath, code);
    };
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return fail("connect", errno); // EAGAIN: the journal's queue of new streams is full

    // The identifier, the unit (none), the priority, level prefixes off, and
    // no forwarding of our own to syslog, the kernel log or the console.
    std::string header(identifier);
    header += "\n\n";
    header += static_cast<char>('0' + static_cast<int>(priority));
    header += "\n0\n0\n0\n0\n";
    const ssize_t written = send(fd, header.data(), header.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (written < 0)
        return fail("write", errno);
    if (static_cast<std::size_t>(written) != header.size())
        return fail("write", EAGAIN);
    // The socket's only status flag is O_NONBLOCK, set above.
    if (fcntl(fd, F_SETFL, 0) != 0)
        return fail("fcntl", errno);
    stream = fd;
    return {};
}

} // namespace

bool StandardErrorIsJournal()
{
    const char* named = std::getenv(StreamVariable.data());
    if (!named)
        return false;
    const std::string_view text(named);
    const std::size_t colon = text.find(':');
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    if (colon == std::string_view::npos || !ReadDecimal(text.substr(0, colon), device)
        || !ReadDecimal(text.substr(colon + 1), inode))
        return false;
    struct stat stream;
    if (fstat(STDERR_FILENO, &stream) != 0)
        return false;
    return static_cast<std::uint64_t>(stream.st_dev) == device && static_cast<std::uint64_t>(stream.st_ino) == inode;
}

JournalStreams::~JournalStreams()
{
    close();
}

JournalStreams::JournalStreams(JournalStreams&& other) noexcept
    : _output(std::exchange(other._output, -1))
    , _error(std::exchange(other._error, -1))
    , _errorStream(std::move(other._errorStream))
{
}

JournalStreams& JournalStreams::operator=(JournalStreams&& other) noexcept
{
    if (this != &other) {
        close();
        _output = std::exchange(other._output, -1);
        _error = std::exchange(other._error, -1);
        _errorStream = std::move(other._errorStream);
    }
    return *this;
}

void JournalStreams::close()
{
    for (int* fd : {&_output, &_error}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

std::optional<Journal> Journal::OfStandardError()
{
    // A journal stream is a socket; a JOURNAL_STREAM that names a file has
    // no journal behind it to ask for more.
    struct stat stream;
    if (!StandardErrorIsJournal() || fstat(STDERR_FILENO, &stream) != 0 || !S_ISSOCK(stream.st_mode))
        return std::nullopt;
    // New streams go where standard error goes: the socket it is connected
    // to names the journal (a journal namespace's has another path).
    sockaddr_un peer{};
    socklen_t length = sizeof peer;
    if (getpeername(STDERR_FILENO, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sun_family == AF_UNIX
        && length > offsetof(sockaddr_un, sun_path) && peer.sun_path[0] == '/') {
        const std::size_t size = length - offsetof(sockaddr_un, sun_path);
        return Journal(std::string(peer.sun_path, strnlen(peer.sun_path, size)));
    }
    return Journal(DefaultSocket);
}

Status Journal::openStreams(std::string_view identifier, LogPriority outputPriority, LogPriority errorPriority,
                            JournalStreams& streams) const
{
    // The header is read line by line: an identifier must be one line.
    if (identifier.empty() || identifier.find_first_of(std::string_view("\n\0", 2)) != std::string_view::npos)
        return Status::failure("the identifier is empty or holds a line break", EINVAL);
    JournalStreams opened;
    if (Status status = OpenStream(_socket, identifier, outputPriority, opened._output); !status)
        return status;
    if (Status status = OpenStream(_socket, identifier, errorPriority, opened._error); !status)
        return status;
    struct stat error;
    if (fstat(opened._error, &error) != 0)
        return SystemFailure("fstat", _socket, errno);
    opened._errorStream = StreamName(error);
    streams = std::move(opened);
    return {};
}

} // namespace platform
