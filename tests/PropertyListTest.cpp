/*
 * Tests the property list reader in its XML and binary forms, from memory and from files: which
 * values come out, which inputs are refused, with what message and within what limits. Fixture
 * files cover ordinary input, while BinaryPlist assembles malformed or heavily shared binary files
 * object by object and the small builders around it make XML, UTF-16 and large schedules. Most
 * tests walk a table whose expected value is empty where the input must be refused. The tests keep
 * no state in common; those that need files on disk make a TempDir of their own.
 */
#include "plist/PropertyList.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <limits>
#include <ostream>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace plist {

// Readable failure messages for values.
void PrintTo(const Value& value, std::ostream* out)
{
    // Arrays and dictionaries call PrintTo again for their elements, so a nested value is printed
    // to its full depth on one line. Data shows its size alone, which keeps a failure message
    // short.
    std::visit(
        [out](const auto& item) {
            using Item = std::decay_t<decltype(item)>;
            // The branch is chosen at compile time for each alternative of the variant, so an
            // alternative without a branch of its own must be able to go through << in the last
            // one. There boolalpha makes a bool read as true or false and leaves numbers as they
            // are.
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

namespace {

using plist::Array;
using plist::Data;
using plist::Date;
using plist::Dictionary;
using plist::ParsePropertyList;
using plist::PropertyListLimits;
using plist::ReadPropertyListFile;
using plist::Value;
using testing_support::FixturePath;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

std::string Fixture(std::string_view name) { return ReadFile(FixturePath(std::string("plist/") + std::string(name))); }

std::string Plist(std::string_view body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + std::string(body) + "</plist>\n";
}

Dictionary Dict(std::vector<std::pair<std::string, Value>> entries)
{
    // The pairs are taken by value so that their values can be moved out here. They go in through
    // set, in the order listed, which means a key listed twice would follow the dictionary's own
    // rule for duplicates.
    Dictionary dictionary;
    for (auto& [key, value] : entries)
        dictionary.set(key, std::move(value));
    return dictionary;
}

std::string BigEndian(std::uint64_t value, std::size_t width)
{
    // Filled from the last byte to the first, taking the low 8 bits each time: BigEndian(258, 4)
    // gives 00 00 01 02. A width above 8 gets leading zeros, and a width too small for the value
    // drops its high bytes without notice.
    std::string bytes(width, '\0');
    for (std::size_t i = width; i-- > 0; value >>= 8)
        bytes[i] = static_cast<char>(value & 0xFF);
    return bytes;
}

// Writes binary property lists object by object, for the structures that an
// ordinary writer never makes: cycles, heavily shared containers, deep
// chains, odd markers. Offsets are 8 bytes wide; references as chosen.
class BinaryPlist {
public:
    explicit BinaryPlist(std::size_t referenceWidth = 1) : _width(referenceWidth) {}

    // A marker with its count, the count following as an integer from 15 on.
    static std::string Marker(unsigned type, std::uint64_t count)
    {
        // The low half of the marker byte holds counts up to 14, and 15 there announces that an
        // integer object follows. Three ASCII characters give 0x53; twenty give 0x5F, then 0x13
        // and the count in 8 bytes.
        if (count < 15)
            return std::string(1, static_cast<char>(type << 4 | count));
        return std::string(1, static_cast<char>(type << 4 | 0xF)) + "\x13" + BigEndian(count, 8);
    }

    // Returns the object's index, which is what other objects use to refer to it. Indexes follow
    // the order of the calls from 0 on, so a test can refer to an object it has not added yet by
    // working out its number in advance.
    std::size_t add(std::string bytes)
    {
        _objects.push_back(std::move(bytes));
        return _objects.size() - 1;
    }
    // Lets an object be reserved first and filled once the objects it refers to are known. A
    // changed length does no harm, because offsets are worked out in build. The index must have
    // come from add already.
    void replace(std::size_t object, std::string bytes) { _objects[object] = std::move(bytes); }

    std::size_t ascii(std::string_view text) { return add(Marker(0x5, text.size()) + std::string(text)); }
    // 0x13 is an integer of 2^3 = 8 bytes. Small numbers get that width as well, so the narrower
    // forms need hand-written bytes.
    std::size_t integer(std::int64_t value) { return add("\x13" + BigEndian(static_cast<std::uint64_t>(value), 8)); }
    std::string array(const std::vector<std::size_t>& items) const { return Marker(0xA, items.size()) + refs(items); }
    // The references to all keys come first and those to the values after them, with the count
    // being the number of pairs. Both lists must therefore have the same length, which is not
    // checked here.
    std::string dictionary(const std::vector<std::size_t>& keys, const std::vector<std::size_t>& values) const
    {
        return Marker(0xD, keys.size()) + refs(keys) + refs(values);
    }

    // Lays out the 8-byte header, the objects, the offset table and a 32-byte trailer. An object's
    // offset is the length of the output just before it is appended, so the first one lies at byte
    // 8. With the single object 0x09 the file has 8 + 1 + 8 + 32 = 49 bytes. The top object is not
    // checked against the count, so it can be made invalid on purpose.
    std::string build(std::size_t top = 0) const
    {
        std::string out = "bplist00";
        std::string table;
        for (const std::string& object : _objects) {
            table += BigEndian(out.size(), 8);
            out += object;
        }
        const std::size_t tableOffset = out.size();
        out += table;
        // Six zero bytes, then the two widths; with the three 8-byte fields of the next line they
        // make up the 32 bytes of the trailer.
        out += std::string(6, '\0') + static_cast<char>(8) + static_cast<char>(_width);
        out += BigEndian(_objects.size(), 8) + BigEndian(top, 8) + BigEndian(tableOffset, 8);
        return out;
    }

private:
    // An index that needs more than _width bytes loses its high part: 300 in one byte would become
    // 44. Builders that make many objects therefore ask for 4-byte references.
    std::string refs(const std::vector<std::size_t>& items) const
    {
        std::string bytes;
        for (const std::size_t item : items)
            bytes += BigEndian(item, _width);
        return bytes;
    }

    // Bytes per reference, used by refs and also written into the trailer, so that the file
    // describes itself correctly unless a test patches it.
    std::size_t _width;
    // In file order; an object's place here is its reference number.
    std::vector<std::string> _objects;
};

// A binary file whose root is the one object given.
std::string BinaryOf(std::string object)
{
    BinaryPlist plist;
    plist.add(std::move(object));
    return plist.build();
}

// Overwrites width bytes at position from the end of bytes: the trailer's
// fields lie at 26 (offset width), 25 (reference width), 24 (object count),
// 16 (root object) and 8 (offset table).
std::string Patched(std::string bytes, std::size_t fromEnd, std::uint64_t value, std::size_t width)
{
    // The replacement is exactly width bytes long, so the file keeps its size and the other fields
    // stay where they are. fromEnd must not exceed the size. In a file with one object, position
    // 40 is that object's entry in the offset table: 32 bytes of trailer and 8 of table.
    bytes.replace(bytes.size() - fromEnd, width, BigEndian(value, width));
    return bytes;
}

// Processor time of this thread, so that a busy machine does not make the
// time bounds below flaky.
double CpuSeconds()
{
    // The clock counts from a start of its own, so a single result means little; callers subtract
    // two results taken on the same thread.
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

TEST(PropertyListTest, XmlAndBinaryFromAnotherWriterReadTheSame)
{
    const std::optional<Dictionary> xml = ReadPropertyListFile(FixturePath("plist/types.xml")).optional();
    const std::optional<Dictionary> binary = ReadPropertyListFile(FixturePath("plist/types.bin")).optional();
    ASSERT_TRUE(xml);
    ASSERT_TRUE(binary);
    // Equality of the two forms is settled first. The cases below can then look at the XML result
    // alone and still vouch for the binary one.
    EXPECT_EQ(*xml, *binary);
    // The 30 keys of the table below and "Jobs", which is checked separately at the end. A key
    // added to the fixtures but not to the table shows up here.
    EXPECT_EQ(xml->size(), 31u);
    EXPECT_EQ(xml->begin()->first, "string"); // keys stay in file order

    Array counting;
    // 300 items are more than a marker byte can count and make more than 256 distinct objects, so
    // the binary file has to use a separate count and references wider than one byte. The values
    // themselves pass from one byte to two at 256.
    for (std::int64_t i = 0; i < 300; ++i)
        counting.emplace_back(i);
    Data bytes;
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
    // end.
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i));
    // The integer rows sit where a wider form becomes necessary: 255 is the last to fit in one
    // unsigned byte, 256 needs two, 65536 four and 4294967296 eight. The ends of the signed range
    // and -1 check that the sign survives.
    const struct {
        const char* key;
        Value expected;
    } cases[] = {
        {"string", "hello"},
        {"empty string", ""},
        {"blank string", "  "},
        {"escaped", "a<b & c>\"d'"},
        {"unicode", "Gr\xC3\xBC\xC3\x9F" "e, \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"astral", "clef \xF0\x9D\x84\x9E smile \xF0\x9F\x98\x80"},
        {"zero", std::int64_t{0}},
        {"one byte", std::int64_t{255}},
        {"two bytes", std::int64_t{256}},
        {"four bytes", std::int64_t{65536}},
        {"eight bytes", std::int64_t{4294967296}},
        {"max", std::numeric_limits<std::int64_t>::max()},
        {"negative", std::int64_t{-1}},
        {"min", std::numeric_limits<std::int64_t>::min()},
        {"real", 1.5},
        {"negative real", -0.25},
        {"huge real", 1e300},
        {"infinity", HUGE_VAL},
        {"negative infinity", -HUGE_VAL},
        {"true", true},
        {"false", false},
        {"date", Date{730907130}},
        {"reference date", Date{0}},
        {"old date", Date{-992490140}},
        {"data", bytes},
        {"empty data", Data{}},
        {"empty array", Array{}},
        {"empty dict", Dictionary{}},
        {"counting", counting},
        {"nested",
         Dict({{"list", Array{std::int64_t{1}, "two", Array{3.0, Dict({{"four", true}})}}},
               {"dict", Dict({{"a", Dict({{"b", Dict({{"c", "deep"}})}})}})}})},
    };
    for (const auto& [key, expected] : cases) {
        SCOPED_TRACE(key);
        const Value* actual = xml->find(key);
        // A missing key stops the test here, before the pointer is followed.
        ASSERT_TRUE(actual);
        EXPECT_EQ(*actual, expected);
    }
    const Value* job = xml->find("Jobs")->dictionary()->find("report");
    EXPECT_EQ(*job, Value(Dict({{"time", "0 * * * *"}, {"command", Array{"--report", "--to=mail"}}})));
}

TEST(PropertyListTest, XmlScalarForms)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Rows by kind. Integers take one sign and an optional 0x; from 2^63 to 2^64 - 1 they come out
    // unsigned, and one step beyond either end is refused. Dates count seconds from 2001:
    // 2000-02-29T23:59:59Z is 306 days and 1 second earlier, 306 * 86400 + 1 = 26438401. In
    // base64, AAEC is the 24 bits 00 01 02; AA carries 12 bits, enough for one byte, while a
    // single A carries 6 and is refused.
    const struct {
        const char* element;
        // For reals, a number out of range is still a number. 123456789e301 is about 1.23e309,
        // past the largest double of about 1.8e308, although its exponent alone would fit; it
        // reads as infinity. 1e-310 is below the normal range but can be held as a subnormal, so
        // it must not turn into zero.
        std::optional<Value> expected;
    } cases[] = {
        {"<integer> 42\n</integer>", std::int64_t{42}},
        {"<integer>+7</integer>", std::int64_t{7}},
        {"<integer>-0x10</integer>", std::int64_t{-16}},
        {"<integer>0X1f</integer>", std::int64_t{31}},
        {"<integer>-9223372036854775808</integer>", std::numeric_limits<std::int64_t>::min()},
        {"<integer>0x7fffffffffffffff</integer>", std::numeric_limits<std::int64_t>::max()},
        {"<integer>9223372036854775807</integer>", std::numeric_limits<std::int64_t>::max()},
        {"<integer>9223372036854775808</integer>", Value(std::uint64_t{1} << 63)},
        {"<integer>18446744073709551615</integer>", Value(~std::uint64_t{0})},
        {"<integer>0xFFFFFFFFFFFFFFFF</integer>", Value(~std::uint64_t{0})},
        {"<integer>18446744073709551616</integer>", std::nullopt},
        {"<integer>-9223372036854775809</integer>", std::nullopt},
        {"<integer>-0</integer>", std::int64_t{0}},
        {"<integer/>", std::nullopt},
        {"<integer>0x</integer>", std::nullopt},
        {"<integer>--1</integer>", std::nullopt},
        {"<integer>1.5</integer>", std::nullopt},
        {"<integer>12abc</integer>", std::nullopt},
        {"<real>-2</real>", -2.0},
        {"<real>+3.25</real>", 3.25},
        {"<real>1e3</real>", 1000.0},
        {"<real>+infinity</real>", HUGE_VAL},
        {"<real>-inf</real>", -HUGE_VAL},
        {"<real>nan</real>", nan},
        // Beyond the range of a double: infinity or zero, with the sign.
        {"<real>1e400</real>", HUGE_VAL},
        {"<real>-1e400</real>", -HUGE_VAL},
        {"<real>123456789e301</real>", HUGE_VAL},
        {"<real>1e-400</real>", 0.0},
        {"<real>-0.0001e-320</real>", -0.0},
        {"<real>1e-310</real>", 1e-310},
        {"<real>1e99999999999999999999</real>", HUGE_VAL},
        {"<real>1.5.2</real>", std::nullopt},
        {"<real>+-1</real>", std::nullopt},
        {"<real></real>", std::nullopt},
        {"<date>2001-01-01T00:00:00Z</date>", Date{0}},
        {"<date>2000-02-29T23:59:59Z</date>", Date{-26438401}},
        {"<date>2023-02-29T00:00:00Z</date>", std::nullopt},
        {"<date>2024-13-01T00:00:00Z</date>", std::nullopt},
        {"<date>2024-01-01T24:00:00Z</date>", std::nullopt},
        {"<date>2024-01-01 00:00:00Z</date>", std::nullopt},
        {"<date>2024-01-01T00:00:00</date>", std::nullopt},
        {"<data>AAEC</data>", Data{0, 1, 2}},
        {"<data>\n\tAA\n\tEC\n</data>", Data{0, 1, 2}},
        {"<data>AAE=</data>", Data{0, 1}},
        {"<data>AA</data>", Data{0}},
        {"<data/>", Data{}},
        {"<data>A</data>", std::nullopt},
        {"<data>AA=A</data>", std::nullopt},
        {"<data>A===</data>", std::nullopt},
        {"<data>AA*A</data>", std::nullopt},
        {"<true/>", true},
        {"<false></false>", false},
        {"<true>yes</true>", std::nullopt},
        {"<true><dict/></true>", std::nullopt},
        {"<string/>", ""},
        {"<string>a &amp; b &#x263A;</string>", "a & b \xE2\x98\xBA"},
        {"<string>a<![CDATA[<b>]]>c</string>", "a<b>c"},
        {"<string>line\r\nbreak</string>", "line\nbreak"},
        {"<string>a<b/></string>", std::nullopt},
    };
    for (const auto& [element, expected] : cases) {
        SCOPED_TRACE(element);
        const std::optional<Value> actual = ParsePropertyList(Plist(element)).optional();
        // NaN is not equal to itself, so EXPECT_EQ would fail on a correct result. That row is
        // checked with isnan instead; refusals have no expected value and take the other branch.
        if (expected && expected->real() && std::isnan(*expected->real()))
            EXPECT_TRUE(actual && actual->real() && std::isnan(*actual->real()));
        else
            EXPECT_EQ(actual, expected);
    }
}

TEST(PropertyListTest, XmlStructure)
{
    // The correct document that several rows below extend at one end, so that what is added is the
    // sole reason for refusing them.
    const std::string valid = Plist("<dict><key>a</key><string>x</string></dict>");
    // An empty key and an empty string are ordinary content, and "<key/>" counts as a key. Inside
    // a dictionary keys and values must alternate, and text other than blanks is refused between
    // elements.
    const struct {
        const char* name;
        // A std::string, so that the row with a nul byte keeps what follows it. A reader that
        // stopped at the nul would take that document for complete and miss the trailing x.
        std::string document;
        std::optional<Value> expected;
    } cases[] = {
        {"comments anywhere", Plist("<!-- c --><dict><!-- c --><key>a</key><!-- <key> --><string>x</string></dict>"),
         Dict({{"a", "x"}})},
        {"byte-order mark", "\xEF\xBB\xBF" + valid, Dict({{"a", "x"}})},
        {"internal document type", "<?xml version=\"1.0\"?><!DOCTYPE plist [ <!ELEMENT plist ANY> ]>"
         "<plist><dict><key>a</key><string>x</string></dict></plist>", Dict({{"a", "x"}})},
        {"no declaration, no version", "<plist><array/></plist>", Array{}},
        {"empty element forms", Plist("<dict><key/><string/><key>a</key><array/><key>d</key><dict/></dict>"),
         Dict({{"", ""}, {"a", Array{}}, {"d", Dictionary{}}})},
        {"blanks between elements", Plist("\n <array>\n  <integer>1</integer>\n </array>\n"), Array{std::int64_t{1}}},
        {"unknown element", Plist("<dict><key>a</key><strng>x</strng></dict>"), std::nullopt},
        {"unknown root", Plist("<set/>"), std::nullopt},
        {"key without value", Plist("<dict><key>a</key></dict>"), std::nullopt},
        {"two keys in a row", Plist("<dict><key>a</key><key>b</key><string/></dict>"), std::nullopt},
        {"value without key", Plist("<dict><string>x</string></dict>"), std::nullopt},
        {"key in an array", Plist("<array><key>a</key></array>"), std::nullopt},
        {"key as the root", Plist("<key>a</key>"), std::nullopt},
        {"element inside a key", Plist("<dict><key>a<b/></key><string/></dict>"), std::nullopt},
        {"text in a dict", Plist("<dict>x<key>a</key><string/></dict>"), std::nullopt},
        {"text after a value", Plist("<dict><key>a</key><string/>x</dict>"), std::nullopt},
        {"text in an array", Plist("<array><string/>x</array>"), std::nullopt},
        {"text beside the root value", Plist("x<dict/>"), std::nullopt},
        {"text before the document", "x" + valid, std::nullopt},
        {"text after the document", valid + "x", std::nullopt},
        {"nul byte after the document", valid + std::string(1, '\0') + "x", std::nullopt},
        {"two documents", valid + valid, std::nullopt},
        {"two root values", Plist("<dict/><dict/>"), std::nullopt},
        {"empty plist", Plist(""), std::nullopt},
        {"no plist element", "<dict/>", std::nullopt},
        {"mismatched tags", Plist("<dict></array>"), std::nullopt},
        {"unclosed plist", "<plist><dict/>", std::nullopt},
        {"empty input", "", std::nullopt},
        {"blank input", " \n", std::nullopt},
        {"binary of another version", "bplist01", std::nullopt},
    };
    for (const auto& [name, document, expected] : cases) {
        SCOPED_TRACE(name);
        // Refusals compare as an empty optional here, whatever their reason; the wording is
        // checked in RefusalsSayWhyAndWhere.
        EXPECT_EQ(ParsePropertyList(document).optional(), expected);
    }
}

TEST(PropertyListTest, BinaryStructure)
{
    BinaryPlist selfContaining;
    // The first object added gets index 0, so the reference to 0 written here points back at the
    // array itself.
    selfContaining.add(selfContaining.array({0}));

    BinaryPlist indirectCycle; // dict -> array -> dict
    // Object 0 is the dictionary, 1 its key and 2 its value; object 2 is an array that refers to 0
    // again. The loop closes after two steps, so looking for direct self-reference would not find
    // it.
    indirectCycle.add(indirectCycle.dictionary({1}, {2}));
    indirectCycle.ascii("k");
    indirectCycle.add(indirectCycle.array({0}));

    BinaryPlist sharedLeaf; // one string object under two keys is no cycle
    // Object 3 is the value of both keys. A reader that refused an object merely for having been
    // visited before would reject this file; a cycle exists only where an object is met again
    // while still inside it.
    sharedLeaf.add(sharedLeaf.dictionary({1, 2}, {3, 3}));
    sharedLeaf.ascii("a");
    sharedLeaf.ascii("b");
    sharedLeaf.ascii("shared");

    BinaryPlist duplicateKeys;
    // The key references are a, b, a and the values 1, 2, 3. The second a replaces the value 1 by
    // 3 while a keeps its place ahead of b, as the expected row shows.
    duplicateKeys.add(duplicateKeys.dictionary({1, 2, 1}, {3, 4, 5}));
    duplicateKeys.ascii("a");
    duplicateKeys.ascii("b");
    duplicateKeys.integer(1);
    duplicateKeys.integer(2);
    duplicateKeys.integer(3);

    BinaryPlist utf16Key;
    utf16Key.add(utf16Key.dictionary({1}, {2}));
    // The length is given because the second byte is a nul, which would otherwise end the literal.
    // Marker 0x61 means one UTF-16 unit, here 0x00E9.
    utf16Key.add(std::string("\x61\x00\xE9", 3)); // "é"
    utf16Key.add(std::string("\x08", 1));

    BinaryPlist integerKey;
    // Object 1 serves as key and value alike. An integer is fine as the value, so the refusal has
    // to come from its use as a key.
    integerKey.add(integerKey.dictionary({1}, {1}));
    integerKey.integer(1);

    BinaryPlist wideReferences(3);
    // After the marker 0xA2 come the bytes 00 00 01 twice. Three is not a power of two, so a
    // reader that handles just the widths 1, 2, 4 and 8 would fail here.
    wideReferences.add(wideReferences.array({1, 1}));
    wideReferences.add("\x09");

    // The 49-byte file that Patched damages one field at a time: the object at byte 8, its table
    // entry from 9 to 16, the trailer from 17 on. An offset of size - 10 = 39 thus points into the
    // trailer.
    const std::string valid = BinaryOf("\x09");
    const std::string longText(20, 'x');
    // The bit pattern of -5, which read without a sign is 2^64 - 5. The sixteen-byte rows use it
    // for both numbers, depending on the high half.
    const std::uint64_t minusFive = static_cast<std::uint64_t>(std::int64_t{-5});
    // In a sixteen-byte integer the high half decides the sign. All ones over the pattern of -5
    // give -5, and zero over the same pattern gives 2^64 - 5. All ones over a plain 5 mean 5 -
    // 2^64, below -2^63, so that row is refused, as is a high half of 1, which is 2^64 or more.
    const struct {
        const char* name;
        // Several rows aim at arithmetic that wraps. 2^61 objects with 8-byte offsets need 2^64
        // bytes of table, which is 0 in 64 bits, so a bare multiplication would find that it fits.
        // A table offset of 2^64 - 1 wraps as soon as a length is added. Such sizes have to be
        // compared by dividing or subtracting.
        std::string bytes;
        // The surrogate pair D83D DE00 becomes one character: 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600, four bytes in UTF-8. Either half on its own has no UTF-8 form, so those rows
        // expect nothing.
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

TEST(PropertyListTest, TruncatedFilesReadAsNone)
{
    for (const char* name : {"types.xml", "types.bin"}) {
        const std::string whole = Fixture(name);
        // The whole file must read, or the refusals below would prove nothing about the cut.
        ASSERT_TRUE(ParsePropertyList(whole)) << name;
        // For the binary form, 7 bytes are one short of the header, 40 are the length of header
        // and trailer together, and taking 33 off removes the trailer and the last byte of the
        // offset table. Wherever the cut falls, the last 32 bytes are no longer the trailer that
        // was written.
        for (const std::size_t keep : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{40}, whole.size() / 2,
                                       whole.size() - 33, whole.size() - 10}) {
            SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(keep));
            EXPECT_FALSE(ParsePropertyList(whole.substr(0, keep)));
        }
    }
}

TEST(PropertyListTest, DuplicateXmlKeysKeepTheFirstPlaceAndTheLastValue)
{
    // The XML counterpart of the duplicateKeys row in BinaryStructure, so both forms must settle a
    // repeated key alike.
    const std::optional<Value> root = ParsePropertyList(Plist(
        "<dict><key>a</key><integer>1</integer><key>b</key><integer>2</integer><key>a</key><integer>3</integer></dict>")).optional();
    ASSERT_TRUE(root);
    EXPECT_EQ(*root, Value(Dict({{"a", std::int64_t{3}}, {"b", std::int64_t{2}}})));
}

TEST(PropertyListTest, LargeDictionaryKeepsOrderAndFindsEveryKey)
{
    constexpr std::int64_t count = 50'000;
    Dictionary dictionary;
    for (std::int64_t i = 0; i < count; ++i)
        dictionary.set("k" + std::to_string(i), i);
    // Sets the even keys a second time. That must overwrite in place: the size stays at 50,000 and
    // the walk below still meets k0, k1, k2 in turn, with 0, 1, -2 as their values.
    for (std::int64_t i = 0; i < count; i += 2)
        dictionary.set("k" + std::to_string(i), -i);
    ASSERT_EQ(dictionary.size(), static_cast<std::size_t>(count));
    std::int64_t i = 0;
    // Bound by reference, so &value is the address inside the dictionary. The comparison with find
    // below therefore asks for the very same element, not for an equal copy.
    for (const auto& [key, value] : dictionary) {
        ASSERT_EQ(key, "k" + std::to_string(i));
        ASSERT_EQ(*value.integer(), i % 2 ? i : -i);
        ASSERT_EQ(dictionary.find(key), &value);
        ++i;
    }
    // One past the last key that was set, and then an empty key, which was not set either.
    EXPECT_FALSE(dictionary.find("k50000"));
    EXPECT_FALSE(dictionary.find(""));
}

// A chain of arrays, each holding the next; the innermost is empty.
std::string NestedXml(std::size_t depth)
{
    std::string body;
    // "<array>" and "</array>" have 7 and 8 characters, 15 for a level.
    body.reserve(depth * 15);
    for (std::size_t i = 0; i < depth; ++i)
        body += "<array>";
    for (std::size_t i = 0; i < depth; ++i)
        body += "</array>";
    return Plist(body);
}

std::string NestedBinary(std::size_t depth)
{
    // One- and two-byte references end at 255 and 65535, while the deepest chain asked for here
    // has 100,000 objects.
    BinaryPlist plist(4);
    // Object i holds object i + 1; the last one, added after the loop, is empty. For depth 3 that
    // is 0 -> 1 -> 2. Writing i + 1 < depth avoids the wrap that depth - 1 would give for 0,
    // although one array is still made then.
    for (std::size_t i = 0; i + 1 < depth; ++i)
        plist.add(plist.array({i + 1}));
    plist.add(plist.array({}));
    return plist.build();
}

// levels arrays, each holding the next one twice: 2^levels uses of the leaf.
std::string SharedBinary(std::size_t levels, std::string leaf)
{
    // Three levels make 1 + 2 + 4 = 7 arrays and 8 leaves when followed, 15 values out of 4
    // objects. Even at 64 levels there are just 65 objects, so one-byte references are enough.
    BinaryPlist plist;
    for (std::size_t i = 0; i < levels; ++i)
        plist.add(plist.array({i + 1, i + 1}));
    plist.add(std::move(leaf));
    return plist.build();
}

TEST(PropertyListTest, LimitsStopHostileFilesQuickly)
{
    // The field is a pointer to a member, so one helper can set whichever limit a row is about.
    // The other limits keep their defaults and should not be what stops the row.
    const auto limitsWith = [](auto field, std::size_t value) {
        PropertyListLimits limits;
        limits.*field = value;
        return limits;
    };
    const auto depth = &PropertyListLimits::maxDepth;
    const auto nodes = &PropertyListLimits::maxNodes;
    const auto text = &PropertyListLimits::maxTextBytes;
    // Under three levels of sharing this text is used 8 times, which makes the 800 bytes of the
    // text budget rows although the file holds it once.
    const std::string hundredBytes = BinaryPlist::Marker(0x5, 100) + std::string(100, 'x');
    // Three values, the array and two strings. The blocks that carry them use the limits 3 and 2
    // to show that the limit itself is still allowed.
    const std::string xmlNodes = Plist("<array><string>ab</string><string>cde</string></array>");
    // The key counts towards the text as well: 2 bytes of "ab" and 3 of "cde" make the 5 of the
    // budget row.
    const std::string xmlText = Plist("<dict><key>ab</key><string>cde</string></dict>");
    // The allowance rows rest on the file's size. Ten levels give 2^11 - 1 = 2047 values from a
    // file of 159 bytes, well within 64 * 159 = 10176. Sixteen levels give 2^17 - 1 = 131071 from
    // 225 bytes, far above 64 * 225 = 14400. With 64 levels the number of values passes 2^64, so a
    // plain 64-bit counter would wrap.
    const struct {
        const char* name;
        std::string bytes;
        PropertyListLimits limits;
        // Whether the file reads at all; what it reads as is left to other tests.
        bool accepted;
    } cases[] = {
        {"XML at the depth limit", NestedXml(3), limitsWith(depth, 3), true},
        {"XML past the depth limit", NestedXml(4), limitsWith(depth, 3), false},
        {"XML nested 100000 deep", NestedXml(100'000), {}, false},
        {"binary at the depth limit", NestedBinary(3), limitsWith(depth, 3), true},
        {"binary past the depth limit", NestedBinary(4), limitsWith(depth, 3), false},
        {"binary nested 100000 deep", NestedBinary(100'000), {}, false},
        {"XML at the node budget", xmlNodes, limitsWith(nodes, 3), true},
        {"XML past the node budget", xmlNodes, limitsWith(nodes, 2), false},
        {"XML at the text budget", xmlText, limitsWith(text, 5), true},
        {"XML past the text budget", xmlText, limitsWith(text, 4), false},
        {"shared arrays at the node budget", SharedBinary(3, "\x09"), limitsWith(nodes, 15), true},
        {"shared arrays past the node budget", SharedBinary(3, "\x09"), limitsWith(nodes, 14), false},
        // The budget also follows the file's size: 64 values a byte and a little more.
        {"shared arrays within the allowance for the file's size", SharedBinary(10, "\x09"), {}, true},
        {"shared arrays past the allowance for the file's size", SharedBinary(16, "\x09"), {}, false},
        {"shared arrays expanding to 2^64 values", SharedBinary(64, "\x09"), {}, false},
        {"shared text at the text budget", SharedBinary(3, hundredBytes), limitsWith(text, 800), true},
        {"shared text past the text budget", SharedBinary(3, hundredBytes), limitsWith(text, 799), false},
        {"shared text expanding to 2^40 bytes", SharedBinary(40, hundredBytes), {}, false},
    };
    for (const auto& [name, bytes, limits, accepted] : cases) {
        SCOPED_TRACE(name);
        const double start = CpuSeconds();
        EXPECT_EQ(ParsePropertyList(bytes, limits).has_value(), accepted);
        // A reader that expanded the shared objects before counting them would run far past this
        // bound or out of memory, even if it refused the file in the end.
        EXPECT_LT(CpuSeconds() - start, 2.0);
    }
}

// A schedule of count jobs, each with a time and a command of three arguments.
std::string ScheduleXml(std::size_t count)
{
    // The minute is i % 60, so it stays a valid one; job 99999 gets 39, the value the test below
    // looks up.
    std::string body = "<dict><key>Jobs</key><dict>";
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        body += "<key>job" + n + "</key><dict><key>time</key><string>" + std::to_string(i % 60)
            + " * * * *</string><key>command</key><array><string>--job</string><string>" + n
            + "</string><string>--quiet</string></array></dict>";
    }
    return Plist(body + "</dict></dict>");
}

std::string ScheduleBinary(std::size_t count)
{
    // A job adds 5 objects: its name, time, number, command and dictionary. With the 7 made up
    // front, 100,000 jobs come to 500,007, more than two-byte references can reach.
    BinaryPlist plist(4);
    // Root and jobs are reserved empty, because the dictionaries need the indexes of objects that
    // come later. Both have to be filled by replace before build, or the file would hold objects
    // of no length.
    const std::size_t root = plist.add("");
    const std::size_t jobsKey = plist.ascii("Jobs");
    const std::size_t jobs = plist.add("");
    const std::size_t timeKey = plist.ascii("time");
    const std::size_t commandKey = plist.ascii("command");
    const std::size_t jobFlag = plist.ascii("--job");
    const std::size_t quiet = plist.ascii("--quiet");
    std::vector<std::size_t> keys;
    std::vector<std::size_t> values;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        keys.push_back(plist.ascii("job" + n));
        const std::size_t time = plist.ascii(std::to_string(i % 60) + " * * * *");
        // The number is added while the list of references is being put together, so it lands in
        // the file just before the array that refers to it. The flag and "--quiet" are single
        // objects shared by all jobs.
        const std::size_t command = plist.add(plist.array({jobFlag, plist.ascii(n), quiet}));
        values.push_back(plist.add(plist.dictionary({timeKey, commandKey}, {time, command})));
    }
    // The keys and values were pushed in pairs, one of each for a job, which keeps the two lists
    // equally long as dictionary requires.
    plist.replace(jobs, plist.dictionary(keys, values));
    plist.replace(root, plist.dictionary({jobsKey}, {jobs}));
    return plist.build(root);
}

TEST(PropertyListTest, ScheduleOfHundredThousandJobsReadsWithDefaultLimits)
{
    // A job makes 9 keys and values: its name, its dictionary, two keys, the time, the array and
    // three arguments. Together with the root, "Jobs" and the dictionary under it that is 900,003,
    // so the default value limit must lie above this, and shared objects count again at each use.
    constexpr std::size_t count = 100'000;
    const TempDir dir;
    for (const auto& [name, bytes] : {std::pair{"schedule.xml", ScheduleXml(count)},
                                      std::pair{"schedule.bin", ScheduleBinary(count)}}) {
        SCOPED_TRACE(name);
        WriteFile(dir / name, bytes);
        // Started after the file is written, so the time covers opening, reading and parsing but
        // not the building of the input.
        const double start = CpuSeconds();
        const std::optional<Dictionary> schedule = ReadPropertyListFile(dir / name).optional();
        const double seconds = CpuSeconds() - start;
        ASSERT_TRUE(schedule);
        const Dictionary* jobs = schedule->find("Jobs")->dictionary();
        ASSERT_EQ(jobs->size(), count);
        EXPECT_EQ(*jobs->find("job99999"),
                  Value(Dict({{"time", "39 * * * *"}, {"command", Array{"--job", "99999", "--quiet"}}})));
        // Generous enough for sanitizer builds; a lookup that went quadratic would take minutes.
        EXPECT_LT(seconds, 10.0);
    }
}

TEST(PropertyListTest, FilesThatReadAsNone)
{
    const TempDir dir;
    const std::string xml = Fixture("types.xml");
    WriteFile(dir / "schedule.plist", xml);
    WriteFile(dir / "empty.plist", "");
    WriteFile(dir / "array.xml", Fixture("array_root.xml"));
    WriteFile(dir / "array.bin", Fixture("array_root.bin"));
    WriteFile(dir / "unreadable.plist", xml);
    ASSERT_EQ(::chmod((dir / "unreadable.plist").c_str(), 0), 0);
    ASSERT_EQ(::mkdir((dir / "folder.plist").c_str(), 0700), 0);
    // Opening a fifo for reading normally blocks until somebody writes to it. Nobody does here, so
    // a reader that opened it the plain way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "fifo.plist").c_str(), 0600), 0);

    // The two limits sit on either side of the boundary: a file of exactly maxFileBytes is still
    // read, and one byte more is too many.
    PropertyListLimits atCap;
    atCap.maxFileBytes = xml.size();
    PropertyListLimits belowCap;
    belowCap.maxFileBytes = xml.size() - 1;
    const struct {
        const char* name;
        PropertyListLimits limits;
        bool readable;
    } cases[] = {
        {"schedule.plist", {}, true},
        {"schedule.plist", atCap, true},
        {"schedule.plist", belowCap, false},
        {"missing.plist", {}, false},
        {"empty.plist", {}, false},
        {"array.xml", {}, false},
        {"array.bin", {}, false},
        {"folder.plist", {}, false},
        {"fifo.plist", {}, false},
        // Permissions do not hold back the superuser.
        {"unreadable.plist", {}, ::geteuid() == 0},
    };
    for (const auto& [name, limits, readable] : cases) {
        SCOPED_TRACE(name);
        // The limits travel with the name, so the same file can appear several times with
        // different outcomes.
        EXPECT_EQ(ReadPropertyListFile(dir / name, limits).has_value(), readable);
    }
    // The same bytes in memory are fine: only the root type keeps them from being a schedule.
    EXPECT_EQ(ParsePropertyList(Fixture("array_root.bin")).optional(), Value(Array{"a", std::int64_t{1}}));
    EXPECT_EQ(ParsePropertyList(Fixture("array_root.xml")).optional(), Value(Array{"a", std::int64_t{1}}));
}

// A schedule as the main application writes it, with a typo at line 9.
constexpr std::string_view kScheduleWithTypo = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                               "<plist version=\"1.0\">\n"
                                               "<dict>\n"
                                               "  <key>Jobs</key>\n"
                                               "  <dict>\n"
                                               "    <key>a</key>\n"
                                               "    <dict>\n"
                                               "      <key>time</key>\n"
                                               "      <string>30 2 * * 1</strin>\n"
                                               "    </dict>\n"
                                               "  </dict>\n"
                                               "</dict>\n"
                                               "</plist>\n";

// text in UTF-16, with or without its byte-order mark.
std::string Utf16(std::u16string_view text, bool bigEndian, bool mark = true)
{
    // Bytes are put out by hand, so the result does not depend on the byte order of the machine
    // running the test. The mark U+FEFF goes through the same loop and comes out as FE FF or FF
    // FE. Lone surrogates pass unchanged, which the refusal tests need.
    std::string bytes;
    for (const char16_t unit : (mark ? std::u16string(1, u'\uFEFF') : std::u16string()) + std::u16string(text)) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// Every refusal says why, and where: the line and column of XML, the byte of
// the binary form, the limit that was met.
TEST(PropertyListTest, RefusalsSayWhyAndWhere)
{
    const auto limitsWith = [](auto field, std::size_t value) {
        PropertyListLimits limits;
        limits.*field = value;
        return limits;
    };
    const std::string types = Fixture("types.bin");
    BinaryPlist selfContaining;
    selfContaining.add(selfContaining.array({0}));
    const struct {
        const char* name;
        // Byte positions count from 0. The lone surrogate lies after the mark and 15 characters, 2
        // + 30 = 32. Cut to 100 bytes, types.bin is read as if its trailer began at 68, and the
        // offset width is 6 bytes further on, at 74. In the four-level chain an array takes 5
        // bytes, so object 3 lies at 8 + 3 * 5 = 23.
        std::string bytes;
        PropertyListLimits limits;
        std::string expected;
    } cases[] = {
        {"a typo in an end tag", std::string(kScheduleWithTypo), {},
         "line 9, column 25: \"</strin>\" does not close \"<string>\""},
        {"truncated in a start tag", std::string(kScheduleWithTypo.substr(0, kScheduleWithTypo.find("<string>") + 4)),
         {}, "line 9, column 11: the file ends inside a start tag"},
        {"truncated in a text", std::string(kScheduleWithTypo.substr(0, kScheduleWithTypo.find("30 2"))) + "30 2 *",
         {}, "line 9, column 21: the file ends inside \"<string>\""},
        {"truncated between elements", std::string(kScheduleWithTypo.substr(0, kScheduleWithTypo.find("  <dict>"))),
         {}, "line 5, column 1: the file ends inside \"<dict>\""},
        {"empty", "", {}, "it is empty"},
        {"blanks only", " \n ", {}, "line 2, column 2: the file holds no root element"},
        {"random bytes", "\x93\xA7\x01\x02<plist>", {}, "line 1, column 1: the byte 0x93, which is not UTF-8 here"},
        {"a control character", Plist("\n<string>a\x01</string>"), {},
         "line 3, column 10: the control character U+0001, which XML does not allow"},
        {"an overlong form", Plist("<string>\xC0\xAF</string>"), {},
         "line 2, column 30: an overlong UTF-8 form of U+002F"},
        {"a surrogate in UTF-8", Plist("<string>\xED\xA0\x80</string>"), {},
         "line 2, column 30: the surrogate U+D800 written in UTF-8"},
        {"U+FFFE", Plist("<string>\xEF\xBF\xBE</string>"), {},
         "line 2, column 30: the character U+FFFE, which XML does not allow"},
        {"a lone surrogate in UTF-16", Utf16(u"<plist><string>\xD800</string></plist>", false), {},
         "at byte 32: a surrogate stands alone in UTF-16 text"},
        {"UTF-16 cut in half a character", Utf16(u"<plist/>", true).substr(0, 17), {},
         "at byte 16: a UTF-16 text ends in half a character"},
        {"UTF-16 declared in UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist/>", {},
         "line 1, column 31: the file declares the encoding \"UTF-16\" but is not UTF-16"},
        {"an encoding not read", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><plist/>", {},
         "line 1, column 31: the encoding \"windows-1252\" is not read (write the file in UTF-8, UTF-16, US-ASCII "
         "or ISO-8859-1)"},
        {"beyond ASCII in US-ASCII", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n<plist><string>caf\xC3\xA9</string></plist>",
         {}, "line 2, column 19: a byte beyond ASCII in a file declared US-ASCII"},
        {"an undefined entity", Plist("<dict><key>a</key><string>&nbsp;</string></dict>"), {},
         "line 2, column 48: the entity \"&nbsp;\" is not defined (only &lt; &gt; &amp; &apos; &quot; are)"},
        {"an integer too large", Plist("<integer>18446744073709551616</integer>"), {},
         "line 2, column 31: \"18446744073709551616\" lies beyond the integers a property list holds (-2^63 to 2^64-1)"},
        {"lines counted past rewritten text", "<plist>\r<string>a&amp;\r\r\n&#10;</string>\r<b/></plist>", {},
         "line 5, column 1: \"<b>\" is not an element of a property list"},
        {"columns counted in characters", Plist("<string>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</strin>"), {},
         "line 2, column 33: \"</strin>\" does not close \"<string>\""},
        {"XML past the depth limit", NestedXml(4), limitsWith(&PropertyListLimits::maxDepth, 3),
         "line 2, column 43: containers nested deeper than the 3 levels a property list may have (the depth limit)"},
        {"XML past the value limit", Plist("<array><string/><string/></array>"),
         limitsWith(&PropertyListLimits::maxNodes, 2),
         "line 2, column 38: more than the 2 values and keys a property list may make (the value limit)"},
        {"XML past the text limit", Plist("<string>abcde</string>"), limitsWith(&PropertyListLimits::maxTextBytes, 4),
         "line 2, column 22: more than the 4 bytes of strings, keys and data a property list may make (the text "
         "limit)"},
        {"past the size limit", Plist("<string/>"), limitsWith(&PropertyListLimits::maxFileBytes, 10),
         "it holds 78 bytes, more than the 10 a property list may hold (the file size limit)"},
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
        {"binary past the value limit", SharedBinary(3, "\x09"), limitsWith(&PropertyListLimits::maxNodes, 14),
         "at byte 14: object 2 holds more than the 14 values and keys a property list may make (the value limit)"},
        {"binary past the depth limit", NestedBinary(4), limitsWith(&PropertyListLimits::maxDepth, 3),
         "at byte 23: object 3 lies among containers nested deeper than the 3 levels a property list may have (the "
         "depth limit)"},
    };
    for (const auto& [name, bytes, limits, expected] : cases) {
        SCOPED_TRACE(name);
        const plist::ReadResult<Value> read = ParsePropertyList(bytes, limits);
        // The error is read only once the refusal is certain; a file that was accepted ends the
        // test at this row.
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().text(), expected);
    }
}

// The text is checked many bytes at a time: a refused byte is found at
// every place within and across those steps, and a long valid text passes.
TEST(PropertyListTest, NonXmlCharactersFoundAtEveryPlace)
{
    const std::string head = "<plist><string>";
    // The tab, CR and LF are control characters XML does allow, and the two-byte character is
    // beyond ASCII. With long runs on both sides they check that a check over many bytes does not
    // refuse valid text that merely needs a closer look.
    const std::string valid = head + std::string(100, 'a') + "\xC3\xA9\t\r\n" + std::string(40, 'b') + "</string></plist>";
    ASSERT_TRUE(ParsePropertyList(valid));
    // A forbidden control character, a continuation byte with no start, and U+FFFF, which is
    // well-formed UTF-8 but not an XML character. Being three bytes long, the last can also lie
    // across the border between two steps.
    for (const char* bad : {"\x01", "\x80", "\xEF\xBF\xBF"}) {
        // Seventy places in a row cover more than one full step of 8, 16, 32 or 64 bytes, at
        // whatever offset the steps begin.
        for (std::size_t at = 0; at < 70; ++at) {
            SCOPED_TRACE(std::to_string(at));
            std::string text = head + std::string(70, 'a') + "</string></plist>";
            // One letter gives way to the whole sequence, so the text grows by two bytes for
            // U+FFFF. What comes before stays as it was, and the expected position with it.
            text.replace(head.size() + at, 1, bad);
            const plist::ReadResult<Value> read = ParsePropertyList(text);
            ASSERT_FALSE(read);
            // The text has no line breaks and plain ASCII before the bad place, so the column is
            // the byte offset plus one. The head is 15 characters long, which gives column 16 for
            // at = 0.
            EXPECT_EQ(read.error().column, head.size() + at + 1);
        }
    }
}

// Files the system will not give, and files that are no schedule.
TEST(PropertyListTest, FileRefusalsSayWhy)
{
    const TempDir dir;
    WriteFile(dir / "array.plist", Fixture("array_root.xml"));
    WriteFile(dir / "unreadable.plist", Fixture("types.xml"));
    ASSERT_EQ(::chmod((dir / "unreadable.plist").c_str(), 0), 0);
    ASSERT_EQ(::mkdir((dir / "folder.plist").c_str(), 0700), 0);
    // The link's target is its own name in the same folder, so following it does not come to an
    // end and the system answers ELOOP.
    ASSERT_EQ(::symlink("loop.plist", (dir / "loop.plist").c_str()), 0);
    const struct {
        const char* name;
        std::string expected;
        // The errno of the system where opening failed, and 0 where the file could be reached but
        // the reader turned it down for what it is.
        int code;
    } cases[] = {
        {"missing.plist", std::strerror(ENOENT), ENOENT},
        {"loop.plist", std::strerror(ELOOP), ELOOP},
        {"folder.plist", "it is not a regular file", 0},
        {"array.plist", "its root is not a dictionary", 0},
    };
    for (const auto& [name, expected, code] : cases) {
        SCOPED_TRACE(name);
        const plist::ReadResult<Dictionary> read = ReadPropertyListFile(dir / name);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().text(), expected);
        EXPECT_EQ(read.error().code, code);
    }
    // Permissions do not hold back the superuser.
    if (::geteuid() != 0) {
        // Opening is refused by the file's mode 0, and the message is the system's own text for
        // it.
        EXPECT_EQ(ReadPropertyListFile(dir / "unreadable.plist").error().text(), std::strerror(EACCES));
    }
}

// Text in other encodings reads as the same characters, or is refused above.
TEST(PropertyListTest, XmlEncodings)
{
    // The one result expected of the UTF-16 rows, written in UTF-8: the text that comes out does
    // not depend on the encoding that went in.
    const Value cafe = Array{"caf\xC3\xA9", "\xF0\x9F\x98\x80"};
    // The second string lies beyond U+FFFF and so takes two units in UTF-16, which the reader has
    // to join into one character of four UTF-8 bytes.
    const std::u16string body = u"<plist><array><string>caf\u00E9</string><string>\U0001F600</string></array></plist>";
    // Without a mark or a declaration, the byte order has to be told from the bytes of the text
    // itself. In the ISO-8859-1 row a byte is a character: E9 becomes C3 A9, and the pair C3 A9,
    // which would be a single character in UTF-8, comes out as two. The name "us-ascii" in small
    // letters shows that case does not matter.
    const struct {
        const char* name;
        std::string bytes;
        Value expected;
    } cases[] = {
        {"UTF-16 little-endian", Utf16(body, false), cafe},
        {"UTF-16 big-endian", Utf16(body, true), cafe},
        {"UTF-16 without a byte-order mark", Utf16(body, false, false), cafe},
        {"UTF-16 declared", Utf16(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body, true), cafe},
        {"ISO-8859-1", "<?xml version='1.0' encoding='ISO-8859-1'?><plist><string>caf\xE9 \xC3\xA9</string></plist>",
         "caf\xC3\xA9 \xC3\x83\xC2\xA9"},
        {"US-ASCII", "<?xml version=\"1.0\" encoding=\"us-ascii\"?><plist><string>cafe</string></plist>", "cafe"},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist><string/></plist>", ""},
    };
    for (const auto& [name, bytes, expected] : cases) {
        SCOPED_TRACE(name);
        const plist::ReadResult<Value> read = ParsePropertyList(bytes);
        // The reader's own message is printed on failure, since a refusal here would otherwise say
        // nothing about its cause.
        ASSERT_TRUE(read) << read.error().text();
        EXPECT_EQ(*read, expected);
    }
}

// Integers above the signed 64-bit range, as another writer makes them in
// both forms, read as they are; in a document as in a tree of values.
TEST(PropertyListTest, IntegersUpToTwoToTheSixtyFour)
{
    // The two numbers are the ends of the range that only the unsigned form can hold: 2^63, one
    // above the signed maximum, and 2^64 - 1.
    const struct {
        const char* name;
        std::uint64_t expected;
    } cases[] = {
        {"int_2pow63.xml", std::uint64_t{1} << 63},
        {"int_2pow63.bin", std::uint64_t{1} << 63},
        {"uint64_max.xml", ~std::uint64_t{0}},
        {"uint64_max.bin", ~std::uint64_t{0}},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        const plist::ReadResult<plist::PropertyListDocument> document = plist::ParsePropertyListDocument(Fixture(name));
        ASSERT_TRUE(document) << document.error().text();
        const plist::PropertyListNode number = document->root().find("n");
        // Asked of the document's node first and of the tree of values further down, so both ways
        // of reading a file must give the same number.
        EXPECT_EQ(number.unsignedInteger(), expected);
        EXPECT_EQ(number.integer(), std::nullopt); // beyond what a signed integer holds
        const std::optional<Value> root = ParsePropertyList(Fixture(name)).optional();
        ASSERT_TRUE(root);
        // Compared as a whole Value as well, so the number must be stored in the form that Value
        // makes of an unsigned integer.
        EXPECT_EQ(*root->dictionary()->find("n"), Value(expected));
        EXPECT_EQ(root->dictionary()->find("n")->unsignedInteger(), expected);
        // A tree of values made into a document keeps it.
        EXPECT_EQ(plist::PropertyListDocument(*root).root().find("n").unsignedInteger(), expected);
    }
    // The signed ones answer both ways where they can.
    const plist::ReadResult<plist::PropertyListDocument> small
        = plist::ParsePropertyListDocument(Plist("<array><integer>5</integer><integer>-5</integer></array>"));
    ASSERT_TRUE(small);
    // A pair for each item, the signed answer first, so that one comparison below covers both
    // questions.
    std::vector<std::pair<std::optional<std::int64_t>, std::optional<std::uint64_t>>> read;
    for (const plist::PropertyListNode item : small->root().items())
        read.emplace_back(item.integer(), item.unsignedInteger());
    // 5 fits both types and is given by both calls; -5 has no unsigned form, and the answer is
    // empty rather than 2^64 - 5.
    EXPECT_EQ(read, (decltype(read){{5, 5u}, {-5, std::nullopt}}));
    // Without this, a 5 put in as unsigned would differ from one read from a file, and comparing
    // two trees would depend on how their numbers were made.
    EXPECT_EQ(Value(std::uint64_t{5}), Value(std::int64_t{5})); // one number, one form
}

} // namespace
