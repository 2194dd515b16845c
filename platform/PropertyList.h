#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

class Value;

using Array = std::vector<Value>;

// Keys in file order; a key given twice keeps its last value at the place of
// its first appearance.
class Dictionary {
public:
    using Entry = std::pair<std::string, Value>;

    const Value* find(std::string_view key) const;
    std::size_t size() const { return _entries.size(); }
    bool empty() const { return _entries.empty(); }
    auto begin() const { return _entries.begin(); }
    auto end() const { return _entries.end(); }

    // Sets key to value, replacing an earlier value of the same key.
    void set(std::string key, Value value);

private:
    std::vector<Entry> _entries;
};

struct Date {
    double secondsSince2001 = 0; // seconds since 2001-01-01 00:00:00 UTC
    bool operator==(const Date&) const = default;
};

using Data = std::vector<std::uint8_t>;

// One property-list value: dictionary, array, string, integer, real, boolean, date or data.
class Value {
public:
    using Storage = std::variant<std::string, std::int64_t, double, bool, Date, Data, Array, Dictionary>;

    Value(Storage storage) : _storage(std::move(storage)) {}
    Value(const char* text) : _storage(std::string(text)) {}

    const std::string* string() const { return std::get_if<std::string>(&_storage); }
    const std::int64_t* integer() const { return std::get_if<std::int64_t>(&_storage); }
    const double* real() const { return std::get_if<double>(&_storage); }
    const bool* boolean() const { return std::get_if<bool>(&_storage); }
    const Date* date() const { return std::get_if<Date>(&_storage); }
    const Data* data() const { return std::get_if<Data>(&_storage); }
    const Array* array() const { return std::get_if<Array>(&_storage); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&_storage); }

    const Storage& storage() const { return _storage; }

private:
    Storage _storage;
};

// Limits that keep a hostile file from costing more than a bounded amount of
// time and memory. A file beyond any of them reads as none.
struct PropertyListLimits {
    std::size_t maxFileBytes = 256u << 20;  // larger files are not read at all
    std::size_t maxDepth = 256;             // containers inside containers
    std::size_t maxNodes = 16u << 20;       // values made, counting every use of a shared one
};

// Reads a property list in XML or binary form. None for a missing,
// unreadable, malformed, over-limit or non-dictionary file.
std::optional<Dictionary> ReadPropertyListFile(const std::string& path, const PropertyListLimits& limits = {});

// The same from bytes in memory (XML, or binary starting with "bplist00").
std::optional<Value> ParsePropertyList(std::string_view bytes, const PropertyListLimits& limits = {});

// The two readers on their own; each answers none for input of the other form.
std::optional<Value> ParseXmlPropertyList(std::string_view bytes, const PropertyListLimits& limits = {});
std::optional<Value> ParseBinaryPropertyList(std::string_view bytes, const PropertyListLimits& limits = {});

} // namespace platform
