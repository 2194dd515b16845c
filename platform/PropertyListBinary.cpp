#include "platform/PropertyListBinary.h"
#include "platform/PropertyListBudget.h"
#include "platform/PropertyListDocumentWriter.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

namespace platform {

namespace {

// The binary form: "bplist00", the objects, a table of their offsets, and a
// trailer of 32 bytes saying how wide the offsets and object references are,
// how many objects there are, which is the root, and where the table starts.
// Each object begins with a marker byte: the type in the high four bits, a
// small count or size in the low four (15: the count follows as an integer).
constexpr std::string_view kMagic = "bplist00";
constexpr std::uint64_t kTrailerSize = 32;

enum Type : unsigned {
    kSimple = 0x0, // null, false, true, fill
    kInteger = 0x1,
    kReal = 0x2,
    kDate = 0x3,
    kData = 0x4,
    kAsciiString = 0x5,
    kUtf16String = 0x6,
    kArray = 0xA,
    kDictionary = 0xD,
};

constexpr unsigned kFalse = 0x8;
constexpr unsigned kTrue = 0x9;
constexpr unsigned kCountFollows = 0xF;

template <typename Word>
Word Load(const unsigned char* bytes)
{
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// An unsigned number of width bytes (1 to 8), most significant first.
std::uint64_t BigEndian(const unsigned char* bytes, std::uint64_t width)
{
    // Offsets and references are one, two or four bytes wide in nearly
    // every file: those are loaded whole.
    switch (width) {
    case 1:
        return bytes[0];
    case 2:
        return __builtin_bswap16(Load<std::uint16_t>(bytes));
    case 4:
        return __builtin_bswap32(Load<std::uint32_t>(bytes));
    case 8:
        return __builtin_bswap64(Load<std::uint64_t>(bytes));
    default: {
        std::uint64_t value = 0;
        for (std::uint64_t i = 0; i < width; ++i)
            value = (value << 8) | bytes[i];
        return value;
    }
    }
}

// code as UTF-8 at out; answers the bytes written.
std::size_t PutUtf8(char* out, std::uint32_t code)
{
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (code >> 12));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (code >> 18));
    out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

// Whether count bytes are all below 0x80, eight at a time.
bool IsAscii(const unsigned char* bytes, std::uint64_t count)
{
    std::uint64_t high = 0;
    std::uint64_t i = 0;
    for (; i + 8 <= count; i += 8)
        high |= Load<std::uint64_t>(bytes + i);
    for (; i < count; ++i)
        high |= bytes[i];
    return (high & 0x8080808080808080u) == 0;
}

// One object's marker and where its content lies.
struct Object {
    unsigned type = 0;
    unsigned info = 0;
    std::uint64_t count = 0; // items, bytes or UTF-16 units, as the type says
    std::uint64_t start = 0; // offset of the content after the marker (and count)
};

class BinaryReader {
public:
    using Type = PropertyListNode::Type;

    BinaryReader(PropertyListDocumentWriter& writer, std::size_t size, const PropertyListLimits& limits)
        : _writer(writer)
        , _bytes(reinterpret_cast<const unsigned char*>(writer.bytes().data()))
        , _size(size)
        , _budget(limits)
    {
    }

    bool root();

private:
    bool fits(std::uint64_t start, std::uint64_t count, std::uint64_t width) const;
    std::optional<std::uint64_t> reference(std::uint64_t position) const;
    std::optional<Object> object(std::uint64_t reference) const;
    // Each reader below adds the records of one value (and its contents).
    bool read(std::uint64_t reference, std::size_t depth);
    bool addNumber(Type type, std::int64_t integer, double real);
    bool readInteger(const Object& object);
    bool readString(const Object& object, Type type);
    bool readArray(std::uint64_t reference, const Object& object, std::size_t depth);
    bool readDictionary(std::uint64_t reference, const Object& object, std::size_t depth);

