#include "plist/PropertyListBinary.h"
#include "plist/PropertyListBudget.h"
#include "plist/PropertyListDocumentWriter.h"
#include "plist/PropertyListKeys.h"
#include "plist/BigEndian.h"
#include "plist/Utf8.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace plist {

namespace {

// The binary form: "bplist00", the objects, a table of their offsets, and a
// trailer of 32 bytes saying how wide the offsets and object references are,
// how many objects there are, which is the root, and where the table starts.
// Each object begins with a marker byte: the type in the high four bits, a
// small count or size in the low four (15: the count follows as an integer).
constexpr std::string_view kMagic = "bplist00";
constexpr std::uint64_t kTrailerSize = 32;

constexpr unsigned kFalse = 0x8;
constexpr unsigned kTrue = 0x9;
constexpr unsigned kCountFollows = 0xF;

// Whether count bytes are all below 0x80, eight at a time. At least eight
// bytes of the file follow any object's content (the trailer does), so the
// last word may reach past the text, the bytes past it left out.
bool IsAscii(const unsigned char* bytes, std::uint64_t count)
{
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    std::uint64_t high = 0;
    std::uint64_t i = 0;
    for (; i + 8 <= count; i += 8)
        high |= Load<std::uint64_t>(bytes + i);
    if (i < count) {
        if constexpr (std::endian::native == std::endian::little) {
            high |= Load<std::uint64_t>(bytes + i) & (~std::uint64_t{0} >> (64 - 8 * (count - i)));
        } else {
            for (; i < count; ++i)
                high |= bytes[i];
        }
    }
    return (high & kHigh) == 0;
}

using Form = PropertyListBinaryForm;
using Entry = PropertyListBinaryForm::Entry;

enum : unsigned {
    kSimple = 0x0, // null, false, true, fill
    kInteger = 0x1,
    kReal = 0x2,
    kDate = 0x3,
    kData = 0x4,
    kAsciiString = 0x5,
    kUtf16String = 0x6,
    kArray = 0xA,
    kDictionary = 0xD,
    // No object's type: a container on the way from the root to the one
    // being read is marked with it while it is read, so that meeting it
    // again is a cycle.
    kOpen = 0xF,
};

std::size_t RoundUp(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

std::string Hex(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%02llX", static_cast<unsigned long long>(value));
    return text;
}

} // namespace

// Checks a whole file from its root: every value must be well formed and the
// whole within the limits, each use of a shared value counted again. Each
// object is looked into once, the first time it is met; what is learnt goes
// into the form's table. The first check that fails is kept, with the byte
// it concerns.
//
// A use of an object is the whole of the work for most of a file (a shared
// string is used by every job that names it), so the checks of a use are
// kept to a few comparisons inline; every refusal is worded in a function
// of its own, out of their way, only when a check fails.
class BinaryChecker {
public:
    // Reads the binary property list in the first size bytes of buffer,
    // which it keeps its table and made texts behind. None when it is not
    // one within the limits; error then says why.
    static std::unique_ptr<PropertyListBinaryForm> Read(PageBuffer& buffer, std::size_t size,
                                                        const PropertyListLimits& limits, ReadError& error);

    BinaryChecker(Form& form, PageBuffer& buffer, std::size_t madeAt, std::size_t madeRoom,
                  const PropertyListLimits& limits)
        : _form(form)
        , _bytes(form._bytes)
        , _table(form._table)
        , _objectCount(form._objectCount)
        , _width(form._referenceWidth)
        , _buffer(buffer)
        , _madeAt(madeAt)
        , _madeRoom(madeRoom)
        , _budget(limits)
    {
    }

