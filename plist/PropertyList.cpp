#include "plist/PropertyList.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plist {

namespace {

constexpr std::string_view kBinaryMagic = "bplist00";

bool IsBinary(const PageBuffer& bytes)
{
    return std::string_view(bytes.data(), bytes.size()).substr(0, kBinaryMagic.size()) == kBinaryMagic;
}

// Closes the descriptor when the read is done, whichever way it ends.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : _fd(fd) {}
    ~FileDescriptor()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return _fd; }

private:
    int _fd;
};

[[gnu::cold]] ReadError SystemError(int code) { return ReadError(std::strerror(code), code); }

[[gnu::cold]] ReadError OutOfMemory() { return SystemError(ENOMEM); }

[[gnu::cold]] ReadError Refused(const char* cause) { return ReadError(cause); }

// The whole content of a regular file of at most maxBytes, or why not; the
// file's state as it was opened goes to `opened`.
[[gnu::hot]] ReadResult<PageBuffer> ReadSmallFile(const std::string& path, std::size_t maxBytes,
                                     std::optional<ReadError::File>& opened)
{
    // Non-blocking, so that a FIFO at the path cannot hold the pass; it is
    // turned away below as it is not a regular file.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0)
        return SystemError(errno);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        return SystemError(errno);
    opened = ReadError::File{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                             static_cast<std::int64_t>(status.st_size),
                             static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
    if (!S_ISREG(status.st_mode))
        return Refused("it is not a regular file");
    if (status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > maxBytes)
        return FileTooLarge(static_cast<std::uint64_t>(status.st_size), maxBytes);

    // One spare byte notices a file that grew while it was being read: such a
    // file is mid-write and reads as none until it settles.
    PageBuffer bytes;
    if (!bytes.resize(static_cast<std::size_t>(status.st_size) + 1))
        return OutOfMemory();
    // The read writes the bytes into lines a minute asleep left out of the
    // caches: asked for now, the first of them come while the call is made.
    const std::size_t fetched = std::min<std::size_t>(bytes.size(), 16u << 10);
    for (std::size_t at = 0; at < fetched; at += 64)
        __builtin_prefetch(bytes.data() + at, 1, 3);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return SystemError(errno);
        if (count == 0)
            break;
        filled += static_cast<std::size_t>(count);
        // A regular file reads short only at its end: no further call to
        // learn that.
        if (filled < bytes.size())
            break;
    }
    if (filled == bytes.size())
        return Refused("it grew while it was read");
    if (!bytes.resize(filled))
        return OutOfMemory();
    return bytes;
}

[[gnu::hot]] ReadResult<PropertyListDocument> Parse(PageBuffer bytes, const PropertyListLimits& limits)
{
    return IsBinary(bytes) ? ReadBinaryPropertyList(std::move(bytes), limits)
                           : ReadXmlPropertyList(std::move(bytes), limits);
}

// The bytes in pages of their own, which the readers decode in place.
template <typename Reader>
ReadResult<PropertyListDocument> ReadCopy(std::string_view bytes, const PropertyListLimits& limits, Reader reader)
{
    if (bytes.size() > limits.maxFileBytes)
        return FileTooLarge(bytes.size(), limits.maxFileBytes);
    PageBuffer copy;
    if (!bytes.empty() && !copy.append(bytes.data(), bytes.size()))
        return OutOfMemory();
    return reader(std::move(copy), limits);
}

ReadResult<Value> ToValue(ReadResult<PropertyListDocument> document)
{
    if (!document)
        return document.error();
    try {
        return PropertyListDocument::ToValue(document->root());
    } catch (const std::exception&) {
        return OutOfMemory();
    }
}

} // namespace

[[gnu::hot]] ReadResult<PropertyListDocument> ReadPropertyListDocument(const std::string& path, const PropertyListLimits& limits)
{
    std::optional<ReadError::File> file;
    ReadResult<PropertyListDocument> document = [&]() -> ReadResult<PropertyListDocument> {
        ReadResult<PageBuffer> bytes = ReadSmallFile(path, limits.maxFileBytes, file);
        if (!bytes)
            return bytes.error();
        ReadResult<PropertyListDocument> read = Parse(std::move(*bytes), limits);
        if (read && !read->root().isDictionary())
            return Refused("its root is not a dictionary");
        return read;
    }();
    if (document)
        return document;
    ReadError error = document.error();
    error.file = file;
    return error;
}

ReadResult<PropertyListDocument> ParsePropertyListDocument(std::string_view bytes, const PropertyListLimits& limits)
{
    return ReadCopy(bytes, limits, Parse);
}

ReadResult<Value> ParsePropertyList(std::string_view bytes, const PropertyListLimits& limits)
{
    return ToValue(ParsePropertyListDocument(bytes, limits));
}

ReadResult<Value> ParseXmlPropertyList(std::string_view bytes, const PropertyListLimits& limits)
{
    return ToValue(ReadCopy(bytes, limits, ReadXmlPropertyList));
}

ReadResult<Value> ParseBinaryPropertyList(std::string_view bytes, const PropertyListLimits& limits)
{
    return ToValue(ReadCopy(bytes, limits, ReadBinaryPropertyList));
}

} // namespace plist
