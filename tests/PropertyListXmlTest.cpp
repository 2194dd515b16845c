// The XML reader: the forms of its scalars, its structure, its encodings,
// its refusals and limits.
#include "PropertyListTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace {

using plist::Array;
using plist::Data;
using plist::Date;
using plist::Dictionary;
using plist::ParsePropertyList;
using plist::PropertyListLimits;
using plist::Value;
using testing_support::Dict;
using testing_support::ExpectLimitsHold;
using testing_support::ExpectRefusals;
using testing_support::LimitsWith;
using testing_support::Plist;

// Each row is one element read as the root of a document, with nullopt where it must be refused.
// optional() drops the error, so this test settles only whether a form is read and as what; the
// texts of refusals are compared in the tests that use ExpectRefusals.
TEST(PropertyListXmlTest, ScalarForms)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Integers up to 2^63 - 1 are expected as signed values, those from 2^63 to 2^64 - 1 as
    // unsigned ones; a step past either end is refused, not wrapped. A date counts seconds from
    // the start of 2001: the last second of 29 February 2000 lies 306 days and one second before
    // it, 306 * 86400 + 1 = 26438401. The exponent in 123456789e301 looks in range, but the value
    // is about 1.2e309, past the largest double. 1e-310 is subnormal and must keep its value.
    const struct {
        const char* element;
        // In the data rows padding may be left out, so AA alone gives the one byte 0, while a lone
        // A holds six bits, less than a byte, and is refused. Blanks inside the data are skipped,
        // but a letter after "=" is an error.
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
        // NaN is unequal even to itself, so EXPECT_EQ would fail on a correct result. Each
        // optional and each real() is tested before it is dereferenced, as a row may expect a
        // refusal or a value of another type.
        if (expected && expected->real() && std::isnan(*expected->real()))
            EXPECT_TRUE(actual && actual->real() && std::isnan(*actual->real()));
        else
            EXPECT_EQ(actual, expected);
    }
}

// Checks where elements, text and comments may stand: blanks and comments between elements leave
// no trace in the value, while letters there are refused.
TEST(PropertyListXmlTest, Structure)
{
    // With a byte-order mark before it this document is accepted, so the rows that add an x, a nul
    // byte or a second copy are refused for the addition alone.
    const std::string valid = Plist("<dict><key>a</key><string>x</string></dict>");
    // The nul byte is added as std::string(1, '\0') because a literal turned into a string ends at
    // its first nul, and the x after it would not reach the reader. In the first row a comment
    // holds "<key>", which must not count as a tag. An empty key is a valid key, unlike a missing
    // one.
    const struct {
        const char* name;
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
        // Two empty optionals are equal and an empty one differs from any value, so one comparison
        // covers the rows to be read and the rows to be refused.
        EXPECT_EQ(ParsePropertyList(document).optional(), expected);
    }
}