    bool check() { return read(_form._top, 0); }
    const ReadError& error() const { return _error; }

private:
    // The checks an object's first use makes of it, for the refusal of one
    // that fails.
    enum class Fault {
        OffsetOutside,
        CountRunsPast,
        CountNotInteger,
        ItemsRunPast,
        NullOrFill,
        IntegerTooWide,
        IntegerRunsPast,
        IntegerBeyondRange,
        RealSize,
        DateSize,
        ByteBeyondAscii,
        TypeNotHeld,
        CountTooLarge,
    };
    // What a container's use found wrong.
    enum class ContainerFault { TooDeep, ContainsItself, HoldsTooMany };

    [[gnu::cold, gnu::noinline]] bool fail(std::uint64_t offset, std::string cause)
    {
        if (_error.cause.empty()) {
            _error.cause = std::move(cause);
            _error.offset = offset;
        }
        return false;
    }
    [[gnu::cold, gnu::noinline]] bool refuseObject(std::uint32_t reference, Fault fault, std::uint64_t at,
                                                   std::uint64_t detail = 0);
    [[gnu::cold, gnu::noinline]] bool refuseContainer(std::uint32_t reference, ContainerFault fault);
    [[gnu::cold, gnu::noinline]] bool refuseReference(std::uint32_t container, std::uint64_t position,
                                                      std::uint64_t target)
    {
        return fail(position, Object(container) + " refers to object " + std::to_string(target) + ", but the file has "
                                  + std::to_string(_objectCount));
    }
    [[gnu::cold, gnu::noinline]] bool refuseCharge(std::uint32_t reference)
    {
        return fail(objectOffset(reference), Object(reference) + " makes " + _budget.refusal());
    }
    [[gnu::cold, gnu::noinline]] bool refuseKey(std::uint32_t dictionary, std::uint32_t key)
    {
        return fail(objectOffset(key), Object(dictionary) + " has a key, " + Object(key) + ", that is not a string");
    }

    // The object's offset, for messages.
    std::uint64_t objectOffset(std::uint32_t reference) const
    {
        return BigEndian(_bytes + _form._offsetTable + std::uint64_t{reference} * _form._offsetWidth, _form._offsetWidth);
    }
    static std::string Object(std::uint32_t reference) { return "object " + std::to_string(reference); }

    bool fits(std::uint64_t start, std::uint64_t count, std::uint64_t width) const
    {
        // Without a division: count * width cannot overflow once count is no
        // more than the bytes there are (a file is far below 2^61 bytes).
        if (start > _form._objectsEnd)
            return false;
        const std::uint64_t room = _form._objectsEnd - start;
        return count <= room && count * width <= room;
    }
    // The object reference of width bytes at at in a container's list (not
    // yet checked against the object count). One or two bytes in nearly
    // every file.
    static std::uint64_t ReferenceAt(const unsigned char* at, std::uint64_t width)
    {
        return width == 2 ? (std::uint64_t{at[0]} << 8 | at[1]) : width == 1 ? at[0] : BigEndian(at, width);
    }
    // The object's entry, learnt the first time it is met; none when the
    // object is not well formed.
    Entry* entry(std::uint32_t reference)
    {
        Entry& found = _table[reference];
        if (found.start == 0 && !learn(reference, found)) [[unlikely]]
            return nullptr;
        return &found;
    }
    bool learn(std::uint32_t reference, Entry& entry);
    bool learnOther(std::uint32_t reference, Entry& entry, std::uint64_t offset, unsigned type, unsigned info);
    bool makeUtf8(std::uint32_t reference, std::uint64_t start, std::uint64_t units, Entry& entry);
    bool take(std::uint32_t reference, std::size_t textBytes = 0)
    {
        return _budget.take(textBytes) || refuseCharge(reference);
    }
    // One use of the object: a value is charged, a container read through.
    [[gnu::always_inline]] bool read(std::uint32_t reference, std::size_t depth)
    {
        Entry* found = entry(reference);
        if (!found)
            return false;
        switch (found->type()) {
        case kData:
        case kAsciiString:
        case kUtf16String:
            return take(reference, found->count());
        case kArray:
            return readArray(reference, *found, depth + 1);
        case kDictionary:
            return readDictionary(reference, *found, depth + 1);
        case kOpen:
            return _budget.allowsDepth(depth + 1) ? refuseContainer(reference, ContainerFault::ContainsItself)
                                                  : refuseContainer(reference, ContainerFault::TooDeep);
        default:
            return take(reference);
        }
    }
    // A container's use begins: marked open, its type kept aside, until
    // leave.
    bool enter(std::uint32_t reference, Entry& entry, std::size_t depth, std::uint64_t count)
    {
        if (!_budget.allowsDepth(depth))
            return refuseContainer(reference, ContainerFault::TooDeep);
        if (!take(reference))
            return false;
        if (!_budget.couldTake(count))
            return refuseContainer(reference, ContainerFault::HoldsTooMany);
        entry.typeAndCount = (kOpen << Form::kCountBits) | entry.count();
        return true;
    }
    static void Leave(Entry& entry, unsigned type) { entry.typeAndCount = (type << Form::kCountBits) | entry.count(); }
    bool readArray(std::uint32_t reference, Entry& entry, std::size_t depth);
    bool readDictionary(std::uint32_t reference, Entry& entry, std::size_t depth);
    void findRepeatedKeys(std::uint32_t dictionary, std::uint32_t count);

