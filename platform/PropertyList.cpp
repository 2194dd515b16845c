/*
 * Turns property-list bytes, from a file or from memory, into a document or a tree of values.
 * Input over maxFileBytes is turned away before it is loaded or copied; the rest goes into a
 * PageBuffer that is moved into the binary or the XML reader. Functions that answer values run the
 * finished document through ToValue. A failure at one step travels on as an empty optional, so the
 * caller learns that it failed but not why. Only the functions that take a path insist on a
 * dictionary at the root.
 */
#include "platform/PropertyList.h"

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::string_view kBinaryMagic = "bplist00";

bool IsBinary(const PageBuffer& bytes)
{
    // substr stops at the end of the input, so fewer than eight bytes, or none, simply compare
    // unequal and go to the XML reader.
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
    // A copy would close the same descriptor a second time.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return _fd; }

private:
    int _fd;
};

// The whole content of a regular file of at most maxBytes, or none.
std::optional<PageBuffer> ReadSmallFile(const std::string& path, std::size_t maxBytes)
{
    // Non-blocking, so that a FIFO at the path cannot hold the pass; it is
    // turned away below as it is not a regular file.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0)
        return std::nullopt;
    struct stat status {};
    // The open descriptor is examined, not the path, so the file that is checked is also the one
    // that is read, even if the path is replaced meanwhile.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0
        || static_cast<std::uint64_t>(status.st_size) > maxBytes)
        return std::nullopt;

    // One spare byte notices a file that grew while it was being read: such a
    // file is mid-write and reads as none until it settles.
    PageBuffer bytes;
    if (!bytes.resize(static_cast<std::size_t>(status.st_size) + 1))
        return std::nullopt;
    std::size_t filled = 0;
    // A read may deliver less than was asked for, so the loop goes on until the end of the file or
    // a full buffer.
    while (filled < bytes.size()) {
        const ssize_t count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    // A file of 100 bytes gets a buffer of 101: filled stops at 100 if it kept its size, and the
    // resize drops the spare byte. Reaching 101 means it grew.
    if (filled == bytes.size() || !bytes.resize(filled))
        return std::nullopt;
    return bytes;
}

std::optional<PropertyListDocument> Parse(PageBuffer bytes, const PropertyListLimits& limits)
{
    return IsBinary(bytes) ? ReadBinaryPropertyList(std::move(bytes), limits)
                           : ReadXmlPropertyList(std::move(bytes), limits);
}

std::optional<PageBuffer> Copy(std::string_view bytes)
{
    PageBuffer copy;
    if (!copy.append(bytes.data(), bytes.size()))
        return std::nullopt;
    return copy;
}

std::optional<Value> ToValue(const std::optional<PropertyListDocument>& document)
{
    if (!document)
        return std::nullopt;
    // Building the tree allocates and can throw; callers are promised none instead of an
    // exception.
    try {
        return PropertyListDocument::ToValue(document->root());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<PropertyListDocument> ReadPropertyListDocument(const std::string& path, const PropertyListLimits& limits)
{
    std::optional<PageBuffer> bytes = ReadSmallFile(path, limits.maxFileBytes);
    if (!bytes)
        return std::nullopt;
    std::optional<PropertyListDocument> document = Parse(std::move(*bytes), limits);
    if (!document || !document->root().isDictionary())
        return std::nullopt;
    return document;
}

std::optional<Dictionary> ReadPropertyListFile(const std::string& path, const PropertyListLimits& limits)
{
    std::optional<Value> root = ToValue(ReadPropertyListDocument(path, limits));
    if (!root)
        return std::nullopt;
    // The get cannot miss: ReadPropertyListDocument lets only a dictionary root through, and
    // ToValue makes a Dictionary of it.
    return std::move(std::get<Dictionary>(root->storage()));
}

std::optional<PropertyListDocument> ParsePropertyListDocument(std::string_view bytes, const PropertyListLimits& limits)
{
    if (bytes.size() > limits.maxFileBytes)
        return std::nullopt;
    // The reader takes over its buffer and the document's texts may refer to it, so the caller's
    // bytes are copied and need not outlive this call.
    std::optional<PageBuffer> copy = Copy(bytes);
    return copy ? Parse(std::move(*copy), limits) : std::nullopt;
}

std::optional<Value> ParsePropertyList(std::string_view bytes, const PropertyListLimits& limits)
{
    return ToValue(ParsePropertyListDocument(bytes, limits));
}

std::optional<Value> ParseXmlPropertyList(std::string_view bytes, const PropertyListLimits& limits)
{
    if (bytes.size() > limits.maxFileBytes)
        return std::nullopt;
    std::optional<PageBuffer> copy = Copy(bytes);
    // IsBinary is not asked here, so binary input reaches the XML reader and fails there.
    return ToValue(copy ? ReadXmlPropertyList(std::move(*copy), limits) : std::nullopt);
}

std::optional<Value> ParseBinaryPropertyList(std::string_view bytes, const PropertyListLimits& limits)
{
    if (bytes.size() > limits.maxFileBytes)
        return std::nullopt;
    std::optional<PageBuffer> copy = Copy(bytes);
    return ToValue(copy ? ReadBinaryPropertyList(std::move(*copy), limits) : std::nullopt);
}

} // namespace platform
