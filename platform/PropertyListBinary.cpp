#include "platform/PropertyList.h"
#include "platform/PropertyListBudget.h"

#include <algorithm>
#include <bit>
#include <exception>
#include <limits>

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

std::uint64_t BigEndian(const unsigned char* bytes, std::uint64_t width)
{
    std::uint64_t value = 0;
    for (std::uint64_t i = 0; i < width; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

void AppendUtf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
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
    BinaryReader(std::string_view bytes, const PropertyListLimits& limits)
        : _bytes(reinterpret_cast<const unsigned char*>(bytes.data()))
        , _size(bytes.size())
        , _budget(limits)
    {
    }

    std::optional<Value> root();

private:
    bool fits(std::uint64_t start, std::uint64_t count, std::uint64_t width) const;
    std::optional<std::uint64_t> reference(std::uint64_t position) const;
    std::optional<Object> object(std::uint64_t reference) const;
    // Each reader below fills out, a placeholder made in its final place, so
    // that values are not moved from one temporary to the next.
    bool read(std::uint64_t reference, std::size_t depth, Value& out);
    bool readInteger(const Object& object, Value& out) const;
    bool readString(const Object& object, std::string& out);
    bool readArray(std::uint64_t reference, const Object& object, std::size_t depth, Value& out);
    bool readDictionary(std::uint64_t reference, const Object& object, std::size_t depth, Value& out);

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
    return start <= _objectsEnd && count <= (_objectsEnd - start) / width;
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

std::optional<Value> BinaryReader::root()
{
    if (_size < kMagic.size() + kTrailerSize
        || std::string_view(reinterpret_cast<const char*>(_bytes), kMagic.size()) != kMagic)
        return std::nullopt;
    _objectsEnd = _size - kTrailerSize;
    const unsigned char* trailer = _bytes + _objectsEnd;
    _offsetWidth = trailer[6];
    _referenceWidth = trailer[7];
    _objectCount = BigEndian(trailer + 8, 8);
    const std::uint64_t top = BigEndian(trailer + 16, 8);
    _offsetTable = BigEndian(trailer + 24, 8);
    if (_offsetWidth < 1 || _offsetWidth > 8 || _referenceWidth < 1 || _referenceWidth > 8 || top >= _objectCount
        || _offsetTable < kMagic.size() || !fits(_offsetTable, _objectCount, _offsetWidth))
        return std::nullopt;
    _open.assign(_objectCount, false);
    std::optional<Value> root(std::in_place, false);
    if (!read(top, 0, *root))
        return std::nullopt;
    return root;
}

bool BinaryReader::read(std::uint64_t reference, std::size_t depth, Value& out)
{
    const std::optional<Object> found = object(reference);
    if (!found)
        return false;
    const Object& object = *found;
    Value::Storage& storage = out.storage();
    switch (object.type) {
    case kSimple:
        // Null and fill have no value of their own.
        if ((object.info != kFalse && object.info != kTrue) || !_budget.take())
            return false;
        storage = object.info == kTrue;
        return true;
    case kInteger:
        return _budget.take() && readInteger(object, out);
    case kReal:
        if (object.info == 2 && fits(object.start, 4, 1) && _budget.take()) {
            const auto bits = static_cast<std::uint32_t>(BigEndian(_bytes + object.start, 4));
            storage = static_cast<double>(std::bit_cast<float>(bits));
            return true;
        }
        if (object.info == 3 && fits(object.start, 8, 1) && _budget.take()) {
            storage = std::bit_cast<double>(BigEndian(_bytes + object.start, 8));
            return true;
        }
        return false;
    case kDate:
        if (object.info != 3 || !fits(object.start, 8, 1) || !_budget.take())
            return false;
        storage = Date{std::bit_cast<double>(BigEndian(_bytes + object.start, 8))};
        return true;
    case kData:
        if (!fits(object.start, object.count, 1) || !_budget.take(object.count))
            return false;
        storage.emplace<Data>(_bytes + object.start, _bytes + object.start + object.count);
        return true;
    case kAsciiString:
    case kUtf16String:
        return readString(object, storage.emplace<std::string>());
    case kArray:
        return readArray(reference, object, depth + 1, out);
    case kDictionary:
        return readDictionary(reference, object, depth + 1, out);
    default:
        return false; // sets, uids and unassigned types
    }
}

// 1, 2 and 4 bytes hold unsigned values, 8 bytes a signed one; 16 bytes are
// accepted while the value fits in 64 bits.
bool BinaryReader::readInteger(const Object& object, Value& out) const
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
    out.storage() = static_cast<std::int64_t>(low);
    return true;
}

// ASCII bytes, or UTF-16 big-endian units, as UTF-8.
bool BinaryReader::readString(const Object& object, std::string& out)
{
    if (object.type == kAsciiString) {
        if (!fits(object.start, object.count, 1))
            return false;
        const unsigned char* text = _bytes + object.start;
        for (std::uint64_t i = 0; i < object.count; ++i)
            if (text[i] >= 0x80)
                return false;
        out.assign(reinterpret_cast<const char*>(text), object.count);
    } else if (object.type == kUtf16String) {
        if (!fits(object.start, object.count, 2))
            return false;
        out.reserve(object.count);
        const unsigned char* units = _bytes + object.start;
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
            AppendUtf8(out, code);
        }
    } else {
        return false;
    }
    return _budget.take(out.size());
}