    Form& _form;
    const unsigned char* _bytes;
    Entry* _table;
    std::uint64_t _objectCount;
    std::uint64_t _width; // of an object reference
    PageBuffer& _buffer;
    std::size_t _madeAt;       // where the made texts start in the buffer
    std::size_t _madeRoom;     // and how much room they have
    std::size_t _madeSize = 1; // made texts so far; the first byte is never a text's start
    PropertyListBudget _budget;
    RepeatedKeyFinder _repeats;
    ReadError _error;
};

bool BinaryChecker::refuseObject(std::uint32_t reference, Fault fault, std::uint64_t at, std::uint64_t detail)
{
    const std::uint64_t offset = objectOffset(reference);
    if (fault == Fault::OffsetOutside)
        return fail(at, Object(reference) + " has the offset " + std::to_string(offset)
                            + ", outside the objects (bytes 8 to " + std::to_string(_form._objectsEnd) + ")");
    const std::string what = Object(reference) + " (marker " + Hex(_bytes[offset]) + ")";
    switch (fault) {
    case Fault::CountRunsPast:
        return fail(at, what + ": its count runs past the objects");
    case Fault::CountNotInteger:
        return fail(at, what + ": its count is not an integer of 1, 2, 4 or 8 bytes");
    case Fault::ItemsRunPast:
        return fail(at, what + ": its " + std::to_string(detail) + " items or bytes run past the objects");
    case Fault::NullOrFill:
        return fail(at, what + " is null or fill, which a property list cannot hold as a value");
    case Fault::IntegerTooWide:
        return fail(at, what + ": an integer of " + std::to_string(detail) + " bytes (at most 16 are read)");
    case Fault::IntegerRunsPast:
        return fail(at, what + ": the integer runs past the objects");
    case Fault::IntegerBeyondRange:
        return fail(at, what + ": a 16-byte integer beyond the integers a property list holds (-2^63 to 2^64-1)");
    case Fault::RealSize:
        return fail(at, what + ": a real that is not of 4 or 8 bytes within the objects");
    case Fault::DateSize:
        return fail(at, what + ": a date that is not of 8 bytes within the objects");
    case Fault::ByteBeyondAscii:
        return fail(at, what + ": the byte " + Hex(detail) + " in an ASCII string");
    case Fault::TypeNotHeld:
        return fail(at, what + " is of a type a property list does not hold (a set, a uid or an unassigned one)");
    case Fault::CountTooLarge:
        return fail(at, what + ": a count of " + std::to_string(detail)
                            + ", more than any file within the limits holds");
    case Fault::OffsetOutside:
        break;
    }
    return false;
}

bool BinaryChecker::refuseContainer(std::uint32_t reference, ContainerFault fault)
{
    const std::uint64_t offset = objectOffset(reference);
    switch (fault) {
    case ContainerFault::TooDeep:
        return fail(offset, Object(reference) + " lies among " + _budget.depthRefusal());
    case ContainerFault::ContainsItself:
        return fail(offset, Object(reference) + " contains itself");
    case ContainerFault::HoldsTooMany:
        break;
    }
    return fail(offset, Object(reference) + " holds " + _budget.refusal());
}

// Most objects of a file are ASCII strings, arrays and dictionaries: those
// are learnt here, the rest (each with checks of its own) by learnOther.
bool BinaryChecker::learn(std::uint32_t reference, Entry& entry)
{
    const std::uint64_t offset = objectOffset(reference);
    if (offset < kMagic.size() || offset >= _form._objectsEnd)
        return refuseObject(reference, Fault::OffsetOutside,
                            _form._offsetTable + std::uint64_t{reference} * _form._offsetWidth);
    const unsigned type = _bytes[offset] >> 4;
    const unsigned info = _bytes[offset] & 0xF;
    constexpr unsigned kCounted
        = 1u << kData | 1u << kAsciiString | 1u << kUtf16String | 1u << kArray | 1u << kDictionary;
    if (!((kCounted >> type) & 1))
        return learnOther(reference, entry, offset, type, info);
    std::uint64_t count = info;
    std::uint64_t start = offset + 1;
    if (info == kCountFollows) {
        // An integer object of 1, 2, 4 or 8 bytes gives the count.
        if (!fits(start, 1, 1))
            return refuseObject(reference, Fault::CountRunsPast, offset);
        const unsigned marker = _bytes[start];
        const std::uint64_t width = std::uint64_t{1} << (marker & 0xF);
        if (marker >> 4 != kInteger || width > 8)
            return refuseObject(reference, Fault::CountNotInteger, start);
        if (!fits(start + 1, width, 1))
            return refuseObject(reference, Fault::CountRunsPast, start);
        count = BigEndian(_bytes + start + 1, width);
        start += 1 + width;
    }
    // Bytes an item takes.
    const std::uint64_t unit = type == kArray ? _width : type == kDictionary ? 2 * _width : type == kUtf16String ? 2 : 1;
    if (!fits(start, count, unit))
        return refuseObject(reference, Fault::ItemsRunPast, offset, count);
    if (type == kUtf16String)
        return makeUtf8(reference, start, count, entry);
    if (type == kAsciiString && !IsAscii(_bytes + start, count)) {
        std::uint64_t at = start;
        while (_bytes[at] < 0x80)
            ++at;
        return refuseObject(reference, Fault::ByteBeyondAscii, at, _bytes[at]);
    }
    if (count >> Form::kCountBits)
        return refuseObject(reference, Fault::CountTooLarge, offset, count);
    entry.start = static_cast<std::uint32_t>(start);
    entry.typeAndCount = (type << Form::kCountBits) | static_cast<std::uint32_t>(count);
    return true;
}

// Booleans, numbers and dates, whose marker's low four bits say their size;
// null, fill and the types a property list does not hold are refused.
bool BinaryChecker::learnOther(std::uint32_t reference, Entry& entry, std::uint64_t offset, unsigned type,
                               unsigned info)
{
    const std::uint64_t start = offset + 1;
    switch (type) {
    case kSimple:
        // Null and fill have no value of their own.
        if (info != kFalse && info != kTrue)
            return refuseObject(reference, Fault::NullOrFill, offset);
        break;
    case kInteger: {
        // 1, 2 and 4 bytes hold unsigned values, 8 bytes a signed one, 16
        // bytes one from -2^63 to 2^64 - 1.
        if (info > 4)
            return refuseObject(reference, Fault::IntegerTooWide, offset, std::uint64_t{1} << info);
        if (!fits(start, std::uint64_t{1} << info, 1))
            return refuseObject(reference, Fault::IntegerRunsPast, offset);
        if (info == 4) {
            const std::uint64_t high = BigEndian(_bytes + start, 8);
            const bool negative = BigEndian(_bytes + start + 8, 8) >> 63;
            if (high != 0 && !(negative && high == std::numeric_limits<std::uint64_t>::max()))
                return refuseObject(reference, Fault::IntegerBeyondRange, offset);
        }
        break;
    }
    case kReal:
        if ((info != 2 || !fits(start, 4, 1)) && (info != 3 || !fits(start, 8, 1)))
            return refuseObject(reference, Fault::RealSize, offset);
        break;
    case kDate:
        if (info != 3 || !fits(start, 8, 1))
            return refuseObject(reference, Fault::DateSize, offset);
        break;
    default:
        return refuseObject(reference, Fault::TypeNotHeld, offset);
    }
    entry.start = static_cast<std::uint32_t>(start);
    entry.typeAndCount = (type << Form::kCountBits) | info;
    return true;
}

// A UTF-16 big-endian string made into UTF-8 among the made texts.
bool BinaryChecker::makeUtf8(std::uint32_t reference, std::uint64_t start, std::uint64_t units, Entry& entry)
{
    const unsigned char* text = _bytes + start;
    const std::size_t begin = _madeSize;
    char utf8[4];
    for (std::uint64_t i = 0; i < units; ++i) {
        std::uint32_t code = (std::uint32_t{text[2 * i]} << 8) | text[2 * i + 1];
        if (code >= 0xDC00 && code <= 0xDFFF)
            return fail(start + 2 * i, Object(reference) + ": a trailing surrogate " + Hex(code)
                                           + " without its leading one in a UTF-16 string");
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (++i == units)
                return fail(start + 2 * (i - 1), Object(reference) + ": a leading surrogate " + Hex(code)
                                                     + " at the end of a UTF-16 string");
            const std::uint32_t trailing = (std::uint32_t{text[2 * i]} << 8) | text[2 * i + 1];
            if (trailing < 0xDC00 || trailing > 0xDFFF)
                return fail(start + 2 * (i - 1), Object(reference) + ": a leading surrogate " + Hex(code)
                                                     + " without its trailing one in a UTF-16 string");
            code = 0x10000 + ((code - 0xD800) << 10) + (trailing - 0xDC00);
        }
        const std::size_t length = PutUtf8(utf8, code);
        // Within the room set aside, so the buffer never moves.
        if (_madeSize + length > _madeRoom)
            return fail(start, Object(reference) + " makes " + _budget.refusal());
        if (!_buffer.resize(_madeAt + _madeSize + length))
            return fail(start, std::strerror(ENOMEM));
        std::memcpy(_form._made + _madeSize, utf8, length);
        _madeSize += length;
    }
    entry.start = static_cast<std::uint32_t>(begin);
    entry.typeAndCount = (kUtf16String << Form::kCountBits) | static_cast<std::uint32_t>(_madeSize - begin);
    return true;
}

