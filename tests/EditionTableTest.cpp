#include "EditionTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(EditionTable, TextIsAHeaderAndOneLinePerEditionWithItsPathsVerbatim)
{
    struct Case {
        std::optional<std::string> dataHome;
        std::string first, last; // the lines of editions 1 and 50
    } cases[] = {
        {"/d",
         "1\tVelkora Lumora for MySQL\tVelkora for MySQL\tcom.dravn.Velkora12\t/d\t"
         "/d/Kestrova/Velkora CC/Velkora for MySQL/schedule.plist\t"
         "/d/Containers/ScheduleHelper/Data/com.dravn.Velkora12.lock\t"
         "/d/Containers/ScheduleHelper/Data/com.dravn.Velkora12.minute",
         "50\tVelkora Sarvel Lumora\tVelkora Sarvel\tcom.dravn.VelkoraSarvel12\t/d\t"
         "/d/Kestrova/Velkora CC/Velkora Sarvel/schedule.plist\t"
         "/d/Containers/ScheduleHelper/Data/com.dravn.VelkoraSarvel12.lock\t"
         "/d/Containers/ScheduleHelper/Data/com.dravn.VelkoraSarvel12.minute"},
        // Spaces, quotes, backslashes and text that is not UTF-8 are written
        // as they are: a reader splits at tabs and line breaks only.
        {"/a b/\"q\"\\/\xff",
         "1\tVelkora Lumora for MySQL\tVelkora for MySQL\tcom.dravn.Velkora12\t/a b/\"q\"\\/\xff\t"
         "/a b/\"q\"\\/\xff/Kestrova/Velkora CC/Velkora for MySQL/schedule.plist\t"
         "/a b/\"q\"\\/\xff/Containers/ScheduleHelper/Data/com.dravn.Velkora12.lock\t"
         "/a b/\"q\"\\/\xff/Containers/ScheduleHelper/Data/com.dravn.Velkora12.minute",
         ""},
        // No home at all: the table without paths, and no relative path in their place.
        {std::nullopt, "1\tVelkora Lumora for MySQL\tVelkora for MySQL\tcom.dravn.Velkora12\t\t\t\t",
         "50\tVelkora Sarvel Lumora\tVelkora Sarvel\tcom.dravn.VelkoraSarvel12\t\t\t\t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataHome.value_or("(no data home)"));
        const EditionTableText table = EditionTableAsText(EditionTable(c.dataHome));
        ASSERT_TRUE(table.text) << table.error;
        const std::vector<std::string> lines = Lines(*table.text);
        ASSERT_EQ(lines.size(), 1 + EditionServerTypes().size());
        EXPECT_EQ(lines.front(), EditionTableHeader);
        EXPECT_EQ(lines[1], c.first);
        if (!c.last.empty()) {
            EXPECT_EQ(lines.back(), c.last);
        }
        for (const std::string& line : lines)
            EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 7) << line;
    }
}

TEST(EditionTable, TextRefusesAPathThatWouldSplitItsLinesOrFieldsWhichJsonWrites)
{
    struct Case {
        std::string dataHome, error, json;
    } cases[] = {
        {"/a\tb", "the path \"/a\\x09b\" holds a tab or a line break, which the table cannot show; --json can",
         "\"dataHome\": \"/a\\u0009b\""},
        {"/a\nb", "the path \"/a\\x0ab\" holds a tab or a line break, which the table cannot show; --json can",
         "\"dataHome\": \"/a\\u000ab\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataHome);
        const EditionTableText table = EditionTableAsText(EditionTable(c.dataHome));
        EXPECT_FALSE(table.text);
        EXPECT_EQ(table.error, c.error);
        EXPECT_NE(EditionTableAsJson(EditionTable(c.dataHome)).find(c.json), std::string::npos);
    }
}

TEST(EditionTable, JsonHasTheHeadersNamesAsKeysAndNullForNoDataHome)
{
    struct Case {
        std::optional<std::string> dataHome;
        std::string first;
    } cases[] = {
        {"/d \"x\"",
         "[{\"serverType\": 1, \"executable\": \"Velkora Lumora for MySQL\", \"folder\": \"Velkora for MySQL\", "
         "\"applicationId\": \"com.dravn.Velkora12\", \"dataHome\": \"/d \\\"x\\\"\", "
         "\"schedule\": \"/d \\\"x\\\"/Kestrova/Velkora CC/Velkora for MySQL/schedule.plist\", "
         "\"lock\": \"/d \\\"x\\\"/Containers/ScheduleHelper/Data/com.dravn.Velkora12.lock\", "
         "\"minuteRecord\": \"/d \\\"x\\\"/Containers/ScheduleHelper/Data/com.dravn.Velkora12.minute\"},"},
        {std::nullopt,
         "[{\"serverType\": 1, \"executable\": \"Velkora Lumora for MySQL\", \"folder\": \"Velkora for MySQL\", "
         "\"applicationId\": \"com.dravn.Velkora12\", \"dataHome\": null, \"schedule\": null, \"lock\": null, "
         "\"minuteRecord\": null},"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataHome.value_or("(no data home)"));
        const std::vector<std::string> lines = Lines(EditionTableAsJson(EditionTable(c.dataHome)));
        ASSERT_EQ(lines.size(), EditionServerTypes().size());
        EXPECT_EQ(lines.front(), c.first);
        EXPECT_EQ(lines.back().substr(lines.back().size() - 2), "}]");
    }
}
