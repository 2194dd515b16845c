/*
 * Checks the exact bytes a log call writes to standard error, in both of its forms: stamped with
 * time, process and thread, or led by a priority when JOURNAL_STREAM names standard error. The
 * fixture swaps descriptor 2 for a socket before each test and puts it back afterwards; tests log,
 * then drain the other end through records(). While the swap lasts, anything else written to
 * standard error would also turn up as a record.
 */
#include "platform/Log.h"

#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Standard error becomes one end of a packet socket pair: every write() on it
// arrives as one record, so the records show how many writes a message took.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The name the helper's main gives its entries.
        platform::SetLogName("ScheduleHelper");
        // SOCK_SEQPACKET keeps the bounds between writes; with a stream socket two writes could
        // arrive as one, and the count of records would prove nothing.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, _sockets), 0);
        // The copy has to be taken before dup2 replaces descriptor 2, or the real standard error
        // could not be restored.
        _savedStderr = dup(STDERR_FILENO);
        ASSERT_GE(_savedStderr, 0);
        ASSERT_EQ(dup2(_sockets[0], STDERR_FILENO), STDERR_FILENO);
    }

    void TearDown() override
    {
        // Also runs when an assertion in SetUp has failed. Descriptors still at -1 make these
        // calls fail without touching anything else.
        dup2(_savedStderr, STDERR_FILENO);
        close(_savedStderr);
        close(_sockets[0]);
        close(_sockets[1]);
    }

    // "<device>:<inode>" of the standard error the log writes to, as a
    // service manager puts it into JOURNAL_STREAM.
    static std::string StandardErrorStream(long long deviceOffset = 0, long long inodeOffset = 0)
    {
        // Asks descriptor 2 itself, so after SetUp this describes the socket. An offset of 1 gives
        // a stream that differs in just the device or just the inode.
        struct stat stream;
        if (fstat(STDERR_FILENO, &stream) != 0)
            return "fstat failed";
        return std::to_string(static_cast<unsigned long long>(stream.st_dev) + deviceOffset) + ":"
            + std::to_string(static_cast<unsigned long long>(stream.st_ino) + inodeOffset);
    }

    std::vector<std::string> records()
    {
        std::vector<std::string> result;
        // A record longer than the buffer would lose its tail, so 64 KiB leaves ample room for the
        // 5000-character message.
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const ssize_t size = recv(_sockets[1], buffer.data(), buffer.size(), MSG_DONTWAIT);
            // With MSG_DONTWAIT an empty queue is an error, not a wait, and that ends the loop.
            // The writing end stays open until TearDown, so no end of file comes up here.
            if (size < 0)
                return result;
            result.emplace_back(buffer.data(), static_cast<std::size_t>(size));
        }
    }

private:
    int _sockets[2] = {-1, -1};
    int _savedStderr = -1;
};

TEST_F(LogTest, WritesOneStampedLineInOneWrite)
{
    // Callers may log between a failed call and their look at errno, so the value has to survive
    // the logging.
    errno = ENOENT;
    platform::Log("error: unknown app type");
    EXPECT_EQ(errno, ENOENT);

    const std::vector<std::string> written = records();
    ASSERT_EQ(written.size(), 1u);
    static const std::regex line(
        R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} ScheduleHelper\[(\d+):(\d+)\] error: unknown app type\n$)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(written[0], match, line)) << written[0];
    EXPECT_EQ(std::stol(match[1]), static_cast<long>(getpid()));
    EXPECT_EQ(std::stol(match[2]), static_cast<long>(gettid()));
}

TEST_F(LogTest, StampsTheLocalWallClockTime)
{
    // POSIX zones count hours west of Greenwich as positive: 3:30 here means UTC-03:30, as the
    // name in brackets says. The half hour would expose a stamp that follows whole hours only.
    testing_support::ScopedEnv tz("TZ", "<-0330>3:30");
    timespec before{}, after{};
    // The two readings bracket the call, so the stamp can be checked without a fixed clock, even
    // if a second turns over meanwhile.
    clock_gettime(CLOCK_REALTIME, &before);
    platform::Log("tick");
    clock_gettime(CLOCK_REALTIME, &after);

    const std::vector<std::string> written = records();
    ASSERT_EQ(written.size(), 1u);
    std::tm stamp{};
    int millis = -1;
    ASSERT_EQ(std::sscanf(written[0].c_str(), "%d-%d-%d %d:%d:%d.%d", &stamp.tm_year, &stamp.tm_mon, &stamp.tm_mday,
                          &stamp.tm_hour, &stamp.tm_min, &stamp.tm_sec, &millis),
              7)
        << written[0];
    // tm counts years from 1900 and months from 0: a stamp of 2026-11 becomes 126 and 10. timegm
    // then takes the fields as UTC, which is why the zone's distance is added to its result.
    stamp.tm_year -= 1900;
    stamp.tm_mon -= 1;
    // Local time here is 3:30 behind UTC.
    const std::time_t logged = timegm(&stamp) + (3 * 60 + 30) * 60;
    EXPECT_GE(logged, before.tv_sec);
    EXPECT_LE(logged, after.tv_sec);
    EXPECT_GE(millis, 0);
    EXPECT_LE(millis, 999);
}

