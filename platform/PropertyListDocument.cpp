/*
 * Gives access to a property list kept as one flat run of records, converts it to and from trees
 * of values, and settles dictionary keys that occur more than once. A container's record comes
 * directly before its contents, and its link is the index just past them; a key's record comes
 * directly before its value, and its link leads to the value that counts. A node is only a
 * document pointer and a record index, so it is of use only while that document lives. ValueCopier
 * fills a document through the writer, and ToValue walks the nodes the other way.
 */
#include "platform/PropertyListDocument.h"
#include "platform/PropertyListDocumentWriter.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <sys/random.h>

namespace platform {

namespace {

using Type = PropertyListNode::Type;

bool IsContainer(Type type) { return type == Type::Dictionary || type == Type::Array; }

// Dictionaries up to this many keys are checked for keys given again key by
// key; larger ones through a table.
constexpr std::uint32_t kPairwiseUpTo = 8;

// The shifts bring the high half down into the low one and the multiplications carry low bits
// upwards. Both halves must be well mixed, because the table takes the slot from the low bits and
// the tag from the high 32. Each step can be undone, so different inputs never give the same
// result.
std::uint64_t Mix(std::uint64_t value)
{
    value ^= value >> 32;
    value *= 0xD6E8FEB86659FD93u;
    value ^= value >> 32;
    value *= 0xD6E8FEB86659FD93u;
    return value ^ (value >> 32);
}

// A key's hash, eight bytes a step, from a seed that differs from one run of
// the helper to the next, so that no file can be written to make many keys
// meet in the table.
std::uint64_t KeyHash(std::string_view key)
{
    // Set once, on the first call: all hashes within a table must share one seed, or equal keys
    // would not meet.
    static const std::uint64_t seed = [] {
        std::uint64_t random = 0;
        // With GRND_NONBLOCK the call fails instead of waiting when the system has no randomness
        // ready yet; the clock then provides the seed.
        if (getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random)
            random = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        return random;
    }();
    // The length takes part because the tail is padded with zeros: without it, a key and the same
    // key with a zero byte added could hash alike.
    std::uint64_t hash = seed ^ (key.size() * 0x9E3779B97F4A7C15u);
    for (; key.size() >= 8; key.remove_prefix(8)) {
        std::uint64_t word;
        std::memcpy(&word, key.data(), 8);
        hash = Mix(hash ^ word);
    }
    // Holds the last one to seven bytes. A key of 20 bytes takes two full steps above and leaves
    // four bytes here.
    std::uint64_t tail = 0;
    if (!key.empty())
        std::memcpy(&tail, key.data(), key.size());
    return Mix(hash ^ tail ^ 0xFF);
}

} // namespace

// --- nodes -----------------------------------------------------------------

Type PropertyListNode::type() const { return _document->record(_index).type; }

std::optional<std::string_view> PropertyListNode::string() const
{
    if (!_document || type() != Type::String)
        return std::nullopt;
    // The view refers to the document's text and is not a copy, so it must not outlive the
    // document.
    return _document->text(_document->record(_index));
}

std::optional<std::int64_t> PropertyListNode::integer() const
{
    if (!_document || type() != Type::Integer)
        return std::nullopt;
    return _document->record(_index).integer;
}

std::optional<double> PropertyListNode::real() const
{
    // Types are matched exactly and not converted: an integer node answers none here.
    if (!_document || type() != Type::Real)
        return std::nullopt;
    return _document->record(_index).real;
}

std::optional<bool> PropertyListNode::boolean() const
{
    if (!_document || type() != Type::Boolean)
        return std::nullopt;
    return _document->record(_index).boolean;
}

std::optional<Date> PropertyListNode::date() const
{
    if (!_document || type() != Type::Date)
        return std::nullopt;
    // A date shares the real field of the record and holds seconds since 2001.
    return Date{_document->record(_index).real};
}

std::optional<std::string_view> PropertyListNode::data() const
{
    if (!_document || type() != Type::Data)
        return std::nullopt;
    return _document->text(_document->record(_index));
}

std::size_t PropertyListNode::count() const
{
    if (!_document || !IsContainer(type()))
        return 0;
    // For a dictionary this is the number of different keys, as markKeysGivenAgain takes the
    // repeats off.
    return _document->record(_index).count;
}

PropertyListNode PropertyListNode::find(std::string_view key) const
{
    if (!isDictionary())
        return {};
    const std::uint32_t end = _document->record(_index).link;
    // Here at is a key and at + 1 its value; after() steps over that value with all it contains,
    // so keys of nested dictionaries are not mistaken for this one's. The search is linear in the
    // number of entries.
    for (std::uint32_t at = _index + 1; at < end; at = _document->after(at + 1)) {
        const PropertyListDocument::Record& candidate = _document->record(at);
        // Later places of a repeated key are passed over; the first place already links to the
        // last value given.
        if (!(candidate.flags & PropertyListDocument::GivenAgain) && _document->text(candidate) == key)
            return PropertyListNode(_document, candidate.link);
    }
    return {};
}

PropertyListNode::Range<PropertyListNode::EntryIterator> PropertyListNode::entries() const
{
    // Both ends are equal, so a loop over a node that is not a dictionary does nothing.
    if (!isDictionary())
        return {{_document, 0, 0}, {_document, 0, 0}};
    const std::uint32_t end = _document->record(_index).link;
    return {{_document, _index + 1, end}, {_document, end, end}};
}

PropertyListNode::Range<PropertyListNode::ItemIterator> PropertyListNode::items() const
{
    if (!isArray())
        return {{_document, 0}, {_document, 0}};
    return {{_document, _index + 1}, {_document, _document->record(_index).link}};
}

// --- documents ---------------------------------------------------------------

PropertyListNode PropertyListDocument::root() const
{
    // The root is record 0, since a container is added before its contents.
    return recordCount() > 0 ? PropertyListNode(this, 0) : PropertyListNode();
}

// Recurses once per level of nesting and copies all texts, so the result does not depend on the
// document. The node must belong to a document, as type() looks up its record without a check.
Value PropertyListDocument::ToValue(PropertyListNode node)
{
    switch (node.type()) {
    case Type::Dictionary: {
        Dictionary entries;
        entries.reserve(node.count());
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
        return *node.integer();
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
        // The visit picks the copyItem for the type held; those for arrays and dictionaries call
        // copy again for their contents.
        std::visit([this](const auto& item) { copyItem(item); }, value.storage());
    }

private:
    void text(Type type, std::string_view bytes)
    {
        // Taken before the append, while the end of the made text is still where this text will
        // begin.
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
        // Read before the add, so that it is the array's own index. close() needs it after the
        // items are in, when the end of the contents is known.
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
            text(Type::Key, key);
            copy(value);
        }
        // No key repeats in a Dictionary, so false spares the writer the search for keys given
        // again.
        _writer.close(index, static_cast<std::uint32_t>(entries.size()), false);
    }

    // A record pointer prefers this overload to the bool one, as a conversion to bool ranks lower.
    static void check(const void* added) { check(added != nullptr); }
    static void check(bool added)
    {
        // A constructor has no result to report failure with, so a refused add or append ends the
        // whole copy with an exception.
        if (!added)
            throw std::bad_alloc();
    }

    PropertyListDocumentWriter& _writer;
};

} // namespace