bool BinaryReader::readArray(std::uint64_t reference, const Object& object, std::size_t depth, Value& out)
{
    if (!_budget.allowsDepth(depth) || _open[reference] || !_budget.take()
        || !fits(object.start, object.count, _referenceWidth) || !_budget.couldTake(object.count))
        return false;
    _open[reference] = true;
    Array& items = out.storage().emplace<Array>();
    items.reserve(object.count);
    for (std::uint64_t i = 0; i < object.count; ++i) {
        const std::optional<std::uint64_t> target = this->reference(object.start + i * _referenceWidth);
        if (!target || !read(*target, depth, items.emplace_back(false)))
            return false;
    }
    _open[reference] = false;
    return true;
}

// Keys first, then the values in the same order.
bool BinaryReader::readDictionary(std::uint64_t reference, const Object& object, std::size_t depth, Value& out)
{
    if (!_budget.allowsDepth(depth) || _open[reference] || !_budget.take()
        || !fits(object.start, object.count, 2 * _referenceWidth) || !_budget.couldTake(2 * object.count))
        return false;
    _open[reference] = true;
    Dictionary& entries = out.storage().emplace<Dictionary>();
    entries.reserve(object.count);
    const std::uint64_t values = object.start + object.count * _referenceWidth;
    for (std::uint64_t i = 0; i < object.count; ++i) {
        const std::optional<std::uint64_t> keyTarget = this->reference(object.start + i * _referenceWidth);
        const std::optional<Object> keyObject = keyTarget ? this->object(*keyTarget) : std::nullopt;
        std::string key;
        if (!keyObject || !readString(*keyObject, key))
            return false;
        const std::optional<std::uint64_t> valueTarget = this->reference(values + i * _referenceWidth);
        if (!valueTarget || !read(*valueTarget, depth, entries.set(std::move(key), false)))
            return false;
    }
    _open[reference] = false;
    return true;
}

} // namespace

std::optional<Value> ParseBinaryPropertyList(std::string_view bytes, const PropertyListLimits& limits)
{
    try {
        if (bytes.size() > limits.maxFileBytes)
            return std::nullopt;
        // Shared references let a few hundred bytes stand for millions of
        // values. A real file makes well under one value per byte, so the
        // budget also follows the file's size: a tiny hostile file is turned
        // away after a tiny amount of work, not after the whole budget.
        PropertyListLimits bounded = limits;
        bounded.maxNodes = std::min<std::size_t>(limits.maxNodes, 64 * bytes.size() + 4096);
        bounded.maxTextBytes = std::min<std::size_t>(limits.maxTextBytes, 64 * bytes.size() + 65536);
        return BinaryReader(bytes, bounded).root();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace platform
