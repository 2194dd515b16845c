#pragma once

#include "platform/PageBuffer.h"
#include "platform/PropertyListValue.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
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

// A property list as read: the file's bytes and, beside them, one small
// record per value and key in file order, a container's contents following
// it. Reading a schedule this way costs a fraction of building a value tree,
// and every byte of it goes back to the system when the document goes.
class PropertyListDocument {
public:
    PropertyListDocument() = default;
    // The same values as a document of their own (copied), so that whatever
    // reads documents also reads a tree made in memory.
    PropertyListDocument(const Value& root);
    PropertyListDocument(const Dictionary& root);
    PropertyListDocument(PropertyListDocument&&) noexcept = default;
    PropertyListDocument& operator=(PropertyListDocument&&) noexcept = default;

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
    friend class PropertyListDocumentWriter;

    const Record& record(std::uint32_t index) const { return reinterpret_cast<const Record*>(_records.data())[index]; }
    std::uint32_t recordCount() const { return static_cast<std::uint32_t>(_records.size() / sizeof(Record)); }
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

    PageBuffer _bytes;   // what was read; XML texts are decoded in place
    PageBuffer _records; // Record after Record
    PageBuffer _text;    // texts made while reading (UTF-16 strings, values copied in)
};

// Walks a dictionary's entries, passing over keys given again later.
class PropertyListNode::EntryIterator {
public:
    EntryIterator(const PropertyListDocument* document, std::uint32_t at, std::uint32_t end)
        : _document(document)
        , _at(at)
        , _end(end)
    {
        settle();
    }
    PropertyListEntry operator*() const
    {
        const PropertyListDocument::Record& key = _document->record(_at);
        return {_document->text(key), PropertyListNode(_document, key.link)};
    }
    EntryIterator& operator++()
    {
        _at = _document->after(_at + 1);
        settle();
        return *this;
    }
    bool operator==(const EntryIterator& other) const { return _at == other._at; }

private:
    void settle()
    {
        while (_at < _end && (_document->record(_at).flags & PropertyListDocument::GivenAgain))
            _at = _document->after(_at + 1);
    }

    const PropertyListDocument* _document;
    std::uint32_t _at;
    std::uint32_t _end;
};

class PropertyListNode::ItemIterator {
public:
    ItemIterator(const PropertyListDocument* document, std::uint32_t at) : _document(document), _at(at) {}
    PropertyListNode operator*() const { return PropertyListNode(_document, _at); }
    ItemIterator& operator++()
    {
        _at = _document->after(_at);
        return *this;
    }
    bool operator==(const ItemIterator& other) const { return _at == other._at; }

private:
    const PropertyListDocument* _document;
    std::uint32_t _at;
};

} // namespace platform
