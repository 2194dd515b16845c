#pragma once

#include "plist/PageBuffer.h"
#include "plist/PropertyListBinaryForm.h"
#include "plist/PropertyListValue.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>
#include <optional>
#include <string_view>

namespace plist {


class PropertyListDocument;

// One value of a read property list: a small handle that reads the value
// where the document holds it, without copying anything. Valid as long as
// its document. A default-made node stands for no value at all.
class PropertyListNode {
public:
    using Type = PropertyListType;

    PropertyListNode() = default;

    explicit operator bool() const { return _document != nullptr; }
    Type type() const;
    bool isDictionary() const { return _document && type() == Type::Dictionary; }
    bool isArray() const { return _document && type() == Type::Array; }

    // The value when it is of that type, else none.
    std::optional<std::string_view> string() const;
    // An integer within the signed 64-bit range.
    std::optional<std::int64_t> integer() const;
    // Any integer from 0 to 2^64 - 1.
    std::optional<std::uint64_t> unsignedInteger() const;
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
    [[gnu::hot]] Range<EntryIterator> entries() const;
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
    static constexpr std::uint8_t UnsignedInteger = 4; // an integer above the signed 64-bit range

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

inline PropertyListNode::Range<PropertyListNode::EntryIterator> PropertyListNode::entries() const
{
    if (!isDictionary())
        return {{_document, 0, 0, 0}, {_document, 0, 0, 0}};
    if (_document->_binary) {
        const std::uint32_t end = _document->_binary->size(_index);
        return {{_document, _index, 0, end}, {_document, _index, end, end}};
    }
    const std::uint32_t end = _document->record(_index).link;
    return {{_document, _index, _index + 1, end}, {_document, _index, end, end}};
}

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

} // namespace plist
