#pragma once

#include "plist/PropertyListDocument.h"
#include "plist/PropertyListKeys.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string_view>

namespace plist {

// How the readers fill a document. The XML reader (and a copy of values)
// adds a record for each value and key in file order, closing each container
// once its contents are in; records are named by index, since adding one may
// move the others. The binary reader leaves the file as it is and hands over
// what it found while checking it.
class PropertyListDocumentWriter {
public:
    using Record = PropertyListDocument::Record;
    using Type = PropertyListNode::Type;

    explicit PropertyListDocumentWriter(PropertyListDocument& document)
        : _document(document)
        , _next(document.recordCount())
    {
    }

    PageBuffer& bytes() { return _document._bytes; }
    void setBinaryForm(std::unique_ptr<PropertyListBinaryForm> form) { _document._binary = std::move(form); }

    // Starts the records after the bytes there are, with room for count of
    // them set aside at once: adding them then never moves the bytes, which
    // a reader may point into. False when out of address space.
    [[nodiscard]] bool startRecords(std::size_t count)
    {
        PageBuffer& bytes = _document._bytes;
        const std::size_t at = (bytes.size() + alignof(Record) - 1) / alignof(Record) * alignof(Record);
        if (!bytes.reserve(at + count * sizeof(Record)) || !bytes.resize(at))
            return false;
        _document._recordsAt = at;
        return true;
    }

    std::uint32_t nextIndex() const { return _next; }
    Record& at(std::uint32_t index)
    {
        return reinterpret_cast<Record*>(_document._bytes.data() + _document._recordsAt)[index];
    }
    std::string_view text(std::uint32_t index) const { return _document.text(_document.record(index)); }

    // Appends a record of type with nothing else set and answers it, valid
    // until the next one is added; null when out of memory.
    [[nodiscard]] Record* add(Type type)
    {
        char* bytes = _document._bytes.extend(sizeof(Record));
        if (!bytes)
            return nullptr;
        Record* record = new (bytes) Record{};
        record->type = type;
        ++_next;
        return record;
    }
    // A string, key or data; a key's value is the record after it.
    [[nodiscard]] bool addText(Type type, std::uint32_t offset, std::uint32_t length, std::uint8_t flags = 0)
    {
        const std::uint32_t index = nextIndex();
        Record* record = add(type);
        if (!record)
            return false;
        record->flags = flags;
        record->link = index + 1;
        record->text = {offset, length};
        return true;
    }

    // Where the next made text starts, and appending to it; a record names
    // the made text from that start with the MadeText flag.
    std::uint32_t madeTextSize() const { return static_cast<std::uint32_t>(_document._text.size()); }
    [[nodiscard]] bool appendMadeText(std::string_view text) { return _document._text.append(text.data(), text.size()); }

    // Completes the container at index, whose contents (count items, or
    // count keys with their values) are the records added since. In a
    // dictionary a key given again hands its value to the key's first place
    // and no longer counts; a reader that knows no two keys are alike spares
    // the search for them.
    void close(std::uint32_t index, std::uint32_t count, bool keysMayRepeat = true)
    {
        Record& container = at(index);
        container.link = nextIndex();
        container.count = count;
        if (container.type == Type::Dictionary && count > 1 && keysMayRepeat)
            markKeysGivenAgain(index, count);
    }

private:
    void markKeysGivenAgain(std::uint32_t dictionary, std::uint32_t count);

    PropertyListDocument& _document;
    std::uint32_t _next; // the index of the next record, kept rather than worked out for each
    RepeatedKeyFinder _repeats;
    PageBuffer _keys; // the key records of the dictionary being closed
};

} // namespace plist
