#include "platform/EnvironmentWatch.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

// Every way the process changes its environment shows; looking changes
// nothing.
TEST(EnvironmentWatch, SeesEveryChangeTheProcessMakes)
{
    testing_support::ScopedEnv keep("SCHEDULE_TEST_ONE", "1");
    testing_support::ScopedEnv away("SCHEDULE_TEST_TWO", std::nullopt);
    static char put[] = "SCHEDULE_TEST_PUT=x";
    const struct {
        const char* what;
        std::function<void()> change;
        bool changed = true;
    } steps[] = {
        {"a value replaced", [] { setenv("SCHEDULE_TEST_ONE", "2", 1); }},
        // The C library keeps the very text it set before: nothing changed.
        {"the same value set again", [] { setenv("SCHEDULE_TEST_ONE", "2", 1); }, false},
        {"a value set back", [] { setenv("SCHEDULE_TEST_ONE", "1", 1); }},
        {"a variable added", [] { setenv("SCHEDULE_TEST_TWO", "x", 1); }},
        {"a variable removed", [] { unsetenv("SCHEDULE_TEST_TWO"); }},
        {"a variable put", [] { putenv(put); }},
        {"it removed again", [] { unsetenv("SCHEDULE_TEST_PUT"); }},
    };
    platform::EnvironmentWatch watch;
    EXPECT_TRUE(watch.changed()) << "the first look";
    EXPECT_FALSE(watch.changed());
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(watch.changed(), step.changed);
        EXPECT_FALSE(watch.changed());
    }
}

// The watches share one copy of the list, and each still sees every change
// once, whichever looked first.
TEST(EnvironmentWatch, EachWatchSeesAChangeOnce)
{
    testing_support::ScopedEnv keep("SCHEDULE_TEST_ONE", "1");
    platform::EnvironmentWatch first;
    platform::EnvironmentWatch second;
    EXPECT_TRUE(first.changed());
    EXPECT_TRUE(second.changed()) << "its own first look";
    setenv("SCHEDULE_TEST_ONE", "2", 1);
    EXPECT_TRUE(first.changed());
    EXPECT_TRUE(second.changed()) << "the change the other watch saw first";
    EXPECT_FALSE(first.changed());
    EXPECT_FALSE(second.changed());
}