bool BinaryChecker::readArray(std::uint32_t reference, Entry& array, std::size_t depth)
{
    const std::uint32_t count = array.count();
    if (!enter(reference, array, depth, count))
        return false;
    const std::uint64_t width = _width;
    std::uint64_t position = array.start;
    for (std::uint32_t i = 0; i < count; ++i, position += width) {
        const std::uint64_t target = ReferenceAt(_bytes + position, width);
        if (target >= _objectCount)
            return refuseReference(reference, position, target);
        if (!read(static_cast<std::uint32_t>(target), depth))
            return false;
    }
    Leave(array, kArray);
    return true;
}

// Keys first, then the values in the same order.
bool BinaryChecker::readDictionary(std::uint32_t reference, Entry& dictionary, std::size_t depth)
{
    const std::uint32_t count = dictionary.count();
    if (!enter(reference, dictionary, depth, 2 * std::uint64_t{count}))
        return false;
    const std::uint64_t width = _width;
    std::uint64_t keyAt = dictionary.start;
    std::uint64_t valueAt = keyAt + count * width;
    KeyWatch keys;
    for (std::uint32_t i = 0; i < count; ++i, keyAt += width, valueAt += width) {
        const std::uint64_t keyTarget = ReferenceAt(_bytes + keyAt, width);
        if (keyTarget >= _objectCount)
            return refuseReference(reference, keyAt, keyTarget);
        const Entry* key = entry(static_cast<std::uint32_t>(keyTarget));
        if (!key)
            return false;
        if (key->type() != kAsciiString && key->type() != kUtf16String)
            return refuseKey(reference, static_cast<std::uint32_t>(keyTarget));
        if (!take(static_cast<std::uint32_t>(keyTarget), key->count()))
            return false;
        keys.see(_form.text(static_cast<std::uint32_t>(keyTarget)));
        const std::uint64_t valueTarget = ReferenceAt(_bytes + valueAt, width);
        if (valueTarget >= _objectCount)
            return refuseReference(reference, valueAt, valueTarget);
        if (!read(static_cast<std::uint32_t>(valueTarget), depth))
            return false;
    }
    Leave(dictionary, kDictionary);
    if (keys.keysMayRepeat() && !_form._repeats.contains(reference))
        findRepeatedKeys(reference, count);
    return true;
}

