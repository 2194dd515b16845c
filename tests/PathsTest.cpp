/*
 * Pins down exact string results for joining and splitting paths, expanding a leading tilde and
 * finding the bundle an executable sits in. Two tests walk a table of cases, the other two state
 * theirs directly, and none shares state with another.
 */
#include "platform/Bundle.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Paths, AppendPathComponent)
{
    struct Case {
        const char* path;
        const char* component;
        const char* joined;
    } cases[] = {
        {"/a/b", "c", "/a/b/c"},
        {"/a/b/", "c", "/a/b/c"},
        {"/", "c", "/c"},
        {"", "Velkora CC", "Velkora CC"},
        {"/a", "/c", "/a/c"},
        {"a", "schedule.plist", "a/schedule.plist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " + " + c.component);
        EXPECT_EQ(AppendPathComponent(c.path, c.component), c.joined);
    }
}

TEST(Paths, ExpandTilde)
{
    // The home folder replaces just the tilde and the rest is not normalised, so the ".."
    // survives.
    EXPECT_EQ(ExpandTildeInPath("~/../x", "/h/Data"), "/h/Data/../x");
    EXPECT_EQ(ExpandTildeInPath("~", "/h"), "/h");
    EXPECT_EQ(ExpandTildeInPath("~user/x", "/h"), "~user/x");
    EXPECT_EQ(ExpandTildeInPath("/a/~", "/h"), "/a/~");
}

TEST(Paths, ComponentsRoundTrip)
{
    struct Case {
        const char* path;
        std::vector<std::string> components;
        // Not necessarily the input again: "a//b/" comes back as "a/b", its doubled and trailing
        // slashes gone.
        const char* joined;
    } cases[] = {
        {"/a/b/c", {"/", "a", "b", "c"}, "/a/b/c"},
        {"a//b/", {"a", "b"}, "a/b"},
        {"/", {"/"}, "/"},
        {"", {}, ""},
        {"/x/Main.app/Contents/Library/LoginItems/ScheduleHelper.app",
         {"/", "x", "Main.app", "Contents", "Library", "LoginItems", "ScheduleHelper.app"},
         "/x/Main.app/Contents/Library/LoginItems/ScheduleHelper.app"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PathComponents(c.path), c.components);
        EXPECT_EQ(PathWithComponents(c.components), c.joined);
    }
}

TEST(Paths, BundleOfAnExecutable)
{
    EXPECT_EQ(BundlePathForExecutable("/x/H.app/Contents/MacOS/ScheduleHelper"), "/x/H.app");
    EXPECT_EQ(BundlePathForExecutable("/usr/local/bin/ScheduleHelper"), "/usr/local/bin");
    // Taking away "/Contents/MacOS/ScheduleHelper" leaves nothing, and the answer is then the root
    // rather than an empty path.
    EXPECT_EQ(BundlePathForExecutable("/Contents/MacOS/ScheduleHelper"), "/");
}
