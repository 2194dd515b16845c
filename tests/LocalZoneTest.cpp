#include "platform/LocalZone.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <poll.h>
#include <unistd.h>

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

// A zone file that is a link to one of two zone files in a folder of its
// own, changed step by step as a zone is changed on a running system; looked
// at every time, or only after its change descriptor said something
// happened (read as the helper's run loop reads it).
class LocalZoneWatchSees : public testing::TestWithParam<bool> {};

bool Readable(int descriptor)
{
    pollfd poll{descriptor, POLLIN, 0};
    return ::poll(&poll, 1, 0) == 1;
}

TEST_P(LocalZoneWatchSees, TheZoneFileRelinkedRewrittenReplacedOrRemoved)
{
    const bool watched = GetParam();
    TempDir dir;
    const std::string link = dir / "localtime";
    WriteFile(dir / "Berlin", "zone one");
    WriteFile(dir / "Tokyo", "zone two");
    ASSERT_EQ(symlink((dir / "Berlin").c_str(), link.c_str()), 0);
    ScopedEnv tz("TZ", std::nullopt);
    platform::LocalZoneWatch watch(link);
    const int descriptor = watched ? watch.changeDescriptor() : -1;
    if (watched) {
        ASSERT_GE(descriptor, 0);
    }

    struct Step {
        const char* what;
        std::function<void()> act;
        bool changed;
    };
    const Step steps[] = {
        {"first look", [] {}, true},
        {"nothing done", [] {}, false},
        {"linked elsewhere",
         [&] {
             ASSERT_EQ(unlink(link.c_str()), 0);
             ASSERT_EQ(symlink((dir / "Tokyo").c_str(), link.c_str()), 0);
         },
         true},
        {"nothing done again", [] {}, false},
        {"the same link made anew", [&] {
             ASSERT_EQ(unlink(link.c_str()), 0);
             ASSERT_EQ(symlink((dir / "Tokyo").c_str(), link.c_str()), 0);
         },
         false},
        {"the file linked to rewritten in place", [&] { WriteFile(dir / "Tokyo", "zone two, amended"); }, true},
        {"the file linked to replaced",
         [&] {
             WriteFile(dir / "next", "zone three");
             ASSERT_EQ(std::rename((dir / "next").c_str(), (dir / "Tokyo").c_str()), 0);
         },
         true},
        {"a plain file in place of the link",
         [&] {
             ASSERT_EQ(unlink(link.c_str()), 0);
             WriteFile(link, "zone one");
         },
         true},
        {"no zone file at all", [&] { ASSERT_EQ(unlink(link.c_str()), 0); }, true},
        {"still none", [] {}, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        if (watched) {
            // What changes the zone makes the descriptor readable.
            if (step.changed && &step != &steps[0]) {
                EXPECT_TRUE(Readable(descriptor));
            }
            watch.noteChange();
            EXPECT_FALSE(Readable(descriptor));
        }
        EXPECT_EQ(watch.refresh(), step.changed);
    }
}

INSTANTIATE_TEST_SUITE_P(LookedAtOrWatched, LocalZoneWatchSees, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Watched" : "LookedAtEveryTime";
                         });

// Watched, the zone file is looked at only after something happened to it:
// a change that slipped past the descriptor (here: the descriptor is not
// read) is not seen, while a change read from it is.
TEST(LocalZoneWatch, WatchedLooksOnlyAfterANotice)
{
    TempDir dir;
    WriteFile(dir / "localtime", "zone one");
    ScopedEnv tz("TZ", std::nullopt);
    platform::LocalZoneWatch watch(dir / "localtime");
    ASSERT_GE(watch.changeDescriptor(), 0);
    EXPECT_TRUE(watch.refresh());
    WriteFile(dir / "localtime", "zone two, longer");
    EXPECT_FALSE(watch.refresh());
    watch.noteChange();
    EXPECT_TRUE(watch.refresh());
    // Another file of the folder is no news of the zone.
    WriteFile(dir / "other", "x");
    watch.noteChange();
    WriteFile(dir / "localtime", "zone three, longer still");
    EXPECT_FALSE(watch.refresh());
}

TEST(LocalZoneWatch, WithTzSetOnlyItsTextCounts)
{
    TempDir dir;
    WriteFile(dir / "localtime", "zone one");
    ScopedEnv tz("TZ", "Europe/Berlin");
    platform::LocalZoneWatch watch(dir / "localtime");
    struct Step {
        std::optional<std::string> tz;
        std::function<void()> act;
        bool changed;
    };
    const Step steps[] = {
        {"Europe/Berlin", [] {}, true},
        // The zone file plays no part while TZ names the zone.
        {"Europe/Berlin", [&] { WriteFile(dir / "localtime", "zone two, longer"); }, false},
        {"Asia/Tokyo", [] {}, true},
        {"", [] {}, true},
        {"", [] {}, false},
        {std::nullopt, [] {}, true},
        {std::nullopt, [] {}, false},
        {"Asia/Tokyo", [] {}, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE("TZ=" + step.tz.value_or("(unset)"));
        ScopedEnv set("TZ", step.tz);
        step.act();
        EXPECT_EQ(watch.refresh(), step.changed);
    }
}

} // namespace
