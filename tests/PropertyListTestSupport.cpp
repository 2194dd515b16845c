/*
 * Gives the property-list tests their inputs and their checks. Inputs are XML wrapped around a
 * body, or binary files built from objects: add returns an object's index, containers refer to
 * others by that index, and build lays the objects out, then writes the offset table and the
 * trailer. The two Expect functions parse a table of cases and name the failing one through
 * SCOPED_TRACE. PrintTo stands in the namespace of Value because GoogleTest finds it by
 * argument-dependent lookup.
 */
#include "PropertyListTestSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <time.h>
#include <type_traits>
#include <variant>

namespace plist {

void PrintTo(const Value& value, std::ostream* out)
{
    // Containers recurse through PrintTo with a blank after each element, so an array of 1 and 2
    // prints as "[1 2 ]". Booleans and numbers fall to the last branch.
    std::visit(
        [out](const auto& item) {
            using Item = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<Item, std::string>) {
                *out << '"' << item << '"';
            } else if constexpr (std::is_same_v<Item, Date>) {
                *out << "date " << item.secondsSince2001;
            } else if constexpr (std::is_same_v<Item, Data>) {
                *out << "data of " << item.size() << " bytes";
            } else if constexpr (std::is_same_v<Item, Array>) {
                *out << '[';
                for (const Value& element : item) {
                    PrintTo(element, out);
                    *out << ' ';
                }
                *out << ']';
            } else if constexpr (std::is_same_v<Item, Dictionary>) {
                *out << '{';
                for (const auto& [key, element] : item) {
                    *out << key << ": ";
                    PrintTo(element, out);
                    *out << ' ';
                }
                *out << '}';
            } else {
                *out << std::boolalpha << item;
            }
        },
        value.storage());
}

} // namespace plist

namespace testing_support {

std::string Fixture(std::string_view name) { return ReadFile(FixturePath(std::string("plist/") + std::string(name))); }

std::string Plist(std::string_view body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + std::string(body) + "</plist>\n";
}

plist::Dictionary Dict(std::vector<std::pair<std::string, plist::Value>> entries)
{
    plist::Dictionary dictionary;
    for (auto& [key, value] : entries)
        dictionary.set(key, std::move(value));
    return dictionary;
}

plist::ReadResult<plist::Dictionary> ReadPropertyListFile(const std::string& path, const plist::PropertyListLimits& limits)
{
    const plist::ReadResult<plist::PropertyListDocument> document = plist::ReadPropertyListDocument(path, limits);
    if (!document)
        return document.error();
    // The document's root is a dictionary: ReadPropertyListDocument refuses any other.
    plist::Dictionary root;
    for (const auto& [key, value] : document->root().entries())
        root.set(std::string(key), plist::PropertyListDocument::ToValue(value));
    return root;
}

std::optional<std::uint64_t> UnsignedInteger(const plist::Value& value)
{
    if (const auto* large = std::get_if<std::uint64_t>(&value.storage()))
        return *large;
    // A signed value counts only from 0 up; the cast would turn -1 into 2^64 - 1.
    if (const auto* number = value.integer(); number && *number >= 0)
        return static_cast<std::uint64_t>(*number);
    return std::nullopt;
}

std::string BigEndian(std::uint64_t value, std::size_t width)
{
    std::string bytes(width, '\0');
    // Fills from the last byte back, so bits beyond width bytes are dropped: 0x1234 gives 12 34 in
    // two bytes and 34 in one.
    for (std::size_t i = width; i-- > 0; value >>= 8)
        bytes[i] = static_cast<char>(value & 0xFF);
    return bytes;
}

std::string BinaryPlist::Marker(unsigned type, std::uint64_t count)
{
    // The low four bits hold the count: type 5 with 3 is 0x53. The value 15 there means that the
    // count follows, so 15 itself already takes the long form.
    if (count < 15)
        return std::string(1, static_cast<char>(type << 4 | count));
    // 0x13 marks an integer of 2^3 = 8 bytes, the width BigEndian then writes.
    return std::string(1, static_cast<char>(type << 4 | 0xF)) + "\x13" + BigEndian(count, 8);
}

std::size_t BinaryPlist::add(std::string bytes)
{
    _objects.push_back(std::move(bytes));
    return _objects.size() - 1;
}

std::string BinaryPlist::build(std::size_t top) const
{
    std::string out = "bplist00";
    std::string table;
    for (const std::string& object : _objects) {
        // out already holds the eight-byte header, so the first object's offset is 8.
        table += BigEndian(out.size(), 8);
        out += object;
    }
    const std::size_t tableOffset = out.size();
    out += table;
    // The 32-byte trailer: six zero bytes, the sizes of an offset and of a reference, then object
    // count, top object and table position.
    out += std::string(6, '\0') + static_cast<char>(8) + static_cast<char>(_width);
    out += BigEndian(_objects.size(), 8) + BigEndian(top, 8) + BigEndian(tableOffset, 8);
    return out;
}

std::string BinaryPlist::refs(const std::vector<std::size_t>& items) const
{
    std::string bytes;
    for (const std::size_t item : items)
        bytes += BigEndian(item, _width);
    return bytes;
}

double CpuSeconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void ExpectRefusals(const std::vector<Refusal>& cases)
{
    for (const auto& [name, bytes, limits, expected] : cases) {
        SCOPED_TRACE(name);
        const plist::ReadResult<plist::Value> read = plist::ParsePropertyList(bytes, limits);
        // Leaves this function at the first accepted case, as error() is read next; later cases
        // are then not run.
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().text(), expected);
    }
}

void ExpectLimitsHold(const std::vector<LimitCase>& cases)
{
    for (const auto& [name, bytes, limits, accepted] : cases) {
        SCOPED_TRACE(name);
        const double start = CpuSeconds();
        EXPECT_EQ(plist::ParsePropertyList(bytes, limits).has_value(), accepted);
        EXPECT_LT(CpuSeconds() - start, 2.0);
    }
}

} // namespace testing_support
