// The readers of both forms through the library's entry points: files of
// another writer, files that are no schedule, large schedules, integers of
// the whole range; and the tree of values.
#include "PropertyListTestSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using plist::Array;
using plist::Data;
using plist::Date;
using plist::Dictionary;
using plist::ParsePropertyList;
using plist::PropertyListLimits;
using plist::Value;
using testing_support::BinaryPlist;
using testing_support::CpuSeconds;
using testing_support::Dict;
using testing_support::Fixture;
using testing_support::FixturePath;
using testing_support::Plist;
using testing_support::ReadPropertyListFile;
using testing_support::TempDir;
using testing_support::UnsignedInteger;
using testing_support::WriteFile;

// The two fixtures must give equal trees, so the table below needs to be checked against the XML
// one only. It names 30 keys, and Jobs, looked at last, is the thirty-first.
TEST(PropertyListTest, XmlAndBinaryFromAnotherWriterReadTheSame)
{
    const std::optional<Dictionary> xml = ReadPropertyListFile(FixturePath("plist/types.xml")).optional();
    const std::optional<Dictionary> binary = ReadPropertyListFile(FixturePath("plist/types.bin")).optional();
    ASSERT_TRUE(xml);
    ASSERT_TRUE(binary);
    EXPECT_EQ(*xml, *binary);
    EXPECT_EQ(xml->size(), 31u);
    EXPECT_EQ(xml->begin()->first, "string"); // keys stay in file order

    // Three hundred items are too many for the four count bits in a binary marker, so this array
    // also exercises a count written after the marker.
    Array counting;
    for (std::int64_t i = 0; i < 300; ++i)
        counting.emplace_back(i);
    // Every byte value once, so that data is shown to come through unchanged, zero bytes and bytes
    // beyond ASCII included.
    Data bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i));
    // The integers sit at the edges of the storage widths: 255 is the last to fit one byte and 256
    // the first to need two, 65536 the first to need four and 4294967296 the first to need eight.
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
        // Stops here if the key is missing, since the next line follows the pointer.
        ASSERT_TRUE(actual);
        EXPECT_EQ(*actual, expected);
    }
    const Value* job = xml->find("Jobs")->dictionary()->find("report");
    EXPECT_EQ(*job, Value(Dict({{"time", "0 * * * *"}, {"command", Array{"--report", "--to=mail"}}})));
}

// Tries both forms cut at lengths that end in different parts of a file, and asks only that
// nothing is read from them.
TEST(PropertyListTest, TruncatedFilesReadAsNone)
{
    for (const char* name : {"types.xml", "types.bin"}) {
        const std::string whole = Fixture(name);
        // The whole fixture has to read first; otherwise a refusal below would not show that the
        // cut was the reason.
        ASSERT_TRUE(ParsePropertyList(whole)) << name;
        // For the binary form, 0, 1 and 7 are shorter than the eight-byte header, 40 is exactly
        // the size of header and trailer together, 33 off the end removes the trailer and one byte
        // more, and 10 off the end cuts into the trailer.
        for (const std::size_t keep : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{40}, whole.size() / 2,
                                       whole.size() - 33, whole.size() - 10}) {
            SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(keep));
            EXPECT_FALSE(ParsePropertyList(whole.substr(0, keep)));
        }
    }
}

// Uses the dictionary directly, without a reader, at a size where a search through all keys for
// each call would be felt.
TEST(PropertyListTest, LargeDictionaryKeepsOrderAndFindsEveryKey)
{
    constexpr std::int64_t count = 50'000;
    Dictionary dictionary;
    for (std::int64_t i = 0; i < count; ++i)
        dictionary.set("k" + std::to_string(i), i);
    // Setting a key that exists changes its value in place. Every second key is set again, so k4
    // ends as -4 while k5 stays 5.
    for (std::int64_t i = 0; i < count; i += 2)
        dictionary.set("k" + std::to_string(i), -i);
    // The 25,000 repeated calls added no entries.
    ASSERT_EQ(dictionary.size(), static_cast<std::size_t>(count));
    std::int64_t i = 0;
    for (const auto& [key, value] : dictionary) {
        ASSERT_EQ(key, "k" + std::to_string(i));
        ASSERT_EQ(*value.integer(), i % 2 ? i : -i);
        // Compares addresses: find must lead to the very entry that the walk passes, not to an
        // equal one elsewhere.
        ASSERT_EQ(dictionary.find(key), &value);
        ++i;
    }
    // The last key is k49999, so this is the first one that was not set.
    EXPECT_FALSE(dictionary.find("k50000"));
    EXPECT_FALSE(dictionary.find(""));
}