    PropertyListDocumentWriter& _writer;
    const unsigned char* _bytes;
    std::uint64_t _size;
    std::uint64_t _objectsEnd = 0; // objects lie in [8, _objectsEnd)
    std::uint64_t _offsetWidth = 0;
    std::uint64_t _referenceWidth = 0;
    std::uint64_t _objectCount = 0;
    std::uint64_t _offsetTable = 0;
    // Containers on the way from the root to the one being read: meeting one
    // of them again is a cycle.
    std::vector<bool> _open;
    PropertyListBudget _budget;
};

// Whether count items of width bytes starting at start lie within the objects.
bool BinaryReader::fits(std::uint64_t start, std::uint64_t count, std::uint64_t width) const
{
    // Without a division: count * width cannot overflow once count is no
    // more than the bytes there are (a file is far below 2^61 bytes).
    if (start > _objectsEnd)
        return false;
    const std::uint64_t room = _objectsEnd - start;
    return count <= room && count * width <= room;
}

// The object reference stored at position, when it names an object.
std::optional<std::uint64_t> BinaryReader::reference(std::uint64_t position) const
{
    const std::uint64_t target = BigEndian(_bytes + position, _referenceWidth);
    return target < _objectCount ? std::optional(target) : std::nullopt;
}

std::optional<Object> BinaryReader::object(std::uint64_t reference) const
{
    const std::uint64_t offset = BigEndian(_bytes + _offsetTable + reference * _offsetWidth, _offsetWidth);
    if (offset < kMagic.size() || offset >= _objectsEnd)
        return std::nullopt;
    Object object;
    object.type = _bytes[offset] >> 4;
    object.info = _bytes[offset] & 0xF;
    object.count = object.info;
    object.start = offset + 1;
    const bool counted = object.type == kData || object.type == kAsciiString || object.type == kUtf16String
        || object.type == kArray || object.type == kDictionary;
    if (counted && object.info == kCountFollows) {
        // An integer object of 1, 2, 4 or 8 bytes gives the count.
        if (!fits(object.start, 1, 1))
            return std::nullopt;
        const unsigned marker = _bytes[object.start];
        const std::uint64_t width = std::uint64_t{1} << (marker & 0xF);
        if (marker >> 4 != kInteger || width > 8 || !fits(object.start + 1, width, 1))
            return std::nullopt;
        object.count = BigEndian(_bytes + object.start + 1, width);
        object.start += 1 + width;
    }
    return object;
}

bool BinaryReader::root()
{
    if (_size < kMagic.size() + kTrailerSize
        || std::string_view(reinterpret_cast<const char*>(_bytes), kMagic.size()) != kMagic)
        return false;
    _objectsEnd = _size - kTrailerSize;
    const unsigned char* trailer = _bytes + _objectsEnd;
    _offsetWidth = trailer[6];
    _referenceWidth = trailer[7];
    _objectCount = BigEndian(trailer + 8, 8);
    const std::uint64_t top = BigEndian(trailer + 16, 8);
    _offsetTable = BigEndian(trailer + 24, 8);
    if (_offsetWidth < 1 || _offsetWidth > 8 || _referenceWidth < 1 || _referenceWidth > 8 || top >= _objectCount
        || _offsetTable < kMagic.size() || !fits(_offsetTable, _objectCount, _offsetWidth))
        return false;
    _open.assign(_objectCount, false);
    return read(top, 0);
}

bool BinaryReader::addNumber(Type type, std::int64_t integer, double real)
{
    PropertyListDocument::Record* record = _budget.take() ? _writer.add(type) : nullptr;
    if (!record)
        return false;
    if (type == Type::Integer)
        record->integer = integer;
    else if (type == Type::Boolean)
        record->boolean = integer != 0;
    else
        record->real = real;
    return true;
}

bool BinaryReader::read(std::uint64_t reference, std::size_t depth)
{
    const std::optional<Object> found = object(reference);
    if (!found)
        return false;
    const Object& object = *found;
    switch (object.type) {
    case kSimple:
        // Null and fill have no value of their own.
        if (object.info != kFalse && object.info != kTrue)
            return false;
        return addNumber(Type::Boolean, object.info == kTrue, 0);
    case kInteger:
        return readInteger(object);
    case kReal:
        if (object.info == 2 && fits(object.start, 4, 1)) {
            const auto bits = static_cast<std::uint32_t>(BigEndian(_bytes + object.start, 4));
            return addNumber(Type::Real, 0, static_cast<double>(std::bit_cast<float>(bits)));
        }
        if (object.info == 3 && fits(object.start, 8, 1))
            return addNumber(Type::Real, 0, std::bit_cast<double>(BigEndian(_bytes + object.start, 8)));
        return false;
    case kDate:
        if (object.info != 3 || !fits(object.start, 8, 1))
            return false;
        return addNumber(Type::Date, 0, std::bit_cast<double>(BigEndian(_bytes + object.start, 8)));
    case kData:
        return fits(object.start, object.count, 1) && _budget.take(object.count)
            && _writer.addText(Type::Data, static_cast<std::uint32_t>(object.start),
                               static_cast<std::uint32_t>(object.count));
    case kAsciiString:
    case kUtf16String:
        return readString(object, Type::String);
    case kArray:
        return readArray(reference, object, depth + 1);
    case kDictionary:
        return readDictionary(reference, object, depth + 1);
    default:
        return false; // sets, uids and unassigned types
    }
}

// 1, 2 and 4 bytes hold unsigned values, 8 bytes a signed one; 16 bytes are
// accepted while the value fits in 64 bits.
bool BinaryReader::readInteger(const Object& object)
{
    if (object.info > 4)
        return false;
    const std::uint64_t width = std::uint64_t{1} << object.info;
    if (!fits(object.start, width, 1))
        return false;
    const std::uint64_t lowWidth = std::min<std::uint64_t>(width, 8);
    const std::uint64_t low = BigEndian(_bytes + object.start + width - lowWidth, lowWidth);
    if (width == 16) {
        const std::uint64_t high = BigEndian(_bytes + object.start, 8);
        const bool negative = low >> 63;
        if (high != (negative ? std::numeric_limits<std::uint64_t>::max() : 0))
            return false;
    }
    return addNumber(Type::Integer, static_cast<std::int64_t>(low), 0);
}

// ASCII bytes are used where they lie; UTF-16 big-endian units are made into
// UTF-8 beside them.
bool BinaryReader::readString(const Object& object, Type type)
{
    if (object.type == kAsciiString) {
        if (!fits(object.start, object.count, 1))
            return false;
        if (!IsAscii(_bytes + object.start, object.count))
            return false;
        return _budget.take(object.count)
            && _writer.addText(type, static_cast<std::uint32_t>(object.start), static_cast<std::uint32_t>(object.count));
    }
    if (object.type != kUtf16String || !fits(object.start, object.count, 2))
        return false;
    const std::uint32_t start = _writer.madeTextSize();
    const unsigned char* units = _bytes + object.start;
    char utf8[4];
    for (std::uint64_t i = 0; i < object.count; ++i) {
        std::uint32_t code = (std::uint32_t{units[2 * i]} << 8) | units[2 * i + 1];
        if (code >= 0xDC00 && code <= 0xDFFF)
            return false; // a trailing surrogate without its leading one
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (++i == object.count)
                return false;
            const std::uint32_t trailing = (std::uint32_t{units[2 * i]} << 8) | units[2 * i + 1];
            if (trailing < 0xDC00 || trailing > 0xDFFF)
                return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (trailing - 0xDC00);
        }
        if (!_writer.appendMadeText({utf8, PutUtf8(utf8, code)}))
            return false;
    }
    const std::uint32_t length = _writer.madeTextSize() - start;
    return _budget.take(length) && _writer.addText(type, start, length, PropertyListDocument::MadeText);
}

bool BinaryReader::readArray(std::uint64_t reference, const Object& object, std::size_t depth)
{
    if (!_budget.allowsDepth(depth) || _open[reference] || !_budget.take()
        || !fits(object.start, object.count, _referenceWidth) || !_budget.couldTake(object.count))
        return false;
    _open[reference] = true;
    const std::uint32_t index = _writer.nextIndex();
    if (!_writer.add(Type::Array))
        return false;
    for (std::uint64_t i = 0; i < object.count; ++i) {
        const std::optional<std::uint64_t> target = this->reference(object.start + i * _referenceWidth);
        if (!target || !read(*target, depth))
            return false;
    }
    _writer.close(index, static_cast<std::uint32_t>(object.count));
    _open[reference] = false;
    return true;
}

// Keys first, then the values in the same order.
bool BinaryReader::readDictionary(std::uint64_t reference, const Object& object, std::size_t depth)
{
    if (!_budget.allowsDepth(depth) || _open[reference] || !_budget.take()
        || !fits(object.start, object.count, 2 * _referenceWidth) || !_budget.couldTake(2 * object.count))
        return false;
    _open[reference] = true;
    const std::uint32_t index = _writer.nextIndex();
    if (!_writer.add(Type::Dictionary))
        return false;
    const std::uint64_t values = object.start + object.count * _referenceWidth;
    PropertyListDocumentWriter::KeyWatch keys;
    for (std::uint64_t i = 0; i < object.count; ++i) {
        const std::optional<std::uint64_t> keyTarget = this->reference(object.start + i * _referenceWidth);
        const std::optional<Object> keyObject = keyTarget ? this->object(*keyTarget) : std::nullopt;
        if (!keyObject || !readString(*keyObject, Type::Key))
            return false;
        keys.see(_writer, _writer.nextIndex() - 1);
        const std::optional<std::uint64_t> valueTarget = this->reference(values + i * _referenceWidth);
        if (!valueTarget || !read(*valueTarget, depth))
            return false;
    }
    _writer.close(index, static_cast<std::uint32_t>(object.count), keys.keysMayRepeat());
    _open[reference] = false;
    return true;
}

} // namespace

std::optional<PropertyListDocument> ReadBinaryPropertyList(PageBuffer bytes, const PropertyListLimits& limits)
{
    try {
        const std::size_t size = bytes.size();
        if (size > limits.maxFileBytes)
            return std::nullopt;
        // Shared references let a few hundred bytes stand for millions of
        // values. A real file makes well under one value per byte, so the
        // budget also follows the file's size: a tiny hostile file is turned
        // away after a tiny amount of work, not after the whole budget.
        PropertyListLimits bounded = limits;
        bounded.maxNodes = std::min<std::size_t>(limits.maxNodes, 64 * size + 4096);
        bounded.maxTextBytes = std::min<std::size_t>(limits.maxTextBytes, 64 * size + 65536);
        std::optional<PropertyListDocument> document(std::in_place);
        PropertyListDocumentWriter writer(*document);
        writer.bytes() = std::move(bytes);
        if (!writer.reserve(std::min(bounded.maxNodes, size + 16)))
            return std::nullopt;
        if (!BinaryReader(writer, size, bounded).root())
            return std::nullopt;
        return document;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace platform
