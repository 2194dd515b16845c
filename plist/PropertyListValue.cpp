/*
 * Keeps a dictionary's entries in a vector in insertion order and, once there are enough of them,
 * a hash table of their positions beside it. Lookups and set() go through position(), which scans
 * or probes depending on whether the table exists. Each entry must be in the table whenever there
 * is one.
 */
#include "plist/PropertyListValue.h"

#include <functional>

namespace plist {

namespace {

// Dictionaries up to this size are searched in order; past it they keep an index.
constexpr std::size_t kIndexFrom = 8;

std::size_t KeyHash(std::string_view key) { return std::hash<std::string_view>{}(key); }

} // namespace

Dictionary::Dictionary(const Dictionary& other) : _entries(other._entries)
{
    // The table holds positions, not pointers, so a plain copy fits the copied entries.
    if (other._index)
        _index = std::make_unique<std::vector<std::uint32_t>>(*other._index);
}

Dictionary::Dictionary(Dictionary&& other) noexcept = default;
Dictionary& Dictionary::operator=(Dictionary&& other) noexcept = default;
Dictionary::~Dictionary() = default;

Dictionary& Dictionary::operator=(const Dictionary& other)
{
    // The copy is complete before anything is replaced, so running out of memory leaves this
    // dictionary as it was.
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
    // The mask needs a power-of-two size, and the probe ends only because the table keeps free
    // slots.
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
    // Keys are not compared, so the entry's key must not be in the table yet.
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
    // For 8 keys 16 slots suffice; 9 keys need 32.
    if (count >= kIndexFrom && (!_index || _index->size() < 2 * count)) {
        std::size_t capacity = 16;
        while (capacity < 2 * count)
            capacity *= 2;
        rebuildIndex(capacity);
    }
}

// The answered reference holds only until a new key is added, which may move the entries.
Value& Dictionary::set(std::string key, Value value)
{
    if (const std::size_t at = position(key); at != npos)
        return _entries[at].second = std::move(value);
    _entries.emplace_back(std::move(key), std::move(value));
    if (_index || _entries.size() >= kIndexFrom) {
        const std::size_t capacity = _index ? _index->size() : 0;
        // The entry is already appended, so a rebuild includes it. The eighth key makes a table of
        // 32 slots; the 17th, as 34 > 32, one of 128.
        if (2 * _entries.size() > capacity)
            rebuildIndex(capacity == 0 ? 32 : 4 * capacity);
        else
            index(_entries.size() - 1);
    }
    return _entries.back().second;
}

bool Dictionary::operator==(const Dictionary& other) const { return _entries == other._entries; }

bool Value::operator==(const Value& other) const { return _storage == other._storage; }

} // namespace plist