// A schedule of count jobs, each with a time and a command of three arguments.
std::string ScheduleXml(std::size_t count)
{
    // Job 61, for example, gets the time "1 * * * *" and the command --job, 61, --quiet.
    // ScheduleBinary below must describe the same jobs, because one test holds both to the same
    // expectations.
    std::string body = "<dict><key>Jobs</key><dict>";
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        body += "<key>job" + n + "</key><dict><key>time</key><string>" + std::to_string(i % 60)
            + " * * * *</string><key>command</key><array><string>--job</string><string>" + n
            + "</string><string>--quiet</string></array></dict>";
    }
    return Plist(body + "</dict></dict>");
}

// The same schedule in binary form. Strings that all jobs have in common are stored once and
// referred to by number; each job adds five objects of its own: its key, its time, its number, its
// command and its dictionary.
std::string ScheduleBinary(std::size_t count)
{
    // 100,000 jobs make 7 + 5 * 100,000 = 500,007 objects, more than two-byte references can
    // number.
    BinaryPlist plist(4);
    // An empty object holds the number for the root, since its content depends on objects that are
    // added later. The jobs dictionary is reserved in the same way, and both are filled in at the
    // end.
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
        // The text of the number is added while the array's references are gathered, so it gets
        // its object number before the array does.
        const std::size_t command = plist.add(plist.array({jobFlag, plist.ascii(n), quiet}));
        values.push_back(plist.add(plist.dictionary({timeKey, commandKey}, {time, command})));
    }
    // By now every key and value has its number. The two lists run in parallel, so the key at one
    // position belongs to the value at the same position.
    plist.replace(jobs, plist.dictionary(keys, values));
    plist.replace(root, plist.dictionary({jobsKey}, {jobs}));
    return plist.build(root);
}

// Guards two things for files of this size: that the default limits do not turn them away, and
// that the time to read them stays in proportion.
TEST(PropertyListTest, ScheduleOfHundredThousandJobsReadsWithDefaultLimits)
{
    constexpr std::size_t count = 100'000;
    const TempDir dir;
    for (const auto& [name, bytes] : {std::pair{"schedule.xml", ScheduleXml(count)},
                                      std::pair{"schedule.bin", ScheduleBinary(count)}}) {
        SCOPED_TRACE(name);
        WriteFile(dir / name, bytes);
        // Processor time rather than time on the clock, so that other work on the machine does not
        // count. Building and writing the file lie outside the measured span.
        const double start = CpuSeconds();
        const std::optional<Dictionary> schedule = ReadPropertyListFile(dir / name).optional();
        const double seconds = CpuSeconds() - start;
        ASSERT_TRUE(schedule);
        const Dictionary* jobs = schedule->find("Jobs")->dictionary();
        ASSERT_EQ(jobs->size(), count);
        // The last job shows that the far end of the file was read: 99999 % 60 = 39 gives its
        // time.
        EXPECT_EQ(*jobs->find("job99999"),
                  Value(Dict({{"time", "39 * * * *"}, {"command", Array{"--job", "99999", "--quiet"}}})));
        // Generous enough for sanitizer builds; a lookup that went quadratic would take minutes.
        EXPECT_LT(seconds, 10.0);
    }
}

// A key given again counts once, at the place of its first, with its last
// value, in dictionaries short and long in both forms. The readers compare
// a dictionary's first eight keys with each other, and watch the order and
// lengths of any more; these keys fall and are all of one length, so that
// only a search finds the one given again, wherever it stands.
TEST(PropertyListTest, KeysGivenAgainInDictionariesOfEverySize)
{
    const struct {
        const char* name;
        // The lengths lie on both sides of eight, where the readers change their way of finding a
        // repeated key.
        std::size_t keys;  // different keys, "z", "y", ... in falling order
        std::size_t again; // which of them is given again at the end
    } cases[] = {
        {"two keys", 2, 0},
        {"eight keys, the last again", 8, 7},
        {"nine keys, the first again", 9, 0},
        {"nine keys, the ninth again", 9, 8},
        {"twenty keys, the fifth again", 20, 4},
    };
    for (const auto& [name, keys, again] : cases) {
        SCOPED_TRACE(name);
        std::string xml;
        BinaryPlist binary;
        // Reserved first and filled in after the loop, when the numbers of all keys and values are
        // known.
        const std::size_t root = binary.add("");
        std::vector<std::size_t> keyObjects;
        std::vector<std::size_t> valueObjects;
        Dictionary expected;
        // Runs one round more than there are different keys; the extra round gives the repeated
        // one. With nine keys and again = 0 the keys are z down to r with the values 0 to 8, then
        // z with 9, so z stays first and holds 9.
        for (std::size_t i = 0; i <= keys; ++i) {
            const std::string key(1, static_cast<char>('z' - (i < keys ? i : again)));
            xml += "<key>" + key + "</key><integer>" + std::to_string(i) + "</integer>";
            keyObjects.push_back(binary.ascii(key));
            valueObjects.push_back(binary.integer(static_cast<std::int64_t>(i)));
            // The expected tree relies on set keeping a key's first place and taking its last
            // value, which the test of the large dictionary checks.
            expected.set(key, static_cast<std::int64_t>(i));
        }
        binary.replace(root, binary.dictionary(keyObjects, valueObjects));
        // Shows that the repeated key was merged in the expected tree as well, before the readers
        // are compared with it.
        ASSERT_EQ(expected.size(), keys);
        EXPECT_EQ(ParsePropertyList(Plist("<dict>" + xml + "</dict>")).optional(), Value(expected));
        EXPECT_EQ(ParsePropertyList(binary.build(root)).optional(), Value(expected));
    }
}

