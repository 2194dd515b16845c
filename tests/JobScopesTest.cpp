/*
 * Checks the scope names built for jobs and what placing a process does when no user bus can be
 * reached. The name tests call the naming function directly with a fixed application id; the last
 * one drives a JobScopes object and collects what it logs.
 */
#include "platform/JobScopes.h"

#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

TEST(JobScopes, ScopeNamesAreEscapedAsTheManagerRequires)
{
    // Characters outside the allowed set become \x and two hex digits, byte by byte, so ü gives
    // two escapes. A slash turns into a plain dash, which is why a real dash has to be escaped.
    struct Case {
        const char* job;
        const char* name;
    } cases[] = {
        {"backup", "app-com.dravn.Velkora12-backup-42.scope"},
        {"nightly backup", "app-com.dravn.Velkora12-nightly\\x20backup-42.scope"},
        {"a-b", "app-com.dravn.Velkora12-a\\x2db-42.scope"},
        {"a/b", "app-com.dravn.Velkora12-a-b-42.scope"},
        {".hidden", "app-com.dravn.Velkora12-\\x2ehidden-42.scope"},
        {"a.b:c_d", "app-com.dravn.Velkora12-a.b:c_d-42.scope"},
        {"back\\slash %h $x @", "app-com.dravn.Velkora12-back\\x5cslash\\x20\\x25h\\x20\\x24x\\x20\\x40-42.scope"},
        {"ü", "app-com.dravn.Velkora12-\\xc3\\xbc-42.scope"},
        {"", "app-com.dravn.Velkora12--42.scope"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.job);
        EXPECT_EQ(platform::JobScopeName("com.dravn.Velkora12", c.job, 42), c.name);
    }
}

TEST(JobScopes, ALongJobNameIsCutToAUnitNameNeverInsideAnEscape)
{
    for (std::size_t length : {240u, 241u, 242u, 243u, 300u}) {
        SCOPED_TRACE(length);
        // Each space takes four characters. The 24 before the job and 14 after it leave 217 of
        // 255, room for 54 whole escapes: 254 in all. With 53 the name would have 250 and fail the
        // lower bound.
        const std::string name = platform::JobScopeName("com.dravn.Velkora12", std::string(length, ' '), 4194304);
        EXPECT_LE(name.size(), 255u);
        EXPECT_GT(name.size(), 250u);
        EXPECT_THAT(name, testing::EndsWith("\\x20-4194304.scope"));
        EXPECT_THAT(name, testing::StartsWith("app-com.dravn.Velkora12-\\x20"));
    }
}

TEST(JobScopes, WithoutAUserBusNothingIsMovedOrSaid)
{
    testing_support::TempDir runtime;
    testing_support::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    testing_support::ScopedEnv folder("XDG_RUNTIME_DIR", runtime.path());
    std::vector<std::string> log;
    platform::JobScopes scopes("ScheduleHelper", "com.dravn.Velkora12");
    scopes.place({{"a", getpid()}}, [&](std::string_view line, platform::LogPriority) { log.emplace_back(line); });
    EXPECT_THAT(log, testing::IsEmpty());
}
