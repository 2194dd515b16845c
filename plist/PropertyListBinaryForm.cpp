/*
 * Decodes single values of a binary property list straight from its bytes, guided by the start and
 * count the table keeps for each object. For numbers and booleans that count is the marker's low
 * four bits, which give the width or the truth value. The dictionary functions look in _repeats,
 * and a dictionary not listed there has all its entries counted. References and types are not
 * tested here, so a caller asks type() before choosing a function.
 */
#include "plist/PropertyListBinaryForm.h"

#include "plist/BigEndian.h"

#include <algorithm>
#include <bit>

namespace plist {

namespace {

constexpr unsigned kTrue = 0x9; // the marker's low four bits of true

} // namespace

std::int64_t PropertyListBinaryForm::integer(std::uint32_t reference) const
{
    const Entry& entry = _table[reference];
    // The count is a power of two: 3 means 8 bytes, 4 means 16. Of 16 bytes the last 8 are read,
    // from start + 16 - 8, because big-endian order puts the low half there.
    const std::uint64_t width = std::uint64_t{1} << entry.count();
    const std::uint64_t lowWidth = std::min<std::uint64_t>(width, 8);
    return static_cast<std::int64_t>(BigEndian(_bytes + entry.start + width - lowWidth, lowWidth));
}

bool PropertyListBinaryForm::isUnsigned(std::uint32_t reference) const
{
    // Only sixteen bytes hold one: a high half of zeros before a low half
    // whose top bit is set.
    const Entry& entry = _table[reference];
    return entry.count() == 4 && _bytes[entry.start] == 0 && (_bytes[entry.start + 8] & 0x80);
}

double PropertyListBinaryForm::real(std::uint32_t reference) const
{
    const Entry& entry = _table[reference];
    if (entry.count() == 2)
        return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(BigEndian(_bytes + entry.start, 4))));
    return std::bit_cast<double>(BigEndian(_bytes + entry.start, 8));
}

bool PropertyListBinaryForm::boolean(std::uint32_t reference) const { return _table[reference].count() == kTrue; }

std::uint32_t PropertyListBinaryForm::count(std::uint32_t dictionary) const
{
    const auto found = _repeats.find(dictionary);
    if (found == _repeats.end())
        return size(dictionary);
    return static_cast<std::uint32_t>(
        std::count_if(found->second.begin(), found->second.end(), [](std::uint32_t taken) { return taken != Hidden; }));
}

bool PropertyListBinaryForm::countsAmongRepeats(std::uint32_t dictionary, std::uint32_t index) const
{
    const auto found = _repeats.find(dictionary);
    return found == _repeats.end() || found->second[index] != Hidden;
}

std::uint32_t PropertyListBinaryForm::countedValueAmongRepeats(std::uint32_t dictionary, std::uint32_t index) const
{
    // With keys a, b, a the list holds 2, 1, Hidden, so index 0 gives the value of entry 2. An
    // index whose slot is Hidden must be filtered out by counts() beforehand, as it would be used
    // as an entry number.
    if (const auto found = _repeats.find(dictionary); found != _repeats.end())
        index = found->second[index];
    return value(dictionary, index);
}

} // namespace plist