// Only success or failure matters here; reasons are checked in the next test. The good schedule is
// read under several limits so that a refusal can be laid to the limit alone.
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
    // Opening a FIFO for reading normally waits until someone opens it for writing. Nobody does so
    // here, so a reader that opened it in the plain way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "fifo.plist").c_str(), 0600), 0);

    PropertyListLimits atCap;
    // The limit is inclusive: a file of exactly this many bytes is read, and with a limit one byte
    // lower the same file is refused.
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
        EXPECT_EQ(ReadPropertyListFile(dir / name, limits).has_value(), readable);
    }
    // The same bytes in memory are fine: only the root type keeps them from being a schedule.
    EXPECT_EQ(ParsePropertyList(Fixture("array_root.bin")).optional(), Value(Array{"a", std::int64_t{1}}));
    // The XML form holds the same array and must give the same value.
    EXPECT_EQ(ParsePropertyList(Fixture("array_root.xml")).optional(), Value(Array{"a", std::int64_t{1}}));
}

// Files the system will not give, and files that are no schedule.
TEST(PropertyListTest, FileRefusalsSayWhy)
{
    const TempDir dir;
    WriteFile(dir / "array.plist", Fixture("array_root.xml"));
    WriteFile(dir / "unreadable.plist", Fixture("types.xml"));
    ASSERT_EQ(::chmod((dir / "unreadable.plist").c_str(), 0), 0);
    ASSERT_EQ(::mkdir((dir / "folder.plist").c_str(), 0700), 0);
    // The link points to its own name, so following it ends in ELOOP.
    ASSERT_EQ(::symlink("loop.plist", (dir / "loop.plist").c_str()), 0);
    const struct {
        const char* name;
        std::string expected;
        // The system's errno where the system refused the file, or 0 where the reader itself
        // turned down what it found.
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
        // The text is the bare reason without the path, so a caller that wants the file named has
        // to add that.
        EXPECT_EQ(read.error().text(), expected);
        EXPECT_EQ(read.error().code, code);
    }
    // Permissions do not hold back the superuser.
    if (::geteuid() != 0) {
        EXPECT_EQ(ReadPropertyListFile(dir / "unreadable.plist").error().text(), std::strerror(EACCES));
    }
}

// Integers above the signed 64-bit range, as another writer makes them in
// both forms, read as they are; in a document as in a tree of values.
TEST(PropertyListTest, IntegersUpToTwoToTheSixtyFour)
{
    // The lowest integer that no longer fits the signed type, 2^63, and the highest unsigned one,
    // 2^64 - 1, each in both forms.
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
        // Asked of the document's node first, then of the tree of values, since the two are
        // separate ways to the same number.
        EXPECT_EQ(number.unsignedInteger(), expected);
        EXPECT_EQ(number.integer(), std::nullopt); // beyond what a signed integer holds
        const std::optional<Value> root = ParsePropertyList(Fixture(name)).optional();
        ASSERT_TRUE(root);
        // Equal to a Value made from the unsigned number, so the tree keeps it as it is rather
        // than wrapping it to a negative one.
        EXPECT_EQ(*root->dictionary()->find("n"), Value(expected));
        EXPECT_EQ(UnsignedInteger(*root->dictionary()->find("n")), expected);
        // A tree of values made into a document keeps it.
        EXPECT_EQ(plist::PropertyListDocument(*root).root().find("n").unsignedInteger(), expected);
    }
    // The signed ones answer both ways where they can.
    const plist::ReadResult<plist::PropertyListDocument> small
        = plist::ParsePropertyListDocument(Plist("<array><integer>5</integer><integer>-5</integer></array>"));
    ASSERT_TRUE(small);
    // Each pair holds the signed and the unsigned answer for one item of the array.
    std::vector<std::pair<std::optional<std::int64_t>, std::optional<std::uint64_t>>> read;
    for (const plist::PropertyListNode item : small->root().items())
        read.emplace_back(item.integer(), item.unsignedInteger());
    // 5 fits both types and is given by both. -5 has no unsigned form, so that answer is empty
    // rather than a wrapped number.
    EXPECT_EQ(read, (decltype(read){{5, 5u}, {-5, std::nullopt}}));
    EXPECT_EQ(Value(std::uint64_t{5}), Value(std::int64_t{5})); // one number, one form
}

} // namespace
