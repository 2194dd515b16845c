#pragma once

#include "platform/PageBuffer.h"
#include "platform/PropertyListValue.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>
#include <optional>
#include <string_view>

namespace platform {

// Limits that keep a hostile file from costing more than a bounded amount of
// time and memory. A file beyond any of them reads as none. The defaults
// admit a schedule of well over 100,000 jobs (each some 10 values and keys,
// some 200 bytes of XML) and hold any input to about 100 MB while it is read.
struct PropertyListLimits {
    std::size_t maxFileBytes = 32u << 20; // larger files are not read at all
    // Containers inside containers; keep it in the hundreds, as the binary
    // reader and the conversion to values descend recursively.
    std::size_t maxDepth = 256;
    // Values and dictionary keys made, counting every use of a shared one.
    std::size_t maxNodes = 2'000'000;
    // Bytes of strings, keys and data made, counting every use of a shared one.
    std::size_t maxTextBytes = 32u << 20;
};

class PropertyListDocument;
class PropertyListBinaryForm;

// One value of a read property list: a small handle that reads the value
// where the document holds it, without copying anything. Valid as long as
// its document. A default-made node stands for no value at all.
class PropertyListNode {
public:
    enum class Type : std::uint8_t { Dictionary, Array, String, Integer, Real, Boolean, Date, Data, Key };

    PropertyListNode() = default;

    explicit operator bool() const { return _document != nullptr; }
    Type type() const;
    bool isDictionary() const { return _document && type() == Type::Dictionary; }
    bool isArray() const { return _document && type() == Type::Array; }

    // The value when it is of that type, else none.
    std::optional<std::string_view> string() const;
    std::optional<std::int64_t> integer() const;
    std::optional<double> real() const;
    std::optional<bool> boolean() const;
    std::optional<Date> date() const; // seconds since 2001-01-01 00:00:00 UTC
    std::optional<std::string_view> data() const;

    // Items of an array or entries of a dictionary; 0 for any other value.
    std::size_t count() const;

    // A dictionary's value for key, or no value. A key given twice in the
    // file counts once, with its last value, at the place of its first.
    PropertyListNode find(std::string_view key) const;

    class EntryIterator;
    class ItemIterator;
    template <typename Iterator>
    struct Range {
        Iterator first, last;
        Iterator begin() const { return first; }
        Iterator end() const { return last; }
    };
    // A dictionary's entries in file order (nothing for other values).
    Range<EntryIterator> entries() const;
    // An array's items in order (nothing for other values).
    Range<ItemIterator> items() const;

private:
    friend class PropertyListDocument;
    friend class PropertyListDocumentWriter;
    PropertyListNode(const PropertyListDocument* document, std::uint32_t index) : _document(document), _index(index) {}

    const PropertyListDocument* _document = nullptr;
    std::uint32_t _index = 0;
};

// One entry of a dictionary.
struct PropertyListEntry {
    std::string_view key;
    PropertyListNode value;
};

// A property list as read: the file's bytes and, for the XML form, one small
// record per value and key in file order beside them, a container's contents
// following it; the binary form is read where it lies. Reading a schedule
// this way costs a fraction of building a value tree, and every byte of it
// goes back to the system when the document goes.
class PropertyListDocument {
public:
    PropertyListDocument();
    // The same values as a document of their own (copied), so that whatever
    // reads documents also reads a tree made in memory.
    PropertyListDocument(const Value& root);
    PropertyListDocument(const Dictionary& root);
    PropertyListDocument(PropertyListDocument&&) noexcept;
    PropertyListDocument& operator=(PropertyListDocument&&) noexcept;
    ~PropertyListDocument();

    // The root value; no value for an empty document.
    PropertyListNode root() const;

    // The whole tree of values under node (a copy).
    static Value ToValue(PropertyListNode node);

    // Where a text lies: in the bytes, or in the made text with MadeText.
    struct TextSpan {
        std::uint32_t offset;
        std::uint32_t length;
    };

    // One record per value and key. Kept public for the readers, which fill it.
    struct Record {
        PropertyListNode::Type type;
        std::uint8_t flags;
        std::uint16_t unused;
        // Containers: the index just past their contents. Keys: the index of
        // their value (the value right after them, or a later one's when the
        // key is given again).
        std::uint32_t link;
        union {
            TextSpan text;
            std::uint32_t count; // containers: items, or entries not given again
            std::int64_t integer;
            double real;
            bool boolean;
        };
    };
    static constexpr std::uint8_t MadeText = 1; // the text lies in _text, not in _bytes
    static constexpr std::uint8_t GivenAgain = 2; // a key given again: its entry does not count

private:
    friend class PropertyListNode;
    friend class PropertyListNode::EntryIterator;
    friend class PropertyListNode::ItemIterator;
    friend class PropertyListDocumentWriter;

