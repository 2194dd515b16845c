/*
 * Checks a record of the last minute in which jobs were started, kept as a small text file so that
 * a process launched again can ask about it. The tests write through one object and ask through
 * another on the same path, so that the answer has to come from the file. They then feed it
 * damaged files and a folder that is missing, where the object has to answer from memory. Minutes
 * are instants, not local times, which the repeated 01:30 checks.
 */
#include "MinuteRecord.h"

#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// 2026-11-01 05:30 UTC is 01:30 EDT in New York; an hour later the clocks
// have gone back and it is 01:30 EST: the same local minute, a new instant.
const system_clock::time_point FirstOneThirty = sys_days(year(2026) / 11 / 1) + hours(5) + minutes(30);
const system_clock::time_point SecondOneThirty = FirstOneThirty + hours(1);

struct Logged {
    std::vector<std::string> lines;
    // The sink holds a pointer to this object, so the object must stay in place and outlive each
    // use of the sink. Every line is copied into a string, since a string_view does not own its
    // text.
    platform::LogSink sink()
    {
        return [this](std::string_view line, platform::LogPriority) { lines.emplace_back(line); };
    }
};

} // namespace

TEST(MinuteRecord, AHelperLaunchedAgainSeesTheMinuteItsPredecessorStartedJobsIn)
{
    TempDir dir;
    Logged log;
    // The record is a temporary, gone at the end of the statement: what later objects know can
    // come only from the file.
    MinuteRecord(dir / "app.minute").note(FirstOneThirty, log.sink());
    // The file holds whole seconds since the epoch in decimal, ended by a newline.
    EXPECT_EQ(ReadFile(dir / "app.minute"), std::to_string(duration_cast<seconds>(
                                                 FirstOneThirty.time_since_epoch()).count()) + "\n");

    const MinuteRecord relaunched(dir / "app.minute");
    struct Case {
        const char* label;
        system_clock::time_point minute;
        bool started;
    } cases[] = {
        {"the same minute", FirstOneThirty, true},
        {"the next minute", FirstOneThirty + minutes(1), false},
        {"the minute before (the clock set back)", FirstOneThirty - minutes(1), false},
        {"the repeated local 01:30 after the clocks go back", SecondOneThirty, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(relaunched.startedIn(c.minute), c.started);
    }
    // A note that succeeds is silent.
    EXPECT_THAT(log.lines, testing::IsEmpty());

    // A later pass replaces the minute.
    MinuteRecord(dir / "app.minute").note(SecondOneThirty, log.sink());
    // The file holds one minute, not a history, so the earlier 01:30 is forgotten once the later
    // one is noted.
    EXPECT_FALSE(MinuteRecord(dir / "app.minute").startedIn(FirstOneThirty));
    EXPECT_TRUE(MinuteRecord(dir / "app.minute").startedIn(SecondOneThirty));
}

TEST(MinuteRecord, AFileThatHoldsNoMinuteIsNoRecord)
{
    // The variable's own name is already in scope in its initializer and hides the duration type
    // there, hence the full std::chrono::seconds.
    const std::int64_t seconds = duration_cast<std::chrono::seconds>(FirstOneThirty.time_since_epoch()).count();
    struct Case {
        const char* label;
        // No value means that no file is written, which differs from an empty file.
        std::optional<std::string> content;
        bool started;
    } cases[] = {
        {"the record", std::to_string(seconds) + "\n", true},
        {"no file", std::nullopt, false},
        {"empty", "", false},
        {"no newline (cut short)", std::to_string(seconds), false},
        {"text", "half past one\n", false},
        {"a space after the number", std::to_string(seconds) + " \n", false},
        {"two lines", std::to_string(seconds) + "\n1\n", false},
        {"too large for 64 bits", "99999999999999999999\n", false},
        {"longer than any minute", std::string(40, '1') + "\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new folder for each case, so that no file of an earlier case is found.
        TempDir dir;
        if (c.content)
            WriteFile(dir / "app.minute", *c.content);
        EXPECT_EQ(MinuteRecord(dir / "app.minute").startedIn(FirstOneThirty), c.started);
    }
}

TEST(MinuteRecord, AWriteThatFailsIsSaidOnceAndTheMinuteKeptInMemory)
{
    TempDir dir;
    Logged log;
    // The folder in this path does not exist, so both notes fail to write.
    MinuteRecord record(dir / "no folder/app.minute");
    record.note(FirstOneThirty, log.sink());
    record.note(FirstOneThirty + minutes(1), log.sink());
    EXPECT_TRUE(record.startedIn(FirstOneThirty + minutes(1)));
    // ElementsAre with one matcher demands exactly one line, although two notes failed.
    EXPECT_THAT(log.lines, testing::ElementsAre(testing::StartsWith(
                               "error: cannot keep the minute of the last pass (open " + dir.path() + "/no folder: ")));

    // Without a path there is nothing to write: the minute is remembered and the log stays at one
    // line.
    MinuteRecord inMemory;
    inMemory.note(FirstOneThirty, log.sink());
    EXPECT_TRUE(inMemory.startedIn(FirstOneThirty));
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST(MinuteRecord, MinuteOfIsTheInstantTheMinuteBegan)
{
    // Rounding goes down: 59,999 ms past the minute still belongs to it, while 60 s is the next
    // one and 1 ms before it the previous one.
    for (milliseconds offset : {milliseconds(0), milliseconds(1), milliseconds(30'000), milliseconds(59'999)}) {
        SCOPED_TRACE(offset.count());
        EXPECT_EQ(MinuteOf(FirstOneThirty + offset), FirstOneThirty);
    }
    EXPECT_EQ(MinuteOf(FirstOneThirty + seconds(60)), FirstOneThirty + minutes(1));
    EXPECT_EQ(MinuteOf(FirstOneThirty - milliseconds(1)), FirstOneThirty - minutes(1));
}
