#pragma once

#include <cstddef>
#include <cstring>

namespace plist {

// A growable run of bytes in pages of its own, for the large, short-lived
// buffers of one schedule pass (a file's bytes, its parsed form). Pages are
// faulted in a block at a time rather than one by one as they are first
// touched, which costs a small fraction of as many single faults; and they go
// back to the system the moment the buffer is destroyed, so the helper holds
// nothing of a large schedule between passes.
class PageBuffer {
public:
    PageBuffer() = default;
    ~PageBuffer();
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    char* data() { return _data; }
    const char* data() const { return _data; }
    std::size_t size() const { return _size; }

    // Makes size bytes usable (new ones hold anything); false when the
    // system has no memory for them, leaving the buffer as it was.
    [[nodiscard]] bool resize(std::size_t size)
    {
        if (size > _ready && !prepare(size))
            return false;
        _size = size;
        return true;
    }

    // Sets aside room for bytes in all, so that growing up to there never
    // moves what is already there; pages are still faulted in only as the
    // buffer grows. False when out of address space.
    [[nodiscard]] bool reserve(std::size_t bytes) { return bytes <= _capacity || allocate(bytes); }

    // Adds count bytes at the end (holding anything) and answers where they
    // start; null when out of memory.
    [[nodiscard]] char* extend(std::size_t count)
    {
        const std::size_t at = _size;
        if (count > _ready - at && !prepare(at + count))
            return nullptr;
        _size = at + count;
        return _data + at;
    }

    // Appends count bytes; false when out of memory.
    [[nodiscard]] bool append(const void* bytes, std::size_t count)
    {
        char* at = extend(count);
        if (!at)
            return false;
        if (count > 0)
            std::memcpy(at, bytes, count);
        return true;
    }

private:
    bool prepare(std::size_t size);
    bool allocate(std::size_t capacity);
    void release() noexcept;

    char* _data = nullptr;
    std::size_t _size = 0;
    std::size_t _capacity = 0; // bytes allocated
    std::size_t _ready = 0;    // bytes faulted in
    bool _mapped = false;      // pages of its own rather than heap
    bool _huge = false;        // laid out in huge pages
};

} // namespace plist
