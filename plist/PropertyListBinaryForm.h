#pragma once

#include "plist/PropertyListValue.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plist {

// A binary property list read in place: "bplist00", the objects, a table of
// their offsets and a trailer. The whole file is checked once; what the
// check learns of each object (where its content lies, its count) is kept in
// a table of eight bytes an object, and every value is then read from the
// file's bytes when it is asked for.
class PropertyListBinaryForm {
public:
    using Type = PropertyListType;

    std::uint32_t top() const { return _top; }

    // The values; every reference given names a checked object.
    Type type(std::uint32_t reference) const
    {
        // By the marker's high four bits: simple, integer, real, date, data,
        // ASCII and UTF-16 strings; arrays and dictionaries below.
        static constexpr Type kTypes[16] = {Type::Boolean, Type::Integer, Type::Real,       Type::Date,
                                            Type::Data,    Type::String,  Type::String,     Type::String,
                                            Type::String,  Type::String,  Type::Array,      Type::String,
                                            Type::String,  Type::Dictionary, Type::String, Type::String};
        return kTypes[_table[reference].type()];
    }
    // Strings and data.
    std::string_view text(std::uint32_t reference) const
    {
        const Entry& entry = _table[reference];
        const char* base = entry.type() == kUtf16 ? _made : reinterpret_cast<const char*>(_bytes);
        return {base + entry.start, entry.count()};
    }
    // An integer's 64 bits, and whether they hold one above the signed range.
    std::int64_t integer(std::uint32_t reference) const;
    bool isUnsigned(std::uint32_t reference) const;
    double real(std::uint32_t reference) const; // reals and dates
    bool boolean(std::uint32_t reference) const;
    // Items of an array, entries of a dictionary (every one, given again or not).
    std::uint32_t size(std::uint32_t reference) const { return _table[reference].count(); }
    std::uint32_t item(std::uint32_t array, std::uint32_t index) const { return referenceAt(array, index); }
    std::uint32_t key(std::uint32_t dictionary, std::uint32_t index) const { return referenceAt(dictionary, index); }
    std::uint32_t value(std::uint32_t dictionary, std::uint32_t index) const
    {
        return referenceAt(dictionary, size(dictionary) + index);
    }

    // A dictionary's entries that count: a key given again counts once, at
    // its first place, with the value of its last.
    std::uint32_t count(std::uint32_t dictionary) const;
    bool counts(std::uint32_t dictionary, std::uint32_t index) const
    {
        return _repeats.empty() || countsAmongRepeats(dictionary, index);
    }
    std::uint32_t countedValue(std::uint32_t dictionary, std::uint32_t index) const
    {
        return _repeats.empty() ? value(dictionary, index) : countedValueAmongRepeats(dictionary, index);
    }

    // What the check learns of one object: its type (the marker's high four
    // bits), where its content starts, and its count (items, entries, bytes)
    // or, for a number or a boolean, the marker's low four bits. A UTF-16
    // string's content is its UTF-8 text among the made texts.
    struct Entry {
        std::uint32_t start = 0; // 0 until the object is checked
        std::uint32_t typeAndCount = 0;

        unsigned type() const { return typeAndCount >> kCountBits; }
        std::uint32_t count() const { return typeAndCount & ((std::uint32_t{1} << kCountBits) - 1); }
    };
    static constexpr unsigned kCountBits = 28;

private:
    friend class BinaryChecker;

    bool countsAmongRepeats(std::uint32_t dictionary, std::uint32_t index) const;
    std::uint32_t countedValueAmongRepeats(std::uint32_t dictionary, std::uint32_t index) const;

    // The reference at index in a container's list.
    std::uint32_t referenceAt(std::uint32_t container, std::uint32_t index) const
    {
        const unsigned char* at = _bytes + _table[container].start + std::uint64_t{index} * _referenceWidth;
        switch (_referenceWidth) {
        case 1:
            return at[0];
        case 2:
            return static_cast<std::uint32_t>(at[0]) << 8 | at[1];
        default: {
            std::uint64_t value = 0;
            for (std::uint64_t i = 0; i < _referenceWidth; ++i)
                value = (value << 8) | at[i];
            return static_cast<std::uint32_t>(value); // below the object count, checked
        }
        }
    }
    static constexpr unsigned kUtf16 = 0x6;

    const unsigned char* _bytes = nullptr;
    std::uint64_t _objectsEnd = 0; // objects lie in [8, _objectsEnd)
    std::uint64_t _offsetWidth = 0;
    std::uint64_t _referenceWidth = 0;
    std::uint64_t _objectCount = 0;
    std::uint64_t _offsetTable = 0;
    std::uint32_t _top = 0;
    Entry* _table = nullptr; // one entry per object, behind the file's bytes
    char* _made = nullptr;   // UTF-16 strings made into UTF-8, behind the table
    // The dictionaries whose keys repeat: for each entry, the entry whose
    // value it takes, or Hidden when it is a key given again.
    static constexpr std::uint32_t Hidden = 0xFFFFFFFF;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> _repeats;
};

} // namespace plist
