#include "JobOutputIdentifier.h"

#include "plist/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Whether the whole text is valid UTF-8.
bool ValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = plist::ReadUtf8(text.substr(i)).length;
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

} // namespace

TEST(JobOutputIdentifier, TheKeyAsItIsButForWhatCannotBeOneTypedLine)
{
    const struct {
        std::string key;
        std::string identifier;
    } cases[] = {
        {"backup", "ScheduleHelper.backup"},
        {"nightly backup", "ScheduleHelper.nightly backup"},
        {"say \"hi\" it's $HOME;*", "ScheduleHelper.say \"hi\" it's $HOME;*"},
        {"Grüße ☃ 日本 😀", "ScheduleHelper.Grüße ☃ 日本 😀"},
        {"", "ScheduleHelper."},
        // What would split the journal's header, or a terminal's line.
        {"line\nbreak", "ScheduleHelper.line\\x0abreak"},
        {std::string("nul\0tab\tdel\x7f", 12), "ScheduleHelper.nul\\x00tab\\x09del\\x7f"},
        {"c1 \xc2\x85 nbsp \xc2\xa0", "ScheduleHelper.c1 \\xc2\\x85 nbsp \xc2\xa0"},
        // The escape's own character is escaped, so that two keys never share
        // an identifier: "a\x0a" typed out is not "a" and a line break.
        {"a\\x0a", "ScheduleHelper.a\\x5cx0a"},
        // Bytes that are not UTF-8: stray, cut short, overlong, a surrogate.
        {"a\xff" "b", "ScheduleHelper.a\\xffb"},
        {"cut \xe2\x98", "ScheduleHelper.cut \\xe2\\x98"},
        {"\xc0\xaf", "ScheduleHelper.\\xc0\\xaf"},
        {"\xed\xa0\x80", "ScheduleHelper.\\xed\\xa0\\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(JobOutputIdentifier(c.key), c.identifier);
    }
}

TEST(JobOutputIdentifier, ALongKeyIsCutNeverInsideACharacterOrAnEscape)
{
    const struct {
        const char* name;
        std::string key;
        std::string ending;
    } cases[] = {
        {"letters", std::string(400, 'x'), "x"},
        {"two-byte characters", [] { std::string key; for (int i = 0; i < 200; ++i) key += "é"; return key; }(), "é"},
        {"four-byte characters", [] { std::string key; for (int i = 0; i < 100; ++i) key += "😀"; return key; }(), "😀"},
        {"escapes", "a" + std::string(100, '\n'), "\\x0a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string identifier = JobOutputIdentifier(c.key);
        EXPECT_LE(identifier.size(), JobOutputIdentifierMaxBytes);
        EXPECT_GT(identifier.size(), JobOutputIdentifierMaxBytes - 4);
        EXPECT_TRUE(ValidUtf8(identifier));
        EXPECT_EQ(identifier.substr(identifier.size() - c.ending.size()), c.ending);
        // The same key gives the same identifier at every run.
        EXPECT_EQ(JobOutputIdentifier(c.key), identifier);
    }
}