// The tags a schedule is made of (keys and strings of plain text,
// dictionaries, arrays, their end tags) are read apart from the general way
// of elements; the same document written in the other forms XML allows
// reads the same, and each of those tags where it may not stand is refused
// as any other.
TEST(PropertyListXmlTest, ScheduleTagsReadAsTheirOtherForms)
{
    // Jobs holds a and b, where b is empty, and oci holds one empty array; the explicit Value
    // keeps that inner array an element of the outer one. An empty string, dictionary and array
    // are all in the tree, so that the plain form has end tags right after their start tags and
    // the other form has single tags such as "<dict/>".
    const Value expected = Dict({{"Jobs", Dict({{"a", Dict({{"command", Array{"x", ""}}, {"time", "* * * * *"}})},
                                                {"b", Dictionary{}}})},
                                 {"oci", Array{Value(Array{})}}});
    // The second form puts blanks, tabs or line breaks before the ">" of tags and writes a as
    // &#97; and an asterisk as &#42;. It also splits a key with a comment: "comm" and "and" must
    // join into the one key command, or the lookup further down finds nothing.
    const struct {
        const char* name;
        std::string document;
    } forms[] = {
        {"plain", Plist("<dict><key>Jobs</key><dict><key>a</key><dict><key>command</key><array><string>x</string>"
                        "<string></string></array><key>time</key><string>* * * * *</string></dict><key>b</key>"
                        "<dict></dict></dict><key>oci</key><array><array></array></array></dict>")},
        {"blanks in tags, empty elements, decoded texts",
         Plist("<dict ><key >Jobs</key\n><dict\t><key>&#97;</key><dict><key>comm<!-- -->and</key><array >"
               "<string>x</string ><string/></array\r\n><key><![CDATA[time]]></key><string>* * * &#42; *</string>"
               "</dict ><key>b</key><dict/></dict\n><key>oci</key><array><array/></array ></dict >")},
    };
    for (const auto& [name, document] : forms) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ParsePropertyList(document).optional(), expected);
        // The counts the pass asks for, kept in the containers' records.
        const plist::ReadResult<plist::PropertyListDocument> read = plist::ParsePropertyListDocument(document);
        ASSERT_TRUE(read);
        const plist::PropertyListNode jobs = read->root().find("Jobs");
        // Entries are counted, not keys and values apart: Jobs has 2, although two keys and two
        // dictionaries stand in it. The empty string counts in command, as the empty array does in
        // oci.
        EXPECT_EQ(jobs.count(), 2u);
        EXPECT_EQ(jobs.find("a").find("command").count(), 2u);
        EXPECT_EQ(read->root().find("oci").count(), 1u);
    }
    ExpectRefusals({
        {"a key where a value belongs", Plist("<dict><key>a</key><key>b</key></dict>"), {},
         "line 2, column 40: a \"<key>\" where the value of the key before it belongs"},
        {"a string where a key belongs", Plist("<dict><string>a</string></dict>"), {},
         "line 2, column 28: \"<string>\" in a dictionary where a \"<key>\" belongs"},
        {"a dictionary where a key belongs", Plist("<dict><key>a</key><string/><dict/></dict>"), {},
         "line 2, column 49: \"<dict>\" in a dictionary where a \"<key>\" belongs"},
        {"a key in an array", Plist("<array><key>a</key></array>"), {}, "line 2, column 29: a \"<key>\" in an array"},
        {"a dictionary ended with its key's value missing", Plist("<dict><key>a</key></dict>"), {},
         "line 2, column 40: a \"<key>\" without its value before the end of the dictionary"},
        {"an array ended as a dictionary", Plist("<array></dict>"), {},
         "line 2, column 29: \"</dict>\" does not close \"<array>\""},
        {"a key past the value limit", Plist("<dict><key>a</key><string/><key>b</key><string/></dict>"),
         LimitsWith(&PropertyListLimits::maxNodes, 3),
         "line 2, column 49: more than the 3 values and keys a property list may make (the value limit)"},
        {"a string in an array past the text limit", Plist("<array><string>abc</string><string>de</string></array>"),
         LimitsWith(&PropertyListLimits::maxTextBytes, 4),
         "line 2, column 49: more than the 4 bytes of strings, keys and data a property list may make (the text "
         "limit)"},
        {"a dictionary past the depth limit", Plist("<array><dict/></array>"), LimitsWith(&PropertyListLimits::maxDepth, 1),
         "line 2, column 29: containers nested deeper than the 1 levels a property list may have (the depth limit)"},
    });
}

TEST(PropertyListXmlTest, DuplicateKeysKeepTheFirstPlaceAndTheLastValue)
{
    const std::optional<Value> root = ParsePropertyList(Plist(
        "<dict><key>a</key><integer>1</integer><key>b</key><integer>2</integer><key>a</key><integer>3</integer></dict>")).optional();
    ASSERT_TRUE(root);
    // The second a replaces 1 with 3 and adds no entry, so two remain.
    EXPECT_EQ(*root, Value(Dict({{"a", std::int64_t{3}}, {"b", std::int64_t{2}}})));
}