// Notes which keys of the dictionary are given again, for its entries that
// count.
void BinaryChecker::findRepeatedKeys(std::uint32_t dictionary, std::uint32_t count)
{
    std::vector<std::uint32_t> taken;
    _repeats.find(
        count, [&](std::uint32_t at) { return _form.text(_form.key(dictionary, at)); },
        [&](std::uint32_t first, std::uint32_t later) {
            if (taken.empty()) {
                taken.resize(count);
                for (std::uint32_t at = 0; at < count; ++at)
                    taken[at] = at;
            }
            taken[first] = later;
            taken[later] = Form::Hidden;
        });
    if (!taken.empty())
        _form._repeats.emplace(dictionary, std::move(taken));
}

// --- the binary form ---------------------------------------------------------

std::unique_ptr<PropertyListBinaryForm> BinaryChecker::Read(PageBuffer& buffer, std::size_t size,
                                                            const PropertyListLimits& limits, ReadError& error)
{
    const auto refuse = [&error](std::uint64_t offset, std::string cause) {
        error = ReadError(std::move(cause));
        error.offset = offset;
        return nullptr;
    };
    auto form = std::make_unique<PropertyListBinaryForm>();
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    if (size < kMagic.size() || std::string_view(buffer.data(), kMagic.size()) != kMagic) {
        error = ReadError("it does not start with \"bplist00\"");
        return nullptr;
    }
    if (size < kMagic.size() + kTrailerSize) {
        error = ReadError("it holds " + std::to_string(size)
                          + " bytes, fewer than the 40 of a binary property list's header and trailer");
        return nullptr;
    }
    form->_objectsEnd = size - kTrailerSize;
    const unsigned char* trailer = bytes + form->_objectsEnd;
    const std::uint64_t trailerAt = form->_objectsEnd;
    form->_offsetWidth = trailer[6];
    form->_referenceWidth = trailer[7];
    form->_objectCount = BigEndian(trailer + 8, 8);
    const std::uint64_t top = BigEndian(trailer + 16, 8);
    form->_offsetTable = BigEndian(trailer + 24, 8);
    if (form->_offsetWidth < 1 || form->_offsetWidth > 8)
        return refuse(trailerAt + 6, "the trailer gives offsets " + std::to_string(form->_offsetWidth)
                                         + " bytes wide (1 to 8 are read)");
    if (form->_referenceWidth < 1 || form->_referenceWidth > 8)
        return refuse(trailerAt + 7, "the trailer gives object references " + std::to_string(form->_referenceWidth)
                                         + " bytes wide (1 to 8 are read)");
    if (form->_offsetTable < kMagic.size() || form->_offsetTable > form->_objectsEnd)
        return refuse(trailerAt + 24, "the trailer puts the offset table at byte " + std::to_string(form->_offsetTable)
                                          + ", outside the objects");
    if (form->_objectCount > (form->_objectsEnd - form->_offsetTable) / form->_offsetWidth)
        return refuse(trailerAt + 8, "the trailer counts " + std::to_string(form->_objectCount)
                                         + " objects, more than the offset table holds");
    if (top >= form->_objectCount)
        return refuse(trailerAt + 16, "the trailer names object " + std::to_string(top) + " as the root, but the file has "
                                          + std::to_string(form->_objectCount));
    // A file lists only objects it uses, each use counted against the
    // budget: a table of more is turned away before room is made for it.
    // (So references also fit in 32 bits.)
    if (form->_objectCount > limits.maxNodes)
        return refuse(trailerAt + 8, "the trailer counts " + std::to_string(form->_objectCount) + " objects, "
                                         + PropertyListBudget(limits).refusal());
    form->_top = static_cast<std::uint32_t>(top);

    // Behind the bytes: the table, then room for the made texts, set aside at
    // once so that nothing moves once the pointers are taken. A string is
    // made on its first use, which the text budget then charges: the made
    // texts never pass the budget by more than the one string that breaks
    // it (UTF-8 takes at most three bytes for every two of UTF-16).
    const std::size_t tableAt = RoundUp(size, alignof(Entry));
    const std::size_t madeAt = tableAt + form->_objectCount * sizeof(Entry);
    const std::size_t madeRoom = limits.maxTextBytes + size / 2 * 3 + 1;
    if (!buffer.reserve(madeAt + madeRoom) || !buffer.resize(madeAt + 1)) {
        error = ReadError(std::strerror(ENOMEM), ENOMEM);
        return nullptr;
    }
    form->_bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    form->_table = reinterpret_cast<Entry*>(buffer.data() + tableAt);
    std::uninitialized_value_construct_n(form->_table, form->_objectCount);
    form->_made = buffer.data() + madeAt;
    BinaryChecker checker(*form, buffer, madeAt, madeRoom, limits);
    if (!checker.check()) {
        error = checker.error();
        return nullptr;
    }
    return form;
}

