#include "platform/PropertyList.h"
#include "platform/PropertyListXml.h"

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Dictionaries up to this size are searched in order; past it they keep an index.
constexpr std::size_t kIndexFrom = 8;

std::size_t KeyHash(std::string_view key) { return std::hash<std::string_view>{}(key); }

constexpr std::string_view kBinaryMagic = "bplist00";

bool IsBinary(std::string_view bytes) { return bytes.substr(0, kBinaryMagic.size()) == kBinaryMagic; }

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

// The whole content of a regular file of at most maxBytes, or none.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxBytes)
{
    // Non-blocking, so that a FIFO at the path cannot hold the pass; it is
    // turned away below as it is not a regular file.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0)
        return std::nullopt;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0
        || static_cast<std::uint64_t>(status.st_size) > maxBytes)
        return std::nullopt;

    // One spare byte notices a file that grew while it was being read: such a
    // file is mid-write and reads as none until it settles.
    std::string bytes(static_cast<std::size_t>(status.st_size) + 1, '\0');
    std::size_t filled = 0;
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
    if (filled == bytes.size())
        return std::nullopt;
    bytes.resize(filled);
    return bytes;
}

} // namespace

Dictionary::Dictionary(const Dictionary& other) : _entries(other._entries)
{
    if (other._index)
        _index = std::make_unique<std::vector<std::uint32_t>>(*other._index);
}

Dictionary::Dictionary(Dictionary&& other) noexcept = default;
Dictionary& Dictionary::operator=(Dictionary&& other) noexcept = default;
Dictionary::~Dictionary() = default;

Dictionary& Dictionary::operator=(const Dictionary& other)
{
    if (this != &other)
        *this = Dictionary(other);
    return *this;
}

std::size_t Dictionary::position(std::string_view key) const
{
    if (!_index) {
        for (std::size_t at = 0; at < _entries.size(); ++at)
            if (_entries[at].first == key)
                return at;
        return npos;
    }
    const std::vector<std::uint32_t>& slots = *_index;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t slot = KeyHash(key) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t stored = slots[slot];
        if (stored == 0)
            return npos;
        if (_entries[stored - 1].first == key)
            return stored - 1;
    }
}

void Dictionary::index(std::size_t at)
{
    std::vector<std::uint32_t>& slots = *_index;
    const std::size_t mask = slots.size() - 1;
    std::size_t slot = KeyHash(_entries[at].first) & mask;
    while (slots[slot] != 0)
        slot = (slot + 1) & mask;
    slots[slot] = static_cast<std::uint32_t>(at + 1);
}

void Dictionary::rebuildIndex(std::size_t capacity)
{
    if (!_index)
        _index = std::make_unique<std::vector<std::uint32_t>>();
    _index->assign(capacity, 0);
    for (std::size_t at = 0; at < _entries.size(); ++at)
        index(at);
}

const Value* Dictionary::find(std::string_view key) const
{
    const std::size_t at = position(key);
    return at == npos ? nullptr : &_entries[at].second;
}

void Dictionary::reserve(std::size_t count)
{
    _entries.reserve(count);
    if (count >= kIndexFrom && (!_index || _index->size() < 2 * count)) {
        std::size_t capacity = 16;
        while (capacity < 2 * count)
            capacity *= 2;
        rebuildIndex(capacity);
    }
}

Value& Dictionary::set(std::string key, Value value)
{
    if (const std::size_t at = position(key); at != npos)
        return _entries[at].second = std::move(value);
    _entries.emplace_back(std::move(key), std::move(value));
    if (_index || _entries.size() >= kIndexFrom) {
        const std::size_t capacity = _index ? _index->size() : 0;
        if (2 * _entries.size() > capacity)
            rebuildIndex(capacity == 0 ? 32 : 4 * capacity);
        else
            index(_entries.size() - 1);
    }
    return _entries.back().second;
}

bool Dictionary::operator==(const Dictionary& other) const { return _entries == other._entries; }

bool Value::operator==(const Value& other) const { return _storage == other._storage; }

std::optional<Value> ParsePropertyList(std::string_view bytes, const PropertyListLimits& limits)
{
    return IsBinary(bytes) ? ParseBinaryPropertyList(bytes, limits) : ParseXmlPropertyList(bytes, limits);
}

std::optional<Dictionary> ReadPropertyListFile(const std::string& path, const PropertyListLimits& limits)
{
    try {
        std::optional<std::string> bytes = ReadSmallFile(path, limits.maxFileBytes);
        if (!bytes)
            return std::nullopt;
        std::optional<Value> root
            = IsBinary(*bytes) ? ParseBinaryPropertyList(*bytes, limits) : ParseXmlPropertyListInPlace(*bytes, limits);
        if (!root || !root->dictionary())
            return std::nullopt;
        return std::move(std::get<Dictionary>(root->storage()));
    } catch (const std::exception&) {
        // Out of memory on a file within the limits: read as none, like any
        // file the helper cannot use.
        return std::nullopt;
    }
}

} // namespace platform