// A chain of arrays, each holding the next; the innermost is empty.
std::string NestedXml(std::size_t depth)
{
    std::string body;
    // Each level takes 15 characters, 7 for the start tag and 8 for the end tag, so the body never
    // has to grow. A depth of 0 gives an empty plist, which the reader refuses.
    body.reserve(depth * 15);
    for (std::size_t i = 0; i < depth; ++i)
        body += "<array>";
    for (std::size_t i = 0; i < depth; ++i)
        body += "</array>";
    return Plist(body);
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
    std::string bytes;
    // The mark is U+FEFF put in front as one more unit, so it takes the byte order of the text: FF
    // FE little-endian, FE FF big-endian. A character beyond U+FFFF is already two units here and
    // each is split by itself, which also lets a test write a lone surrogate.
    for (const char16_t unit : (mark ? std::u16string(1, u'\uFEFF') : std::u16string()) + std::u16string(text)) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// Every refusal says why, and where: the line and column of the fault, the
// limit that was met.
TEST(PropertyListXmlTest, RefusalsSayWhyAndWhere)
{
    ExpectRefusals({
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
        {"XML past the depth limit", NestedXml(4), LimitsWith(&PropertyListLimits::maxDepth, 3),
         "line 2, column 43: containers nested deeper than the 3 levels a property list may have (the depth limit)"},
        {"XML past the value limit", Plist("<array><string/><string/></array>"),
         LimitsWith(&PropertyListLimits::maxNodes, 2),
         "line 2, column 38: more than the 2 values and keys a property list may make (the value limit)"},
        {"XML past the text limit", Plist("<string>abcde</string>"), LimitsWith(&PropertyListLimits::maxTextBytes, 4),
         "line 2, column 22: more than the 4 bytes of strings, keys and data a property list may make (the text "
         "limit)"},
        {"past the size limit", Plist("<string/>"), LimitsWith(&PropertyListLimits::maxFileBytes, 10),
         "it holds 78 bytes, more than the 10 a property list may hold (the file size limit)"},
    });
}

// The text is checked many bytes at a time: a refused byte is found at
// every place within and across those steps, and a long valid text passes.
TEST(PropertyListXmlTest, NonXmlCharactersFoundAtEveryPlace)
{
    const std::string head = "<plist><string>";
    // Long runs of letters stand on both sides of a two-byte character and of tab, CR and LF, the
    // control characters XML allows, so a check that works in steps must also accept these in the
    // middle of a text.
    const std::string valid = head + std::string(100, 'a') + "\xC3\xA9\t\r\n" + std::string(40, 'b') + "</string></plist>";
    ASSERT_TRUE(ParsePropertyList(valid));
    // A control character, a continuation byte without its lead byte, and U+FFFF in its three
    // UTF-8 bytes: three different reasons to refuse.
    for (const char* bad : {"\x01", "\x80", "\xEF\xBF\xBF"}) {
        // Seventy places in a row meet every offset within a step of up to 64 bytes, wherever the
        // steps begin.
        for (std::size_t at = 0; at < 70; ++at) {
            SCOPED_TRACE(std::to_string(at));
            std::string text = head + std::string(70, 'a') + "</string></plist>";
            // Only one letter gives way, so the bad bytes begin at head.size() + at; the
            // three-byte form makes the text two bytes longer and can straddle two steps.
            text.replace(head.size() + at, 1, bad);
            const plist::ReadResult<Value> read = ParsePropertyList(text);
            ASSERT_FALSE(read);
            // All is on one line and ASCII up to the fault, so the column is the byte position
            // plus one: 16 for the first place, after the 15 characters of head.
            EXPECT_EQ(read.error().column, head.size() + at + 1);
        }
    }
}

// Text in other encodings reads as the same characters, or is refused above.
TEST(PropertyListXmlTest, Encodings)
{
    // The first string has a character of one UTF-16 unit. The second, U+1F600, takes the pair
    // D83D DE00, which must join into the four bytes F0 9F 98 80.
    const Value cafe = Array{"caf\xC3\xA9", "\xF0\x9F\x98\x80"};
    const std::u16string body = u"<plist><array><string>caf\u00E9</string><string>\U0001F600</string></array></plist>";
    // Values hold UTF-8 whatever the file was written in. In ISO-8859-1 each byte is one
    // character: E9 becomes C3 A9, while the bytes C3 A9 are two characters and become C3 83 C2
    // A9. The name of an encoding is also taken in small letters, as us-ascii shows.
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
        // The error text is asked for only when the assertion fails, when there is an error to
        // read.
        ASSERT_TRUE(read) << read.error().text();
        EXPECT_EQ(*read, expected);
    }
}