    const Record& record(std::uint32_t index) const
    {
        return reinterpret_cast<const Record*>(_bytes.data() + _recordsAt)[index];
    }
    std::uint32_t recordCount() const
    {
        return _bytes.size() > _recordsAt ? static_cast<std::uint32_t>((_bytes.size() - _recordsAt) / sizeof(Record)) : 0;
    }
    std::string_view text(const Record& record) const
    {
        const char* base = record.flags & MadeText ? _text.data() : _bytes.data();
        return {base + record.text.offset, record.text.length};
    }
    // The index just past a value and its contents.
    std::uint32_t after(std::uint32_t index) const
    {
        const Record& at = record(index);
        return at.type == PropertyListNode::Type::Dictionary || at.type == PropertyListNode::Type::Array ? at.link
                                                                                                          : index + 1;
    }

    // Walking a container's contents: position is a record index, or an
    // entry's or item's number in a binary container.
    PropertyListEntry entry(std::uint32_t container, std::uint32_t position) const;
    bool counts(std::uint32_t container, std::uint32_t position) const;
    std::uint32_t nextEntry(std::uint32_t /*container*/, std::uint32_t position) const
    {
        return _binary ? position + 1 : after(position + 1);
    }
    PropertyListNode item(std::uint32_t container, std::uint32_t position) const;
    std::uint32_t nextItem(std::uint32_t position) const { return _binary ? position + 1 : after(position); }

    // What was read, XML texts decoded in place, then (from _recordsAt on)
    // Record after Record: one block of pages for the whole document.
    PageBuffer _bytes;
    std::size_t _recordsAt = 0;
    PageBuffer _text; // texts made while copying values in
    std::unique_ptr<PropertyListBinaryForm> _binary; // the binary form, read in place
};

// A binary property list read in place: "bplist00", the objects, a table of
// their offsets and a trailer. The whole file is checked once; what the
// check learns of each object (where its content lies, its count) is kept in
// a table of eight bytes an object, and every value is then read from the
// file's bytes when it is asked for.
class PropertyListBinaryForm {
public:
    using Type = PropertyListNode::Type;

    // Reads the binary property list in the first size bytes of buffer,
    // which it keeps its table and made texts behind. None when it is not
    // one within the limits.
    static std::unique_ptr<PropertyListBinaryForm> Read(PageBuffer& buffer, std::size_t size,
                                                        const PropertyListLimits& limits);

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
    std::int64_t integer(std::uint32_t reference) const;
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

// --- the lookups used for every job of a pass, kept inline ------------------

inline PropertyListNode::Type PropertyListNode::type() const
{
    return _document->_binary ? _document->_binary->type(_index) : _document->record(_index).type;
}

inline std::optional<std::string_view> PropertyListNode::string() const
{
    if (!_document || type() != Type::String)
        return std::nullopt;
    return _document->_binary ? _document->_binary->text(_index) : _document->text(_document->record(_index));
}

inline PropertyListEntry PropertyListDocument::entry(std::uint32_t container, std::uint32_t position) const
{
    if (_binary)
        return {_binary->text(_binary->key(container, position)),
                PropertyListNode(this, _binary->countedValue(container, position))};
    const Record& key = record(position);
    return {text(key), PropertyListNode(this, key.link)};
}

inline bool PropertyListDocument::counts(std::uint32_t container, std::uint32_t position) const
{
    return _binary ? _binary->counts(container, position) : !(record(position).flags & GivenAgain);
}

inline PropertyListNode PropertyListDocument::item(std::uint32_t container, std::uint32_t position) const
{
    return PropertyListNode(this, _binary ? _binary->item(container, position) : position);
}

// Walks a dictionary's entries, passing over keys given again later.
class PropertyListNode::EntryIterator {
public:
    EntryIterator(const PropertyListDocument* document, std::uint32_t container, std::uint32_t at, std::uint32_t end)
        : _document(document)
        , _container(container)
        , _at(at)
        , _end(end)
    {
        settle();
    }
    PropertyListEntry operator*() const { return _document->entry(_container, _at); }
    EntryIterator& operator++()
    {
        _at = _document->nextEntry(_container, _at);
        settle();
        return *this;
    }
    bool operator==(const EntryIterator& other) const { return _at == other._at; }

private:
    void settle()
    {
        while (_at < _end && !_document->counts(_container, _at))
            _at = _document->nextEntry(_container, _at);
    }

    const PropertyListDocument* _document;
    std::uint32_t _container;
    std::uint32_t _at;
    std::uint32_t _end;
};

class PropertyListNode::ItemIterator {
public:
    ItemIterator(const PropertyListDocument* document, std::uint32_t container, std::uint32_t at)
        : _document(document)
        , _container(container)
        , _at(at)
    {
    }
    PropertyListNode operator*() const { return _document->item(_container, _at); }
    ItemIterator& operator++()
    {
        _at = _document->nextItem(_at);
        return *this;
    }
    bool operator==(const ItemIterator& other) const { return _at == other._at; }

private:
    const PropertyListDocument* _document;
    std::uint32_t _container;
    std::uint32_t _at;
};

} // namespace platform
