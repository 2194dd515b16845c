/*
 * Answers each question put to a node from one of two stores: the checked binary form when the
 * document holds one, otherwise the records that follow the bytes. A node is just a document
 * pointer and an index, so nothing is decoded until it is asked for. Trees also cross over in both
 * directions: a node and what lies under it become a Value, and a Value is copied through the
 * writer into records and made text. That copy goes depth first, since a container's contents must
 * directly follow its record.
 */
#include "plist/PropertyListDocument.h"
#include "plist/PropertyListDocumentWriter.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace plist {

namespace {

using Type = PropertyListNode::Type;

bool IsContainer(Type type) { return type == Type::Dictionary || type == Type::Array; }

// Key equality with the cheap differences first: keys looked up are short.
bool SameText(std::string_view a, std::string_view b)
{
    // The empty test comes before a[0], which an empty view doesn't have; two empty texts are
    // equal.
    return a.size() == b.size() && (a.empty() || (a[0] == b[0] && std::memcmp(a.data(), b.data(), a.size()) == 0));
}

} // namespace

// --- nodes -----------------------------------------------------------------
//
// Each answer comes from the records, or from the binary form's bytes.

std::optional<std::int64_t> PropertyListNode::integer() const
{
    // The document is tested first because type() reads through it, and the type before the value
    // because a record keeps its values in a union.
    if (!_document || type() != Type::Integer)
        return std::nullopt;
    if (_document->_binary)
        return _document->_binary->isUnsigned(_index) ? std::nullopt
                                                      : std::optional(_document->_binary->integer(_index));
    // A flagged integer's bits read as a negative signed number, so it gives no value here. 2^63
    // is stored as the bits of INT64_MIN and answered by unsignedInteger() alone.
    const PropertyListDocument::Record& record = _document->record(_index);
    return record.flags & PropertyListDocument::UnsignedInteger ? std::nullopt : std::optional(record.integer);
}