// Pairs of rows at a limit and one past it fix the boundary: a limit is the largest amount
// accepted, not the first one refused.
TEST(PropertyListXmlTest, LimitsStopHostileFilesQuickly)
{
    // Pointers to members: LimitsWith sets the field each one names and leaves the others at their
    // defaults.
    const auto depth = &PropertyListLimits::maxDepth;
    const auto nodes = &PropertyListLimits::maxNodes;
    const auto text = &PropertyListLimits::maxTextBytes;
    // Three values, the array and its two strings, so a limit of 3 accepts it and 2 does not.
    const std::string xmlNodes = Plist("<array><string>ab</string><string>cde</string></array>");
    // Five bytes of text: the key ab counts as well as the string cde, the markup does not.
    const std::string xmlText = Plist("<dict><key>ab</key><string>cde</string></dict>");
    // The 100000 levels run under the default limits and must be refused, not merely survived; a
    // reader that called itself for each level without a bound could run out of stack here.
    ExpectLimitsHold({
        {"XML at the depth limit", NestedXml(3), LimitsWith(depth, 3), true},
        {"XML past the depth limit", NestedXml(4), LimitsWith(depth, 3), false},
        {"XML nested 100000 deep", NestedXml(100'000), {}, false},
        {"XML at the node budget", xmlNodes, LimitsWith(nodes, 3), true},
        {"XML past the node budget", xmlNodes, LimitsWith(nodes, 2), false},
        {"XML at the text budget", xmlText, LimitsWith(text, 5), true},
        {"XML past the text budget", xmlText, LimitsWith(text, 4), false},
    });
}

// text count times over.
std::string Repeated(std::string_view text, std::size_t count)
{
    std::string out;
    // Reserves the whole result at once: the 24 bytes of a notation, 200,000 times over, make 4.8
    // million.
    out.reserve(text.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        out += text;
    return out;
}

// Markup whose end is searched for (comments, processing instructions,
// CDATA sections, the literals of a document type), 200,000 times in a file
// of some megabytes: each search must look no further than the end it
// finds. One that measures the rest of the file at each step, as a
// sanitizer's check of a C string search does, takes a minute over the
// first of these files where this takes a fraction of a second; run under
// scripts/sanitize.sh, this catches it.
TEST(PropertyListXmlTest, MarkupInBulkCostsTimeAlongTheFile)
{
    // ExpectLimitsHold allows two seconds, so each piece has 10 microseconds on average. Searches
    // that each went over the rest of the file would cover half of it on average: for 1.6 million
    // bytes of comments about 1.6e11 bytes in all.
    constexpr std::size_t count = 200'000;
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The rows put the markup in the different places where it may stand, under the default
    // limits. Comments are allowed inside "<true>", where text is refused. The CDATA row makes
    // 200,000 bytes of text, which the default text limit must admit. In the last row no "-->"
    // follows the final "<!--c", so that one search does run to the end of the file, and the file
    // is refused.
    ExpectLimitsHold({
        {"comments between the elements of an array",
         Plist("<array>" + Repeated("<!--c-->", count) + "<string>x</string></array>"), {}, true},
        {"comments in a string", Plist("<string>" + Repeated("a<!--c-->", count) + "</string>"), {}, true},
        {"comments before the root element", declaration + Repeated("<!--c-->", count) + "<plist><true/></plist>", {},
         true},
        {"comments in a document type",
         declaration + "<!DOCTYPE plist [" + Repeated("<!--c-->", count) + "]><plist><true/></plist>", {}, true},
        {"comments in an empty element", Plist("<true>" + Repeated("<!--c-->", count) + "</true>"), {}, true},
        {"processing instructions between elements", Plist("<array>" + Repeated("<?p x?>", count) + "</array>"), {},
         true},
        {"CDATA sections in a string", Plist("<string>" + Repeated("<![CDATA[c]]>", count) + "</string>"), {}, true},
        {"notations in a document type",
         declaration + "<!DOCTYPE plist [" + Repeated("<!NOTATION n SYSTEM \"s\">", count) + "]><plist><true/></plist>",
         {}, true},
        {"a comment without its end after many", Plist("<array>" + Repeated("<!--c-->", count) + "<!--c"), {}, false},
    });
}

} // namespace
