// The binary reader: the forms of its objects, its structure, its refusals
// and limits, on files written object by object.
#include "PropertyListTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <optional>
#include <string>

namespace {

using plist::Array;
using plist::Date;
using plist::ParsePropertyList;
using plist::PropertyListLimits;
using plist::Value;
using testing_support::BigEndian;
using testing_support::BinaryPlist;
using testing_support::Dict;
using testing_support::ExpectLimitsHold;
using testing_support::ExpectRefusals;
using testing_support::Fixture;
using testing_support::LimitsWith;

// A binary file whose root is the one object given.
std::string BinaryOf(std::string object)
{
    // Objects are numbered from 0 in the order they are added, and the first one serves as the
    // root.
    BinaryPlist plist;
    plist.add(std::move(object));
    return plist.build();
}

// Overwrites width bytes at position from the end of bytes: the trailer's
// fields lie at 26 (offset width), 25 (reference width), 24 (object count),
// 16 (root object) and 8 (offset table).
std::string Patched(std::string bytes, std::size_t fromEnd, std::uint64_t value, std::size_t width)
{
    // The length stays the same, so all other offsets remain right and only the patched field is
    // wrong. For example, fromEnd 25 with width 1 replaces the single byte of the reference width.
    bytes.replace(bytes.size() - fromEnd, width, BigEndian(value, width));
    return bytes;
}

// A chain of arrays, each holding the next; the innermost is empty.
std::string NestedBinary(std::size_t depth)
{
    // Four-byte references, because the deepest chain has 100,000 objects, more than two bytes can
    // number.
    BinaryPlist plist(4);
    // Object i refers to object i + 1, which is added in the next round. A depth of 3 gives 0 -> 1
    // -> 2, with 2 the empty array added after the loop.
    for (std::size_t i = 0; i + 1 < depth; ++i)
        plist.add(plist.array({i + 1}));
    plist.add(plist.array({}));
    return plist.build();
}

// levels arrays, each holding the next one twice: 2^levels uses of the leaf.
std::string SharedBinary(std::size_t levels, std::string leaf)
{
    // With one-byte references each array takes three bytes, while the values it stands for double
    // at every level. Three levels over one leaf make 1 + 2 + 4 + 8 = 15 values from four objects.
    BinaryPlist plist;
    for (std::size_t i = 0; i < levels; ++i)
        plist.add(plist.array({i + 1, i + 1}));
    // The leaf comes last and so gets the number that the last array refers to twice.
    plist.add(std::move(leaf));
    return plist.build();
}

// Each case is a whole file and the value it must give, or no value where it must be refused. The
// files that need several objects are built first; their references are object numbers and may
// point at objects added later.
TEST(PropertyListBinaryTest, Structure)
{
    BinaryPlist selfContaining;
    // The array is object 0 and its only item is object 0.
    selfContaining.add(selfContaining.array({0}));

    BinaryPlist indirectCycle; // dict -> array -> dict
    indirectCycle.add(indirectCycle.dictionary({1}, {2}));
    indirectCycle.ascii("k");
    indirectCycle.add(indirectCycle.array({0}));

    BinaryPlist sharedLeaf; // one string object under two keys is no cycle
    // Keys 1 and 2 both lead to value 3. A check for cycles may refuse only an object that lies
    // inside itself, not one met a second time.
    sharedLeaf.add(sharedLeaf.dictionary({1, 2}, {3, 3}));
    sharedLeaf.ascii("a");
    sharedLeaf.ascii("b");
    sharedLeaf.ascii("shared");

    BinaryPlist duplicateKeys;
    // Pairs the keys a, b, a with objects 3, 4 and 5, the integers 1, 2 and 3. The result is a = 3
    // in first place, then b = 2.
    duplicateKeys.add(duplicateKeys.dictionary({1, 2, 1}, {3, 4, 5}));
    duplicateKeys.ascii("a");
    duplicateKeys.ascii("b");
    duplicateKeys.integer(1);
    duplicateKeys.integer(2);
    duplicateKeys.integer(3);

    BinaryPlist utf16Key;
    utf16Key.add(utf16Key.dictionary({1}, {2}));
    // The length is given because the text holds a zero byte, at which a plain literal would end.
    // Marker 0x61 announces one UTF-16 unit, here 00 E9 with the high byte first.
    utf16Key.add(std::string("\x61\x00\xE9", 3)); // "é"
    utf16Key.add(std::string("\x08", 1));

    BinaryPlist integerKey;
    // Object 1 is both key and value: fine as a value, refused as a key because it is no string.
    integerKey.add(integerKey.dictionary({1}, {1}));
    integerKey.integer(1);

    // Three is no power of two, so the reader has to put a reference together byte by byte or in
    // some equal way.
    BinaryPlist wideReferences(3);
    wideReferences.add(wideReferences.array({1, 1}));
    wideReferences.add("\x09");

    // A sound file of one object, true. The patched cases below spoil one field of it each, so
    // that a refusal can be laid to that field.
    const std::string valid = BinaryOf("\x09");
    const std::string longText(20, 'x');
    // The two's complement bits of -5, which read as unsigned are 2^64 - 5. In a sixteen-byte
    // integer the high half decides: all ones make it -5, zero makes it 2^64 - 5.
    const std::uint64_t minusFive = static_cast<std::uint64_t>(std::int64_t{-5});
    // Position 40 from the end, used by the object offset cases, is the eight bytes just before
    // the 32-byte trailer, where the offset of the only object lies. Some literals are split, as
    // in "\x5E" "abc", because a hex escape runs on through every hex digit after it and would
    // swallow the letters. In the surrogate pair, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // U+1F600.
    const struct {
        const char* name;
        std::string bytes;
        // No value stands for a refusal; the wording of refusals is checked in the next test.
        std::optional<Value> expected;
    } cases[] = {
        {"one-byte integer is unsigned", BinaryOf("\x10\xFF"), std::int64_t{255}},
        {"eight-byte integer is signed", BinaryOf("\x13" + BigEndian(minusFive, 8)), std::int64_t{-5}},
        {"sixteen-byte integer within range", BinaryOf("\x14" + BigEndian(~0ull, 8) + BigEndian(minusFive, 8)),
         std::int64_t{-5}},
        {"sixteen-byte integer beyond range", BinaryOf("\x14" + BigEndian(1, 8) + BigEndian(0, 8)), std::nullopt},
        {"sixteen-byte integer 2^64 - 5", BinaryOf("\x14" + BigEndian(0, 8) + BigEndian(minusFive, 8)),
         Value(minusFive)},
        {"sixteen-byte integer 2^63", BinaryOf("\x14" + BigEndian(0, 8) + BigEndian(1ull << 63, 8)),
         Value(std::uint64_t{1} << 63)},
        {"sixteen-byte integer 2^63 - 1", BinaryOf("\x14" + BigEndian(0, 8) + BigEndian(~0ull >> 1, 8)),
         std::numeric_limits<std::int64_t>::max()},
        {"sixteen-byte integer -2^63", BinaryOf("\x14" + BigEndian(~0ull, 8) + BigEndian(1ull << 63, 8)),
         std::numeric_limits<std::int64_t>::min()},
        {"sixteen-byte integer, high half of ones over a positive low half",
         BinaryOf("\x14" + BigEndian(~0ull, 8) + BigEndian(5, 8)), std::nullopt},
        {"thirty-two-byte integer", BinaryOf("\x15" + std::string(32, '\0')), std::nullopt},
        {"four-byte real", BinaryOf("\x22" + BigEndian(std::bit_cast<std::uint32_t>(1.5f), 4)), 1.5},
        {"date", BinaryOf("\x33" + BigEndian(std::bit_cast<std::uint64_t>(-1.5), 8)), Date{-1.5}},
        {"four-byte date", BinaryOf("\x32" + BigEndian(0, 4)), std::nullopt},
        {"count following the marker", BinaryOf(BinaryPlist::Marker(0x5, 20) + longText), longText},
        {"count of sixteen bytes", BinaryOf("\x5F\x14" + std::string(16, '\0')), std::nullopt},
        {"count beyond the file", BinaryOf("\x4F\x13" + BigEndian(1ull << 62, 8)), std::nullopt},
        {"string past the objects", BinaryOf("\x5E" "abc"), std::nullopt},
        {"non-ASCII byte in an ASCII string", BinaryOf("\x51\xE9"), std::nullopt},
        {"surrogate pair", BinaryOf(std::string("\x62\xD8\x3D\xDE\x00", 5)), "\xF0\x9F\x98\x80"},
        {"lone leading surrogate at the end", BinaryOf("\x61\xD8\x3D"), std::nullopt},
        {"leading surrogate before a letter", BinaryOf(std::string("\x62\xD8\x3D\x00\x41", 5)), std::nullopt},
        {"lone trailing surrogate", BinaryOf(std::string("\x61\xDC\x00", 3)), std::nullopt},
        {"null", BinaryOf(std::string(1, '\0')), std::nullopt},
        {"fill", BinaryOf("\x0F"), std::nullopt},
        {"uid", BinaryOf("\x80\x01"), std::nullopt},
        {"set", BinaryOf("\xC0"), std::nullopt},
        {"array containing itself", selfContaining.build(), std::nullopt},
        {"cycle through a dictionary and an array", indirectCycle.build(), std::nullopt},
        {"shared leaf", sharedLeaf.build(), Dict({{"a", "shared"}, {"b", "shared"}})},
        {"duplicate keys", duplicateKeys.build(), Dict({{"a", std::int64_t{3}}, {"b", std::int64_t{2}}})},
        {"UTF-16 key", utf16Key.build(), Dict({{"\xC3\xA9", false}})},
        {"integer key", integerKey.build(), std::nullopt},
        {"three-byte references", wideReferences.build(), Array{true, true}},
        {"reference beyond the objects", BinaryOf("\xA1\x05"), std::nullopt},
        {"reference width 0", Patched(valid, 25, 0, 1), std::nullopt},
        {"reference width 9", Patched(valid, 25, 9, 1), std::nullopt},
        {"offset width 0", Patched(valid, 26, 0, 1), std::nullopt},
        {"no objects", Patched(valid, 24, 0, 8), std::nullopt},
        {"root beyond the objects", Patched(valid, 16, 1, 8), std::nullopt},
        {"more objects than the table holds", Patched(valid, 24, 1ull << 61, 8), std::nullopt},
        {"offset table beyond the file", Patched(valid, 8, ~0ull, 8), std::nullopt},
        {"offset table inside the header", Patched(valid, 8, 4, 8), std::nullopt},
        {"object offset inside the header", Patched(valid, 40, 3, 8), std::nullopt},
        {"object offset in the trailer", Patched(valid, 40, valid.size() - 10, 8), std::nullopt},
        {"header only", "bplist00", std::nullopt},
    };
    for (const auto& [name, bytes, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ParsePropertyList(bytes).optional(), expected);
    }
}

// Every refusal says why, and where: the byte that failed its check, the
// limit that was met.
TEST(PropertyListBinaryTest, RefusalsSayWhyAndWhere)
{
    // Cut to 100 bytes, the last 32 are taken for the trailer. It then starts at byte 68, and the
    // offset width, 26 bytes from the end, is read at byte 74.
    const std::string types = Fixture("types.bin");
    BinaryPlist selfContaining;
    selfContaining.add(selfContaining.array({0}));
    // The first object lies at byte 8, after the header, and the other positions follow from
    // there. In "ab\xE9" the marker is at 8, the letters at 9 and 10, and the bad byte at 11. The
    // four nested arrays take five bytes each, a marker and a four-byte reference, so object 3
    // lies at 8 + 3 * 5 = 23.
    ExpectRefusals({
        {"binary cut short", types.substr(0, 100), {},
         "at byte 74: the trailer gives offsets 32 bytes wide (1 to 8 are read)"},
        {"binary header only", "bplist00", {},
         "it holds 8 bytes, fewer than the 40 of a binary property list's header and trailer"},
        {"binary array containing itself", selfContaining.build(), {}, "at byte 8: object 0 contains itself"},
        {"binary string past the objects", BinaryOf("\x5E" "abc"), {},
         "at byte 8: object 0 (marker 0x5E): its 14 items or bytes run past the objects"},
        {"binary null", BinaryOf(std::string(1, '\0')), {},
         "at byte 8: object 0 (marker 0x00) is null or fill, which a property list cannot hold as a value"},
        {"binary integer of 32 bytes", BinaryOf("\x15" + std::string(32, '\0')), {},
         "at byte 8: object 0 (marker 0x15): an integer of 32 bytes (at most 16 are read)"},
        {"binary integer beyond 2^64", BinaryOf("\x14" + BigEndian(1, 8) + BigEndian(0, 8)), {},
         "at byte 8: object 0 (marker 0x14): a 16-byte integer beyond the integers a property list holds (-2^63 to "
         "2^64-1)"},
        {"binary byte beyond ASCII", BinaryOf("\x53" "ab\xE9"), {},
         "at byte 11: object 0 (marker 0x53): the byte 0xE9 in an ASCII string"},
        {"binary reference beyond the objects", BinaryOf("\xA1\x05"), {},
         "at byte 9: object 0 refers to object 5, but the file has 1"},
        {"binary past the value limit", SharedBinary(3, "\x09"), LimitsWith(&PropertyListLimits::maxNodes, 14),
         "at byte 14: object 2 holds more than the 14 values and keys a property list may make (the value limit)"},
        {"binary past the depth limit", NestedBinary(4), LimitsWith(&PropertyListLimits::maxDepth, 3),
         "at byte 23: object 3 lies among containers nested deeper than the 3 levels a property list may have (the "
         "depth limit)"},
    });
}

// Small files can stand for enormous trees, so the limits have to apply to the values made and not
// only to the bytes read. Most limits are tried from both sides, at the largest input that passes
// and at one step beyond.
TEST(PropertyListBinaryTest, LimitsStopHostileFilesQuickly)
{
    const auto depth = &PropertyListLimits::maxDepth;
    const auto nodes = &PropertyListLimits::maxNodes;
    const auto text = &PropertyListLimits::maxTextBytes;
    // One hundred bytes of text; three levels of sharing use it 8 times, 800 bytes in all, hence
    // the limits of 800 and 799.
    const std::string hundredBytes = BinaryPlist::Marker(0x5, 100) + std::string(100, 'x');
    // The last field says whether the file must be read. Ten levels make 2^11 - 1 = 2,047 values
    // and pass; sixteen make 131,071 from fewer than 300 bytes and go past the allowance by size.
    // With 64 levels the leaf alone is used 2^64 times, more than a 64-bit counter can hold, so a
    // count that wrapped round could let the file through.
    ExpectLimitsHold({
        {"binary at the depth limit", NestedBinary(3), LimitsWith(depth, 3), true},
        {"binary past the depth limit", NestedBinary(4), LimitsWith(depth, 3), false},
        {"binary nested 100000 deep", NestedBinary(100'000), {}, false},
        {"shared arrays at the node budget", SharedBinary(3, "\x09"), LimitsWith(nodes, 15), true},
        {"shared arrays past the node budget", SharedBinary(3, "\x09"), LimitsWith(nodes, 14), false},
        // The budget also follows the file's size: 64 values a byte and a little more.
        {"shared arrays within the allowance for the file's size", SharedBinary(10, "\x09"), {}, true},
        {"shared arrays past the allowance for the file's size", SharedBinary(16, "\x09"), {}, false},
        {"shared arrays expanding to 2^64 values", SharedBinary(64, "\x09"), {}, false},
        {"shared text at the text budget", SharedBinary(3, hundredBytes), LimitsWith(text, 800), true},
        {"shared text past the text budget", SharedBinary(3, hundredBytes), LimitsWith(text, 799), false},
        {"shared text expanding to 2^40 bytes", SharedBinary(40, hundredBytes), {}, false},
    });
}

} // namespace
