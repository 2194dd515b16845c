/*
 * Sets TZ to zone names, POSIX rules and unreadable texts, and compares what
 * platform::ReadLocalZoneOrigin reports with what the C library makes of the same text. An origin
 * holds the zone's text, the place it came from and whether the zone is known. The last test
 * points TZDIR at a folder of its own.
 */
#include "platform/LocalZoneOrigin.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

using testing_support::ScopedEnv;

// What the C library makes of TZ, against what the origin says of it: a TZ
// it cannot read it takes for UTC, leaving the name of summer time empty.
TEST(LocalZoneOrigin, KnowsTheZonesTheCLibraryKnows)
{
    // A rule needs an offset and a name of at least three letters, so FOO+3 is known while FOO and
    // AB1 are not. An empty text or a lone colon is reported as UTC.
    const struct {
        const char* tz;
        std::string zone;
        bool known;
    } cases[] = {
        {"Europe/Berlin", "Europe/Berlin", true},
        {":Europe/Berlin", ":Europe/Berlin", true},
        {"/usr/share/zoneinfo/Europe/Berlin", "/usr/share/zoneinfo/Europe/Berlin", true},
        {"UTC", "UTC", true},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "CET-1CEST,M3.5.0,M10.5.0/3", true},
        {"EST5", "EST5", true},
        {"<+0545>-5:45", "<+0545>-5:45", true},
        {"Europe/berlin", "Europe/berlin", false},
        {"Europe", "Europe", false}, // a folder, not a zone
        {"/etc/passwd", "/etc/passwd", false},
        {"Mars/Olympus_Mons", "Mars/Olympus_Mons", false},
        {"FOO", "FOO", false},
        {"FOO+3", "FOO+3", true},
        {"AB1", "AB1", false},
        {"<AB>1", "<AB>1", false},
        {"", "UTC", true},
        {":", "UTC", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("TZ=") + c.tz);
        const ScopedEnv tz("TZ", std::string(c.tz));
        // Has the library parse TZ now; without it tzname would still hold the previous case's
        // names.
        tzset();
        const platform::LocalZoneOrigin origin = platform::ReadLocalZoneOrigin();
        EXPECT_EQ(origin.zone, c.zone);
        EXPECT_EQ(origin.source, "TZ");
        EXPECT_EQ(origin.known, c.known);
        EXPECT_EQ(tzname[1][0] != '\0', c.known) << tzname[0] << " " << tzname[1];
    }
    const ScopedEnv unset("TZ", std::nullopt);
    tzset();
    EXPECT_EQ(platform::ReadLocalZoneOrigin().source, "/etc/localtime");
}

TEST(LocalZoneOrigin, ReadsZonesUnderTzdir)
{
    testing_support::TempDir dir;
    // The text begins with TZif, the mark that opens a compiled zone file.
    testing_support::WriteFile(dir / "Made_Up", "TZif2 not a whole zone, but a zone file by its mark");
    const ScopedEnv folder("TZDIR", dir.path());
    const ScopedEnv tz("TZ", std::string("Made_Up"));
    EXPECT_TRUE(platform::ReadLocalZoneOrigin().known);
}
