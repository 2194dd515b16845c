#include "PropertyListTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

using plist::ParsePropertyList;
using plist::ParsePropertyListDocument;
using plist::PropertyListNode;
using plist::Value;
using testing_support::Plist;

namespace {

std::vector<std::pair<std::string, std::int64_t>> Entries(PropertyListNode dictionary)
{
    std::vector<std::pair<std::string, std::int64_t>> entries;
    for (const auto& [key, value] : dictionary.entries())
        entries.emplace_back(key, value.integer().value_or(-1));
    return entries;
}

// A key given twice counts once, at its first place, with its last value:
// through lookups and walks alike, in both forms (the binary one is read in
// place, the XML one through its records).
TEST(PropertyListDocument, KeyGivenAgainCountsOnceWithItsLastValue)
{
    // {"a": 1, "b": 2, "a": 3}: a dictionary of keys 1, 2, 1 and values 3, 4, 5,
    // one-byte offsets and references.
    const std::string binary = std::string("bplist00\xD3\x01\x02\x01\x03\x04\x05\x51"
                                           "a\x51"
                                           "b\x10\x01\x10\x02\x10\x03"
                                           "\x08\x0F\x11\x13\x15\x17",
                                           31)
        + std::string(6, '\0') + "\x01\x01" + std::string(7, '\0') + "\x06" + std::string(8, '\0')
        + std::string(7, '\0') + "\x19";
    const std::string xml
        = Plist("<dict><key>a</key><integer>1</integer><key>b</key><integer>2</integer><key>a</key><integer>3</integer></dict>");
    for (const auto& [form, bytes] : {std::pair{"binary", binary}, std::pair{"XML", xml}}) {
        SCOPED_TRACE(form);
        const std::optional<plist::PropertyListDocument> document = ParsePropertyListDocument(bytes).optional();
        ASSERT_TRUE(document);
        const PropertyListNode root = document->root();
        EXPECT_EQ(root.count(), 2u);
        EXPECT_EQ(root.find("a").integer(), 3);
        EXPECT_EQ(root.find("b").integer(), 2);
        EXPECT_FALSE(root.find("c"));
        EXPECT_EQ(Entries(root), (std::vector<std::pair<std::string, std::int64_t>>{{"a", 3}, {"b", 2}}));
    }
}

// What the XML reader makes of text that is not plain: a character
// reference to no character XML allows is refused, all character data of a
// text counts, and names of attributes and processing instructions must be
// names.
TEST(PropertyListDocument, XmlTextAndNames)
{
    const struct {
        const char* name;
        std::string document;
        std::optional<Value> expected;
    } cases[] = {
        {"a reference to nul", Plist("<string>a&#0;b</string>"), std::nullopt},
        {"a reference to a surrogate", Plist("<string>&#xD800;</string>"), std::nullopt},
        {"a reference past the last character", Plist("<string>&#x110000;&#x10FFFF;</string>"), std::nullopt},
        {"a reference to the last character", Plist("<string>&#x10FFFF;</string>"), Value("\xF4\x8F\xBF\xBF")},
        {"blanks around a CDATA section", Plist("<string> <![CDATA[x]]> </string>"), Value(" x ")},
        {"blanks around a comment", Plist("<string> <!-- c --> </string>"), Value("  ")},
        {"an attribute name with a digit first", "<plist 3v=\"1\"><true/></plist>", std::nullopt},
        {"an attribute name with a control character", "<plist v\x0Ex=\"1\"><true/></plist>", std::nullopt},
        {"an attribute value with a \"<\"", "<plist v=\"<\"><true/></plist>", std::nullopt},
        {"an attribute value with a \">\"", "<plist v=\">\"><true/></plist>", Value(true)},
        {"a processing instruction without a target", "<?\"?><plist><true/></plist>", std::nullopt},
    };
    for (const auto& [name, document, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ParsePropertyList(document).optional(), expected);
    }
}

} // namespace
