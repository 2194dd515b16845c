#include "ExpressionAdvice.h"
#include "SchedulePass.h"

#include "platform/Clock.h"
#include "platform/HotCode.h"

#include <gtest/gtest.h>

extern "C" {
extern const char __hot_code_start[] __attribute__((weak));
extern const char __hot_code_end[] __attribute__((weak));
}

namespace {

template <typename Function>
bool InHotBlock(Function* function)
{
    const char* at = reinterpret_cast<const char*>(function);
    return at >= __hot_code_start && at < __hot_code_end;
}

} // namespace

// The code every minute runs lies in the one block a pass fetches at its
// start, and only that code: a link that gathered nothing, or gathered the
// rare ways too, would leave the pass fetching nothing or too much, and
// say nothing of it.
TEST(HotCode, TheMinutesCodeLiesInOneSmallBlock)
{
    ASSERT_NE(__hot_code_start, nullptr) << "the link gathered no block";
    EXPECT_TRUE(InHotBlock(&RunSchedulePass));
    EXPECT_TRUE(InHotBlock(&platform::WallClockNow));
    EXPECT_TRUE(InHotBlock(&platform::FetchHotCode));
    EXPECT_TRUE(InHotBlock(&platform::FetchPassStack));
    EXPECT_TRUE(InHotBlock(&PlainTimeExpression));
    EXPECT_FALSE(InHotBlock(&ExpressionWarnings)) << "judged once per expression, not every minute";
    EXPECT_LT(__hot_code_end - __hot_code_start, 128 << 10);
    platform::FetchHotCode();
    platform::FetchPassStack();
}
