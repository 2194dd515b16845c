#include "StartedJobs.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace {

using platform::LogPriority;

TEST(StartedJobs, EndingsSaidByStatusAndSignal)
{
    struct Case {
        std::optional<std::string> key;
        int pid;
        int waitStatus;
        const char* message;
        LogPriority priority;
    } cases[] = {
        {"nightly", 812, W_EXITCODE(0, 0), "job \"nightly\" (pid 812) finished", LogPriority::Info},
        {"nightly", 812, W_EXITCODE(3, 0), "job \"nightly\" (pid 812) exited with status 3", LogPriority::Warning},
        {"nightly", 812, W_EXITCODE(255, 0), "job \"nightly\" (pid 812) exited with status 255", LogPriority::Warning},
        {"nightly", 812, W_EXITCODE(0, SIGSEGV), "job \"nightly\" (pid 812) was killed by signal SIGSEGV",
         LogPriority::Warning},
        {"nightly", 812, W_EXITCODE(0, SIGKILL) | WCOREFLAG, "job \"nightly\" (pid 812) was killed by signal SIGKILL",
         LogPriority::Warning},
        {"nightly", 812, W_EXITCODE(0, SIGRTMIN + 2), "job \"nightly\" (pid 812) was killed by signal SIGRTMIN+2",
         LogPriority::Warning},
        // A key the line must not carry as it is, and a job no longer known.
        {"a\n\"b", 9, W_EXITCODE(0, 0), "job \"a\\x0a\\x22b\" (pid 9) finished", LogPriority::Info},
        {std::nullopt, 9, W_EXITCODE(1, 0), "job (pid 9) exited with status 1", LogPriority::Warning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const JobEnding ending = DescribeJobEnding(c.key, c.pid, c.waitStatus);
        EXPECT_EQ(ending.message, c.message);
        EXPECT_EQ(ending.priority, c.priority);
    }
}

TEST(StartedJobs, EachEndingTakesItsKeyOnce)
{
    StartedJobs jobs;
    jobs.add(100, "a");
    jobs.add(101, "b");
    jobs.add(0, "no process"); // a launch that gave no process id is not kept
    EXPECT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs.take(101), "b");
    EXPECT_EQ(jobs.take(101), std::nullopt);
    EXPECT_EQ(jobs.take(0), std::nullopt);
    // An id seen again before its ending was (a lost ending) names the new job.
    jobs.add(100, "c");
    EXPECT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs.take(100), "c");
    EXPECT_EQ(jobs.size(), 0u);
}

TEST(StartedJobs, BoundedByDroppingTheOldestStillRunning)
{
    StartedJobs jobs;
    const int extra = 10;
    const int count = int(StartedJobs::Capacity) + extra;
    // Jobs that end leave no trace: the next ones start afresh.
    jobs.add(1, "job 1");
    EXPECT_EQ(jobs.take(1), "job 1");
    for (int pid = 2; pid < 2 + count; ++pid)
        jobs.add(pid, "job " + std::to_string(pid));
    EXPECT_EQ(jobs.size(), StartedJobs::Capacity);
    // The oldest running jobs, 2 to extra + 1, made way; the rest are named.
    for (int pid = 2; pid < 2 + extra; ++pid)
        EXPECT_EQ(jobs.take(pid), std::nullopt) << pid;
    for (int pid = 2 + extra; pid < 2 + count; ++pid)
        ASSERT_EQ(jobs.take(pid), "job " + std::to_string(pid));
    EXPECT_EQ(jobs.size(), 0u);
    // Ending one that made way names nothing and breaks nothing.
    jobs.add(7, "seven");
    EXPECT_EQ(jobs.take(7), "seven");
}

// The started jobs told apart by a plain model of the same rules (a ring
// of Capacity slots, the latest start of each key), over random starts and
// endings: many pids met again, keys shared, the ring full and going round.
TEST(StartedJobs, AgreesWithAPlainModelOverRandomStartsAndEndings)
{
    struct Model {
        struct Entry {
            int pid = 0;
            std::string key;
            platform::Clock::time_point started;
        };
        std::vector<Entry> ring;
        std::size_t next = 0;
        std::map<std::string, std::size_t> latest;

        void forget(std::size_t slot)
        {
            if (const auto found = latest.find(ring[slot].key); found != latest.end() && found->second == slot)
                latest.erase(found);
            ring[slot].pid = 0;
        }
        std::optional<StartedJobs::Running> add(int pid, const std::string& key, platform::Clock::time_point started)
        {
            std::optional<StartedJobs::Running> earlier;
            if (const auto found = latest.find(key); found != latest.end())
                earlier = StartedJobs::Running{ring[found->second].pid, ring[found->second].started};
            for (std::size_t slot = 0; slot < ring.size(); ++slot)
                if (ring[slot].pid == pid)
                    forget(slot);
            if (next == ring.size())
                ring.emplace_back();
            if (ring[next].pid != 0)
                forget(next);
            ring[next] = {pid, key, started};
            latest[key] = next;
            next = (next + 1) % StartedJobs::Capacity;
            return earlier;
        }
        std::optional<std::string> take(int pid)
        {
            for (std::size_t slot = 0; slot < ring.size(); ++slot) {
                if (ring[slot].pid != pid)
                    continue;
                forget(slot);
                std::string key = ring[slot].key;
                if (size() == 0)
                    *this = Model();
                return key;
            }
            return std::nullopt;
        }
        std::size_t size() const
        {
            std::size_t held = 0;
            for (const Entry& entry : ring)
                held += entry.pid != 0;
            return held;
        }
    };
    std::mt19937 random(20270104);
    StartedJobs jobs;
    Model model;
    for (int step = 0; step < 30000; ++step) {
        // Long stretches of starts fill the ring; stretches of endings empty it.
        const bool starting = (step / 2500) % 3 != 2 ? random() % 4 != 0 : random() % 4 == 0;
        const int pid = 1 + static_cast<int>(random() % 6000);
        if (starting) {
            const std::string key = "job " + std::to_string(random() % 40);
            const platform::Clock::time_point started{std::chrono::minutes(step)};
            const std::optional<StartedJobs::Running> earlier = jobs.add(pid, key, started);
            const std::optional<StartedJobs::Running> expected = model.add(pid, key, started);
            ASSERT_EQ(earlier.has_value(), expected.has_value()) << "step " << step;
            if (earlier) {
                ASSERT_EQ(earlier->pid, expected->pid) << "step " << step;
                ASSERT_EQ(earlier->started, expected->started) << "step " << step;
            }
        } else {
            ASSERT_EQ(jobs.take(pid), model.take(pid)) << "step " << step;
        }
        ASSERT_EQ(jobs.size(), model.size()) << "step " << step;
    }
}

TEST(StartedJobs, LongKeysKeptToTheirFirstBytes)
{
    StartedJobs jobs;
    const std::string exact(StartedJobs::KeyBytes, 'k');
    // "é" is two bytes: the cut must not fall between them.
    const std::string wide = std::string(StartedJobs::KeyBytes - 1, 'w') + "\xC3\xA9" + "tail";
    jobs.add(1, exact);
    jobs.add(2, exact + "x");
    jobs.add(3, wide);
    EXPECT_EQ(jobs.take(1), exact);
    EXPECT_EQ(jobs.take(2), exact + "...");
    EXPECT_EQ(jobs.take(3), std::string(StartedJobs::KeyBytes - 1, 'w') + "...");
}

} // namespace
