#include "plist/PageBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace plist {

namespace {

// Up to this size a buffer lives on the ordinary heap: a small schedule's
// pass then costs no system calls.
constexpr std::size_t kHeapUpTo = 64u << 10;

// Mapped buffers are laid out in huge pages where the system has them: the
// first touch of every small page is a fault of its own, which can cost as
// much as reading a thousand bytes, while one huge page stands for 512 of
// them.
constexpr std::size_t kHugePage = 2u << 20;

// Buffers of this size and more are laid out in huge pages (a quarter of a
// huge page: the time saved outweighs the memory a pass holds for a moment).
constexpr std::size_t kHugeFrom = 256u << 10;

// Pages are faulted in at least this much at a time, ahead of use.
constexpr std::size_t kFaultBlock = kHugePage;

std::size_t PageSize()
{
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

std::size_t RoundUp(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

// Address space for size bytes (a multiple of a huge page) starting on a
// huge-page boundary, so that all of it can be laid out in huge pages.
// Nothing is committed until it is faulted in.
void* MapAligned(std::size_t size)
{
    void* mapped = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                        -1, 0);
    if (mapped == MAP_FAILED)
        return mapped;
    char* start = static_cast<char*>(mapped);
    char* aligned = reinterpret_cast<char*>(RoundUp(reinterpret_cast<std::uintptr_t>(start), kHugePage));
    if (aligned > start)
        munmap(start, static_cast<std::size_t>(aligned - start));
    if (char* end = aligned + size; end < start + size + kHugePage)
        munmap(end, static_cast<std::size_t>(start + size + kHugePage - end));
    return aligned;
}

// A small schedule's pass has a buffer or two just past the heap's share
// (its records, its keys); its pages, once faulted in, are kept from one
// pass to the next for the next buffer that needs them, since faulting in
// fresh ones every minute costs more than all else the pass does. Only
// what is kept this way stays at rest, and never more than this much of it.
constexpr std::size_t kSpareUpTo = 128u << 10;

// The one mapping kept per thread, faulted in up to `ready`; and the largest
// heap block a buffer left, so that a small schedule's pass, whose buffers
// the last pass's block holds, makes no allocation at all.
struct SparePages {
    char* data = nullptr;
    std::size_t capacity = 0;
    std::size_t ready = 0;
    char* heap = nullptr;
    std::size_t heapCapacity = 0;

    ~SparePages()
    {
        if (data)
            munmap(data, capacity);
        std::free(heap);
    }
};

SparePages& Spare()
{
    thread_local SparePages spare;
    return spare;
}

} // namespace

[[gnu::hot]] PageBuffer::~PageBuffer() { release(); }

[[gnu::hot]] PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : _data(std::exchange(other._data, nullptr))
    , _size(std::exchange(other._size, 0))
    , _capacity(std::exchange(other._capacity, 0))
    , _ready(std::exchange(other._ready, 0))
    , _mapped(std::exchange(other._mapped, false))
    , _huge(std::exchange(other._huge, false))
{
}

[[gnu::hot]] PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept
{
    if (this != &other) {
        release();
        _data = std::exchange(other._data, nullptr);
        _size = std::exchange(other._size, 0);
        _capacity = std::exchange(other._capacity, 0);
        _ready = std::exchange(other._ready, 0);
        _mapped = std::exchange(other._mapped, false);
        _huge = std::exchange(other._huge, false);
    }
    return *this;
}

[[gnu::hot]] void PageBuffer::release() noexcept
{
    // A buffer moved from or never grown holds nothing: a pass has many,
    // and their ends then touch neither the heap nor its code.
    if (!_data)
        return;
    SparePages& spare = Spare();
    if (_mapped && !_huge && !spare.data && _ready <= kSpareUpTo) {
        spare.data = _data;
        spare.capacity = _capacity;
        spare.ready = _ready;
    } else if (_mapped) {
        munmap(_data, _capacity);
    } else if (_capacity > spare.heapCapacity) {
        // Kept for the next buffer, in place of a smaller one, if any: in a
        // small schedule's pass that one is in use, and not freed.
        if (spare.heap)
            std::free(spare.heap);
        spare.heap = _data;
        spare.heapCapacity = _capacity;
    } else {
        std::free(_data);
    }
    _data = nullptr;
    _size = _capacity = _ready = 0;
    _mapped = _huge = false;
}

// Room for capacity bytes: on the heap while small, then in pages of its
// own; what is there moves along.
[[gnu::hot]] bool PageBuffer::allocate(std::size_t capacity)
{
    if (capacity <= kHeapUpTo && !_mapped) {
        SparePages& spare = Spare();
        if (!_data && spare.heap && capacity <= spare.heapCapacity) {
            _data = std::exchange(spare.heap, nullptr);
            _capacity = _ready = std::exchange(spare.heapCapacity, 0);
            return true;
        }
        void* grown = std::realloc(_data, capacity);
        if (!grown)
            return false;
        _data = static_cast<char*>(grown);
        _capacity = _ready = capacity;
        return true;
    }
    capacity = RoundUp(capacity, kHugePage);
    SparePages& spare = Spare();
    std::size_t spareReady = 0;
    void* mapped;
    if (!_mapped && spare.data && capacity <= spare.capacity) {
        // The pages a former buffer left, faulted in already.
        mapped = std::exchange(spare.data, nullptr);
        capacity = spare.capacity;
        spareReady = spare.ready;
    } else {
        mapped = _mapped ? mremap(_data, _capacity, capacity, MREMAP_MAYMOVE) : MapAligned(capacity);
    }
    if (mapped == MAP_FAILED)
        return false;
    if (_huge)
        (void)madvise(mapped, capacity, MADV_HUGEPAGE);
    if (!_mapped) {
        char* pages = static_cast<char*>(mapped);
        _ready = spareReady;
        if (_size > 0) {
            const std::size_t ready = RoundUp(_size, PageSize());
            if (ready > _ready) {
                (void)madvise(pages + _ready, ready - _ready, MADV_POPULATE_WRITE);
                _ready = ready;
            }
            std::copy(_data, _data + _size, pages);
        }
        std::free(_data);
        _mapped = true;
    }
    _data = static_cast<char*>(mapped);
    _capacity = capacity;
    return true;
}

[[gnu::hot]] bool PageBuffer::prepare(std::size_t size)
{
    // Doubling keeps growth amortised; moving a mapping moves page tables,
    // not bytes.
    if (size > _capacity && !allocate(std::max(size, 2 * _capacity)))
        return false;
    if (_mapped && size > _ready) {
        // The first request is taken as it is (often a file of known size); a
        // buffer that keeps growing is faulted in ahead, by as much as it
        // holds up to a huge page at a time. A small
        // buffer stays in small pages, so that it costs no more than it
        // holds; from kHugeFrom on, all of it goes into huge pages. A kernel
        // without the calls leaves pages to be faulted in on first touch.
        const std::size_t ahead = std::max(size, std::min(2 * _ready, _ready + kFaultBlock));
        if (!_huge && ahead >= kHugeFrom) {
            _huge = true;
            (void)madvise(_data, _capacity, MADV_HUGEPAGE);
        }
        const std::size_t ready = std::min(_capacity, RoundUp(ahead, _huge ? kHugePage : PageSize()));
        (void)madvise(_data + _ready, ready - _ready, MADV_POPULATE_WRITE);
        _ready = ready;
    }
    return true;
}

} // namespace plist
