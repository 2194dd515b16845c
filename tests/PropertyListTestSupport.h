#pragma once

// What the property-list tests of both forms share: documents to read,
// binary files written object by object, values to compare with, and the
// reads that only tests make.
#include "plist/PropertyList.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plist {

// Readable failure messages for values.
void PrintTo(const Value& value, std::ostream* out);

} // namespace plist

namespace testing_support {

// The bytes of tests/fixtures/plist/<name>.
std::string Fixture(std::string_view name);

// An XML property list around body, with the declaration a writer gives it.
std::string Plist(std::string_view body);

plist::Dictionary Dict(std::vector<std::pair<std::string, plist::Value>> entries);

// Default limits but for one field: LimitsWith(&PropertyListLimits::maxDepth, 3).
template <typename Field>
plist::PropertyListLimits LimitsWith(Field field, std::size_t value)
{
    plist::PropertyListLimits limits;
    limits.*field = value;
    return limits;
}

// The file at path read with its root made a tree of values; a root that is
// not a dictionary is refused.
plist::ReadResult<plist::Dictionary> ReadPropertyListFile(const std::string& path,
                                                          const plist::PropertyListLimits& limits = {});

// An integer value as unsigned, from 0 to 2^64 - 1; none for any other value.
std::optional<std::uint64_t> UnsignedInteger(const plist::Value& value);

// value as an unsigned number of width bytes, most significant first.
std::string BigEndian(std::uint64_t value, std::size_t width);

// Writes binary property lists object by object, for the structures that an
// ordinary writer never makes: cycles, heavily shared containers, deep
// chains, odd markers. Offsets are 8 bytes wide; references as chosen.
class BinaryPlist {
public:
    explicit BinaryPlist(std::size_t referenceWidth = 1) : _width(referenceWidth) {}

    // A marker with its count, the count following as an integer from 15 on.
    static std::string Marker(unsigned type, std::uint64_t count);

    std::size_t add(std::string bytes);
    void replace(std::size_t object, std::string bytes) { _objects[object] = std::move(bytes); }

    std::size_t ascii(std::string_view text) { return add(Marker(0x5, text.size()) + std::string(text)); }
    std::size_t integer(std::int64_t value) { return add("\x13" + BigEndian(static_cast<std::uint64_t>(value), 8)); }
    std::string array(const std::vector<std::size_t>& items) const { return Marker(0xA, items.size()) + refs(items); }
    std::string dictionary(const std::vector<std::size_t>& keys, const std::vector<std::size_t>& values) const
    {
        return Marker(0xD, keys.size()) + refs(keys) + refs(values);
    }

    std::string build(std::size_t top = 0) const;

private:
    std::string refs(const std::vector<std::size_t>& items) const;

    std::size_t _width;
    std::vector<std::string> _objects;
};

// Processor time of this thread, so that a busy machine does not make the
// time bounds of the tests flaky.
double CpuSeconds();

// Bytes that a read under limits refuses, and the text the refusal gives.
struct Refusal {
    const char* name;
    std::string bytes;
    plist::PropertyListLimits limits;
    std::string expected;
};

// Reads the bytes of each case, which must be refused with its text.
void ExpectRefusals(const std::vector<Refusal>& cases);

// Bytes read under limits, and whether they are accepted.
struct LimitCase {
    const char* name;
    std::string bytes;
    plist::PropertyListLimits limits;
    bool accepted;
};

// Reads the bytes of each case, which must be accepted or not as it says,
// within two seconds of processor time however hostile they are.
void ExpectLimitsHold(const std::vector<LimitCase>& cases);

} // namespace testing_support
