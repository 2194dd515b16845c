#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// The values of a property list as a tree of their own, for callers that keep
// or build them; a schedule pass reads its file through PropertyListDocument
// instead, without making this tree.
namespace plist {

// The type of one value as a document holds it; a dictionary's key is a
// record of its own there.
enum class PropertyListType : std::uint8_t { Dictionary, Array, String, Integer, Real, Boolean, Date, Data, Key };

class Value;

using Array = std::vector<Value>;

// Keys in file order; a key given twice keeps its last value at the place of
// its first appearance.
class Dictionary {
public:
    using Entry = std::pair<std::string, Value>;
    using const_iterator = std::vector<Entry>::const_iterator;

    // Value is incomplete here, so whatever touches the entries is defined
    // further down or in the source file.
    Dictionary() = default;
    Dictionary(const Dictionary& other);
    Dictionary& operator=(const Dictionary& other);
    Dictionary(Dictionary&& other) noexcept;
    Dictionary& operator=(Dictionary&& other) noexcept;
    ~Dictionary();

    const Value* find(std::string_view key) const;
    std::size_t size() const;
    bool empty() const;
    const_iterator begin() const;
    const_iterator end() const;

    // Sets key to value, replacing an earlier value of the same key, and
    // answers the value as stored. Amortised O(1), also on dictionaries of
    // many thousand keys.
    Value& set(std::string key, Value value);

    // Makes room for count keys, so that filling a large dictionary does not
    // grow it step by step.
    void reserve(std::size_t count);

    // Same keys in the same order with equal values.
    bool operator==(const Dictionary& other) const;

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    std::size_t position(std::string_view key) const;
    void index(std::size_t position);
    void rebuildIndex(std::size_t capacity);

    std::vector<Entry> _entries;
    // Open-addressed table of entry positions plus one (zero marks a free
    // slot), made once the dictionary holds more than a handful of keys; at
    // most half full, so lookups stay O(1). Behind a pointer, so that a small
    // dictionary, and with it every value, stays small.
    std::unique_ptr<std::vector<std::uint32_t>> _index;
};

struct Date {
    double secondsSince2001 = 0; // seconds since 2001-01-01 00:00:00 UTC
    bool operator==(const Date&) const = default;
};

using Data = std::vector<std::uint8_t>;

// One property-list value: dictionary, array, string, integer, real, boolean, date or data.
// Integers run from -2^63 to 2^64 - 1: those within the signed 64-bit range
// are held as std::int64_t, only those above it as std::uint64_t, so that one
// number has one form.
class Value {
public:
    using Storage = std::variant<std::string, std::int64_t, double, bool, Date, Data, Array, Dictionary, std::uint64_t>;

    Value(Storage storage) : _storage(std::move(storage)) {}
    Value(const char* text) : _storage(std::string(text)) {}
    Value(std::uint64_t number)
    {
        if (number <= static_cast<std::uint64_t>(INT64_MAX))
            _storage = static_cast<std::int64_t>(number);
        else
            _storage = number;
    }
    // Any one of the stored types: Value(std::int64_t{1}), Value(Array{...}), Value(true).
    template <typename Item>
        requires(!std::is_same_v<std::remove_cvref_t<Item>, Value> && !std::is_same_v<std::remove_cvref_t<Item>, std::uint64_t>
                 && std::is_constructible_v<Storage, Item &&>)
    Value(Item&& item)
        : _storage(std::forward<Item>(item))
    {
    }

    const std::string* string() const { return std::get_if<std::string>(&_storage); }
    // An integer within the signed 64-bit range.
    const std::int64_t* integer() const { return std::get_if<std::int64_t>(&_storage); }
    const double* real() const { return std::get_if<double>(&_storage); }
    const bool* boolean() const { return std::get_if<bool>(&_storage); }
    const Date* date() const { return std::get_if<Date>(&_storage); }
    const Data* data() const { return std::get_if<Data>(&_storage); }
    const Array* array() const { return std::get_if<Array>(&_storage); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&_storage); }

    const Storage& storage() const { return _storage; }

    // Same type and equal content (reals compare as doubles, so NaN differs from itself).
    bool operator==(const Value& other) const;

private:
    Storage _storage;
};

inline std::size_t Dictionary::size() const { return _entries.size(); }
inline bool Dictionary::empty() const { return _entries.empty(); }
inline Dictionary::const_iterator Dictionary::begin() const { return _entries.begin(); }
inline Dictionary::const_iterator Dictionary::end() const { return _entries.end(); }

} // namespace plist