PropertyListDocument::PropertyListDocument(const Value& root)
{
    PropertyListDocumentWriter writer(*this);
    ValueCopier(writer).copy(root);
}

PropertyListDocument::PropertyListDocument(const Dictionary& root)
{
    PropertyListDocumentWriter writer(*this);
    // Wrapped in a Value so that the root passes through the same visit as nested dictionaries;
    // the temporary lives until the copy is done.
    ValueCopier(writer).copy(Value(root));
}

// --- writing -----------------------------------------------------------------

void PropertyListDocumentWriter::markKeysGivenAgain(std::uint32_t dictionary, std::uint32_t count)
{
    // The dictionary's link must already be set and all its entries written, with count the number
    // of key records among them.
    const std::uint32_t end = at(dictionary).link;
    std::uint32_t given = 0;
    // A key given again points its first place at its new value.
    const auto again = [&](std::uint32_t first, std::uint32_t key) {
        // For a=1, b=2, a=3 with the dictionary at 0, the keys lie at 1, 3 and 5. The second a
        // links record 1 to 6, where the 3 is, and record 5 is flagged. A further a would move the
        // link of record 1 once more, so the last value wins.
        at(first).link = key + 1;
        at(key).flags |= PropertyListDocument::GivenAgain;
        ++given;
    };
    if (count <= kPairwiseUpTo) {
        // Holds first places only. It cannot overflow, as seen never exceeds count, which is at
        // most kPairwiseUpTo here.
        std::uint32_t keys[kPairwiseUpTo];
        std::uint32_t seen = 0;
        for (std::uint32_t key = dictionary + 1; key < end; key = _document.after(key + 1)) {
            const std::string_view text = _document.text(at(key));
            std::uint32_t i = 0;
            while (i < seen && _document.text(at(keys[i])) != text)
                ++i;
            if (i < seen)
                again(keys[i], key);
            else
                keys[seen++] = key;
        }
    } else {
        // Each slot holds a key's index plus one, and above it 32 bits of the
        // key's hash, so that texts are compared only when those agree.
        std::size_t capacity = 16;
        // A power of two, so that the mask can stand in for a remainder, and at least twice the
        // keys, so that a free slot always ends the probing. Nine keys need 18 and get 32 slots.
        while (capacity < 2 * static_cast<std::size_t>(count))
            capacity *= 2;
        if (!_slots.resize(capacity * sizeof(std::uint64_t)))
            throw std::bad_alloc();
        auto* slots = reinterpret_cast<std::uint64_t*>(_slots.data());
        // Zero means a free slot, and the buffer is kept between dictionaries, so entries of an
        // earlier one must go first.
        std::fill(slots, slots + capacity, std::uint64_t{0});
        const std::size_t mask = capacity - 1;
        for (std::uint32_t key = dictionary + 1; key < end; key = _document.after(key + 1)) {
            const std::string_view text = _document.text(at(key));
            const std::uint64_t hash = KeyHash(text);
            const std::uint64_t tag = hash & 0xFFFFFFFF00000000u;
            // Starts at the slot the low bits name and tries the following ones, wrapping round at
            // the end.
            for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
                const std::uint64_t stored = slots[slot];
                if (stored == 0) {
                    // The low half is never zero, so a used slot cannot pass for a free one even
                    // when the tag is zero.
                    slots[slot] = tag | (key + 1);
                    break;
                }
                // The cast drops the tag and leaves the index plus one.
                const auto first = static_cast<std::uint32_t>(stored) - 1;
                if ((stored & 0xFFFFFFFF00000000u) == tag && _document.text(at(first)) == text) {
                    // The slot keeps the first place, so yet another repeat is also matched to it
                    // and not to this key.
                    again(first, key);
                    break;
                }
            }
        }
    }
    // In the example above, three keys with one given again leave a count of 2.
    at(dictionary).count = count - given;
}

void PropertyListDocumentWriter::clear()
{
    // Assigned in place, so the writer's reference and the caller's document remain the same
    // object, now empty.
    _document = PropertyListDocument();
}

} // namespace platform