TEST_F(LogTest, KeepsEveryMessageOnOneLine)
{
    struct Case {
        std::string message, expected;
    };
    // A break in the message becomes a backslash and an n, even at its end; the one real line
    // break is the one that closes the entry. Percent signs must come through as plain text, not
    // as a format.
    const Case cases[] = {
        {"error in writing file: disk\nfull", "error in writing file: disk\\nfull"},
        {"two\n\nbreaks\n", "two\\n\\nbreaks\\n"},
        {"", ""},
        {"100% %s %d %@", "100% %s %d %@"},
        {std::string(5000, 'x'), std::string(5000, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.substr(0, 40));
        platform::Log(c.message);
        const std::vector<std::string> written = records();
        ASSERT_EQ(written.size(), 1u);
        const std::string& entry = written[0];
        // The first "] " closes the process and thread ids, so what follows is the message alone.
        const std::size_t start = entry.find("] ");
        ASSERT_NE(start, std::string::npos) << entry;
        EXPECT_EQ(entry.substr(start + 2), c.expected + "\n");
    }
}

TEST_F(LogTest, UnderTheJournalWritesThePriorityInsteadOfTimeAndProcess)
{
    testing_support::ScopedEnv journal("JOURNAL_STREAM", StandardErrorStream());
    struct Case {
        std::string message;
        platform::LogPriority priority;
        std::string expected;
    };
    // The numbers are syslog levels, 3 for an error and 5 for a notice. A message that itself
    // starts with "<7>" still gets its own prefix in front, so its text can't change the level.
    const Case cases[] = {
        {"error: unknown app type", platform::LogPriority::Error, "<3>error: unknown app type\n"},
        {"another ScheduleHelper for com.dravn.Velkora12 is running (pid 7)", platform::LogPriority::Notice,
         "<5>another ScheduleHelper for com.dravn.Velkora12 is running (pid 7)\n"},
        {"error in writing file: disk\nfull", platform::LogPriority::Error, "<3>error in writing file: disk\\nfull\n"},
        {"<7>not a priority of ours", platform::LogPriority::Error, "<3><7>not a priority of ours\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        errno = EBADF;
        platform::Log(c.message, c.priority);
        EXPECT_EQ(errno, EBADF);
        EXPECT_THAT(records(), testing::ElementsAre(c.expected));
    }
}

TEST_F(LogTest, AJournalStreamThatIsNotOurStandardErrorIsIgnored)
{
    const std::string ours = StandardErrorStream();
    // Only an exact device and inode pair may switch the form. Besides wrong numbers, the list has
    // missing parts, trailing text, and signs or spaces that a lenient number parser would accept;
    // 18446744073709551616 is 2 to the 64th, one more than 64 bits hold.
    const std::optional<std::string> others[] = {
        std::nullopt,
        StandardErrorStream(0, 1),
        StandardErrorStream(1, 0),
        "",
        ":",
        ours.substr(0, ours.find(':')),
        ours + ":1",
        ours + " ",
        " " + ours,
        "+" + ours,
        ours.substr(0, ours.find(':')) + ":-" + ours.substr(ours.find(':') + 1),
        "18446744073709551616:" + ours.substr(ours.find(':') + 1),
    };
    // The stamped form is the fallback: with no matching stream the line carries time and ids, and
    // no priority prefix.
    static const std::regex stamped(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} ScheduleHelper\[\d+:\d+\] notice\n$)");
    for (const auto& other : others) {
        SCOPED_TRACE(other.value_or("(unset)"));
        testing_support::ScopedEnv journal("JOURNAL_STREAM", other);
        platform::Log("notice", platform::LogPriority::Notice);
        const std::vector<std::string> written = records();
        ASSERT_EQ(written.size(), 1u);
        EXPECT_TRUE(std::regex_match(written[0], stamped)) << written[0];
    }
}

} // namespace