std::optional<std::uint64_t> PropertyListNode::unsignedInteger() const
{
    if (!_document || type() != Type::Integer)
        return std::nullopt;
    const bool isUnsigned = _document->_binary ? _document->_binary->isUnsigned(_index)
                                               : (_document->record(_index).flags & PropertyListDocument::UnsignedInteger);
    const std::int64_t bits = _document->_binary ? _document->_binary->integer(_index) : _document->record(_index).integer;
    // The flag tells two meanings of the same bits apart: with all 64 bits set, an unflagged
    // integer is -1 and gives none, a flagged one is 2^64 - 1.
    if (!isUnsigned && bits < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(bits);
}

std::optional<double> PropertyListNode::real() const
{
    if (!_document || type() != Type::Real)
        return std::nullopt;
    return _document->_binary ? _document->_binary->real(_index) : _document->record(_index).real;
}

std::optional<bool> PropertyListNode::boolean() const
{
    if (!_document || type() != Type::Boolean)
        return std::nullopt;
    return _document->_binary ? _document->_binary->boolean(_index) : _document->record(_index).boolean;
}

std::optional<Date> PropertyListNode::date() const
{
    if (!_document || type() != Type::Date)
        return std::nullopt;
    // A date is kept as a real in both stores; only the type differs.
    return Date{_document->_binary ? _document->_binary->real(_index) : _document->record(_index).real};
}

std::optional<std::string_view> PropertyListNode::data() const
{
    if (!_document || type() != Type::Data)
        return std::nullopt;
    return _document->_binary ? _document->_binary->text(_index) : _document->text(_document->record(_index));
}

std::size_t PropertyListNode::count() const
{
    if (!_document)
        return 0;
    const Type found = type();
    // A binary dictionary's size() includes repeated keys, so count() is asked instead: keys a, b,
    // a have size 3 and count 2. Arrays have nothing to leave out.
    if (_document->_binary)
        return found == Type::Dictionary ? _document->_binary->count(_index)
            : found == Type::Array       ? _document->_binary->size(_index)
                                         : 0;
    return IsContainer(found) ? _document->record(_index).count : 0;
}

[[gnu::hot]] PropertyListNode PropertyListNode::find(std::string_view key) const
{
    if (!isDictionary())
        return {};
    if (const PropertyListBinaryForm* binary = _document->_binary.get()) {
        // From the last entry back: a key given again counts with its last value.
        for (std::uint32_t at = binary->size(_index); at-- > 0;)
            if (SameText(binary->text(binary->key(_index, at)), key))
                return PropertyListNode(_document, binary->value(_index, at));
        return {};
    }
    const std::uint32_t end = _document->record(_index).link;
    // Here at names a key and at + 1 its value, so after(at + 1) is the next key. With a key at 1
    // and a two-item array at 2, the items are 3 and 4 and the next key is 5. The key's link can't
    // be used to step, as it may lead to a later entry's value.
    for (std::uint32_t at = _index + 1; at < end; at = _document->after(at + 1)) {
        const PropertyListDocument::Record& candidate = _document->record(at);
        // Keys given again are passed over because the first one's link already leads to the last
        // value.
        if (!(candidate.flags & PropertyListDocument::GivenAgain) && SameText(_document->text(candidate), key))
            return PropertyListNode(_document, candidate.link);
    }
    return {};
}

PropertyListNode::Range<PropertyListNode::ItemIterator> PropertyListNode::items() const
{
    if (!isArray())
        return {{_document, 0, 0}, {_document, 0, 0}};
    // Positions in a binary array are item numbers from 0; below, they are record indexes from
    // just past the array to its link. ItemIterator steps each kind in its own way.
    if (_document->_binary)
        return {{_document, _index, 0}, {_document, _index, _document->_binary->size(_index)}};
    return {{_document, _index, _index + 1}, {_document, _index, _document->record(_index).link}};
}

// --- documents ---------------------------------------------------------------

[[gnu::hot]] PropertyListDocument::PropertyListDocument() = default;
// Nodes keep the address of their document, so those taken before a move still point at the old
// object and must be fetched again from the new one.
[[gnu::hot]] PropertyListDocument::PropertyListDocument(PropertyListDocument&&) noexcept = default;
PropertyListDocument& PropertyListDocument::operator=(PropertyListDocument&&) noexcept = default;
[[gnu::hot]] PropertyListDocument::~PropertyListDocument() = default;

[[gnu::hot]] PropertyListNode PropertyListDocument::root() const
{
    if (_binary)
        return PropertyListNode(this, _binary->top());
    // The root is the first record added, so index 0 names it once there are records.
    return recordCount() > 0 ? PropertyListNode(this, 0) : PropertyListNode();
}

Value PropertyListDocument::ToValue(PropertyListNode node)
{
    // The node must stand for a value, since type() reads through its document. Each level of
    // nesting takes one more level of recursion.
    switch (node.type()) {
    case Type::Dictionary: {
        Dictionary entries;
        entries.reserve(node.count());
        // Both count() and this walk leave out keys given again, so each key is set once, with its
        // last value.
        for (const auto& [key, value] : node.entries())
            entries.set(std::string(key), ToValue(value));
        return entries;
    }
    case Type::Array: {
        Array items;
        items.reserve(node.count());
        for (const PropertyListNode item : node.items())
            items.push_back(ToValue(item));
        return items;
    }
    case Type::String:
        return std::string(*node.string());
    case Type::Integer:
        // The signed reading is tried first, so only integers above INT64_MAX become unsigned
        // values. When it gives none the flag is set, and unsignedInteger() then has an answer.
        if (const std::optional<std::int64_t> number = node.integer())
            return *number;
        return *node.unsignedInteger();
    case Type::Real:
        return *node.real();
    case Type::Boolean:
        return *node.boolean();
    case Type::Date:
        return *node.date();
    case Type::Data: {
        const std::string_view bytes = *node.data();
        return Data(bytes.begin(), bytes.end());
    }
    case Type::Key:
        break;
    }
    return std::string(); // a key is never a value
}

namespace {

// Copies a tree of values into a document, texts into its made text.
class ValueCopier {
public:
    explicit ValueCopier(PropertyListDocumentWriter& writer) : _writer(writer) {}

    void copy(const Value& value)
    {
        // The overloads match the stored types exactly, so a boolean isn't taken for an integer,
        // nor a signed integer for an unsigned one.
        std::visit([this](const auto& item) { copyItem(item); }, value.storage());
    }

private:
    void text(Type type, std::string_view bytes)
    {
        // Read before appending, so that it is where these bytes start: after 10 made bytes, a
        // text of 4 gets offset 10 and the next one 14.
        const std::uint32_t offset = _writer.madeTextSize();
        check(_writer.appendMadeText(bytes)
              && _writer.addText(type, offset, static_cast<std::uint32_t>(bytes.size()), PropertyListDocument::MadeText));
    }
    void copyItem(const std::string& item) { text(Type::String, item); }
    void copyItem(const Data& item) { text(Type::Data, {reinterpret_cast<const char*>(item.data()), item.size()}); }
    void copyItem(std::int64_t item)
    {
        PropertyListDocument::Record* record = _writer.add(Type::Integer);
        check(record);
        record->integer = item;
    }
    void copyItem(std::uint64_t item)
    {
        PropertyListDocument::Record* record = _writer.add(Type::Integer);
        check(record);
        record->integer = static_cast<std::int64_t>(item);
        if (item > static_cast<std::uint64_t>(INT64_MAX))
            record->flags = PropertyListDocument::UnsignedInteger;
    }
    void copyItem(double item)
    {
        PropertyListDocument::Record* record = _writer.add(Type::Real);
        check(record);
        record->real = item;
    }
    void copyItem(bool item)
    {
        PropertyListDocument::Record* record = _writer.add(Type::Boolean);
        check(record);
        record->boolean = item;
    }
    void copyItem(const Date& item)
    {
        PropertyListDocument::Record* record = _writer.add(Type::Date);
        check(record);
        record->real = item.secondsSince2001;
    }
    void copyItem(const Array& items)
    {
        // The container is remembered by index because adding its contents may move the records.
        const std::uint32_t index = _writer.nextIndex();
        check(_writer.add(Type::Array));
        for (const Value& item : items)
            copy(item);
        _writer.close(index, static_cast<std::uint32_t>(items.size()));
    }
    void copyItem(const Dictionary& entries)
    {
        const std::uint32_t index = _writer.nextIndex();
        check(_writer.add(Type::Dictionary));
        for (const auto& [key, value] : entries) {
            // The key's link is set to the next index, so its value must be added right after it.
            // For one entry a = 1 in a root dictionary, the dictionary is 0, the key 1 with link
            // 2, the value 2, and close() sets the dictionary's link to 3.
            text(Type::Key, key);
            copy(value);
        }
        // Passing false skips the search for repeated keys, which relies on a Dictionary holding
        // each key once.
        _writer.close(index, static_cast<std::uint32_t>(entries.size()), false);
    }

    static void check(const void* added) { check(added != nullptr); }
    static void check(bool added)
    {
        // Thrown out of the document's constructor, so a partly copied document never reaches the
        // caller.
        if (!added)
            throw std::bad_alloc();
    }

    PropertyListDocumentWriter& _writer;
};

} // namespace

PropertyListDocument::PropertyListDocument(const Value& root)
{
    // The writer counts on from the records already there, none in a new document, so the root
    // value becomes record 0, where root() looks for it.
    PropertyListDocumentWriter writer(*this);
    ValueCopier(writer).copy(root);
}

PropertyListDocument::PropertyListDocument(const Dictionary& root)
{
    PropertyListDocumentWriter writer(*this);
    ValueCopier(writer).copy(Value(root));
}

} // namespace plist