ReadResult<PropertyListDocument> ReadBinaryPropertyList(PageBuffer bytes, const PropertyListLimits& limits)
{
    try {
        const std::size_t size = bytes.size();
        if (size > limits.maxFileBytes)
            return FileTooLarge(size, limits.maxFileBytes);
        // Shared references let a few hundred bytes stand for millions of
        // values. A real file makes well under one value per byte, so the
        // budget also follows the file's size: a tiny hostile file is turned
        // away after a tiny amount of work, not after the whole budget.
        PropertyListLimits bounded = limits;
        bounded.maxNodes = std::min<std::size_t>(limits.maxNodes, 64 * size + 4096);
        bounded.maxTextBytes = std::min<std::size_t>(limits.maxTextBytes, 64 * size + 65536);
        ReadError error;
        std::unique_ptr<PropertyListBinaryForm> form = BinaryChecker::Read(bytes, size, bounded, error);
        if (!form)
            return error;
        ReadResult<PropertyListDocument> document{PropertyListDocument()};
        PropertyListDocumentWriter writer(*document);
        writer.bytes() = std::move(bytes); // the buffer moves, its pages do not
        writer.setBinaryForm(std::move(form));
        return document;
    } catch (const std::exception&) {
        return ReadError(std::strerror(ENOMEM), ENOMEM);
    }
}

} // namespace plist
