/*
 * Launches real child processes through LaunchTask and checks what they received, how failures are
 * told and how endings are collected. Most checks of what a child receives go through a recorder
 * program, whose written record is parsed back into named sections. Children belong to the whole
 * test process, so a test that starts one also collects it; one left over would upset the later
 * checks that no child exists or that exactly one does.
 */
#include "platform/Task.h"

#include "ChildProcesses.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <csignal>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves it to the program to declare environ; the environment test walks it to learn what
// an inheriting child should receive.
extern char** environ;

using platform::Environment;
using platform::LaunchTask;
using testing_support::ChildProcesses;

namespace {

// What the recorder (tests/helpers/record_launch.cpp) saw: section -> items.
using LaunchRecord = std::map<std::string, std::vector<std::string>>;

// Reads sections of the form "name count", followed by count items, each a byte length, a newline
// and that many bytes. From "argv 1", "3", "one" on three lines comes record["argv"] = {"one"}.
// Going by length lets an item hold newlines or spaces, or be empty, which splitting at white
// space would lose.
LaunchRecord ParseRecord(const std::string& text)
{
    LaunchRecord record;
    std::istringstream in(text);
    std::string name;
    std::size_t count = 0;
    while (in >> name >> count) {
        std::vector<std::string>& items = record[name];
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t length = 0;
            in >> length;
            in.get(); // the newline after the length
            std::string item(length, '\0');
            in.read(item.data(), static_cast<std::streamsize>(length));
            items.push_back(item);
        }
    }
    return record;
}

// With WNOHANG, waitpid answers 0 while a child still runs and a pid when one has ended; only -1
// with ECHILD means there is none. A finished child found here is reaped by the call, so a second
// call may answer differently.
bool NoChildren()
{
    errno = 0;
    return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

class TaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recorder is run through a link in the test's own folder and its record is read from
        // beside that link, so it goes away with the folder.
        ASSERT_EQ(symlink(RECORDER_PATH, _recorder.c_str()), 0);
    }

    // Starts the recorder, waits for it and answers what it saw.
    LaunchRecord RunRecorder(const std::vector<std::string>& arguments,
                             const std::optional<Environment>& environment = std::nullopt,
                             std::string_view journalStream = {})
    {
        // With -1 for both streams the child keeps the standard descriptors of the test process.
        platform::TaskLaunch launch = LaunchTask(_recorder, arguments, environment, {-1, -1, journalStream});
        EXPECT_TRUE(launch.ok()) << launch.description();
        int exit = -1;
        // Waits for any child, so a stray one that ended first would show as a pid that differs.
        // The wait also has to come before the record is read, since the recorder may still be
        // writing until it ends. If waitpid fails, exit stays -1, which does not count as a normal
        // exit.
        EXPECT_EQ(waitpid(-1, &exit, 0), launch.pid());
        EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0);
        return ParseRecord(testing_support::ReadFile(_recorder + ".record"));
    }

    // Must be declared before _recorder, whose initializer uses it: members are initialized in the
    // order of their declaration.
    testing_support::TempDir _folder;
    std::string _recorder = _folder / "recorder";
};

TEST_F(TaskTest, ArgumentsArriveVerbatim)
{
    // No arguments and one empty argument are different cases and must stay so. The characters
    // special to a shell would be expanded or split if a shell stood between launcher and child.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {""},
        {"one"},
        {"with space", "\"double\"", "'single'", "$HOME", "a;b", "*", "?", "`date`", "a|b", "\\"},
        {"", "middle", ""},
        {"-x", "--flag=value", "line\nbreak", "tab\there"},
        {"grüße", "日本語", "emoji 😀"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        // The program's own path comes first, as argv[0], ahead of the given arguments.
        std::vector<std::string> expected = {_recorder};
        expected.insert(expected.end(), arguments.begin(), arguments.end());
        EXPECT_EQ(RunRecorder(arguments)["argv"], expected);
    }
}

TEST_F(TaskTest, EnvironmentIsExactlyTheGivenOneOrInherited)
{
    testing_support::ScopedEnv marker("TASK_TEST_MARKER", "inherited");
    // Gives the inherited environment a value to replace, so that the case with a stream of its
    // own shows a replacement and not just an addition.
    testing_support::ScopedEnv stream("JOURNAL_STREAM", "1:2");
    std::vector<std::string> own;
    std::vector<std::string> ownWithStream;
    // The entries are gathered in the order of environ because the comparison below is between
    // vectors and so minds the order.
    for (char** entry = environ; *entry; ++entry) {
        own.emplace_back(*entry);
        if (own.back() != "JOURNAL_STREAM=1:2")
            ownWithStream.push_back(own.back());
    }
    // The new value stands at the end, not in the place of the old one, and the old entry is gone:
    // a child must not see the name twice.
    ownWithStream.push_back("JOURNAL_STREAM=8:9");

    struct Case {
        const char* name;
        std::optional<Environment> environment;
        std::string_view journalStream;
        std::vector<std::string> expected;
    };
    // The order of a given environment is kept. A journal stream is added only to an inherited
    // environment; a given one stays exactly as it is, so {A=b} with "8:9" is still just A=b.
    const Case cases[] = {
        {"given", Environment{{"PATH", "/nowhere"}, {"EMPTY", ""}, {"SPACED", "a b=c $X"}, {"ÜNÏ", "ß"}}, {},
         {"PATH=/nowhere", "EMPTY=", "SPACED=a b=c $X", "ÜNÏ=ß"}},
        {"empty", Environment{}, {}, {}},
        {"none", std::nullopt, {}, own},
        {"none, with a journal stream of its own", std::nullopt, "8:9", ownWithStream},
        {"given, with a journal stream of its own", Environment{{"A", "b"}}, "8:9", {"A=b"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(RunRecorder({}, test.environment, test.journalStream)["environment"], test.expected);
    }
}

TEST_F(TaskTest, ChildGetsStandardStreamsAndWorkingFolderButNoOtherDescriptorsOrSignalState)
{
    int leaked = open("/dev/null", O_RDONLY); // deliberately without O_CLOEXEC
    // open takes the lowest free number, so 3 or more shows that it did not fill a closed standard
    // descriptor, which the loop below would not report as leaked.
    ASSERT_GE(leaked, 3);
    // An ignored and a blocked signal of the launcher must not reach the child.
    struct sigaction ignore{}, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    sigset_t blocked, previousMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);

    LaunchRecord record = RunRecorder({});

    // The mask, the signal action and the descriptor are put back before the checks, so that a
    // fatal assertion cannot leave them changed for later tests.
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    sigaction(SIGPIPE, &previous, nullptr);
    close(leaked);

    const std::vector<std::string>& descriptors = record["descriptors"];
    for (const std::string& descriptor : descriptors)
        EXPECT_LT(std::stoi(descriptor), 3) << "descriptor " << descriptor << " was inherited";
    for (int standard = 0; standard < 3; ++standard) {
        // A standard descriptor that is closed in the test process must be closed in the child
        // too, so the expectation follows the parent's state.
        bool open = fcntl(standard, F_GETFD) != -1;
        bool inherited = std::find(descriptors.begin(), descriptors.end(), std::to_string(standard)) != descriptors.end();
        EXPECT_EQ(inherited, open) << "standard descriptor " << standard;
    }
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(record["cwd"], std::vector<std::string>{cwd});
    // The C library keeps the signals below SIGRTMIN for itself and its
    // spawn leaves them ignored; every signal a program can use is default.
    std::uint64_t reserved = 0;
    // Signal n is bit n - 1 of the mask. Where SIGRTMIN is 34, signals 32 and 33 give 0x180000000.
    // SIGPIPE, signal 13, would show as 0x1000, which this mask does not hide.
    for (int signal = 32; signal < SIGRTMIN; ++signal)
        reserved |= std::uint64_t{1} << (signal - 1);
    ASSERT_EQ(record["signals"].size(), 2u);
    EXPECT_EQ(record["signals"][0], "SigBlk:\t0000000000000000");
    ASSERT_EQ(record["signals"][1].rfind("SigIgn:\t", 0), 0u);
    // Skips the 8 characters of "SigIgn:" and its tab, then reads the rest as hexadecimal.
    EXPECT_EQ(std::stoull(record["signals"][1].substr(8), nullptr, 16) & ~reserved, 0u) << record["signals"][1];
}

TEST_F(TaskTest, StartFailuresAreReturnedAndStartNothing)
{
    std::string plain = _folder / "plain";
    testing_support::WriteFile(plain, "#!/bin/sh\nexit 0\n");
    // This one has an interpreter line but no execute permission; the script below has the
    // permission but no interpreter line. Each can thus fail for one reason only.
    chmod(plain.c_str(), 0644);
    std::string script = _folder / "script";
    testing_support::WriteFile(script, "echo no interpreter line\n");
    chmod(script.c_str(), 0755);
    std::string missing = _folder / "missing";
    // The length is given so that the string holds all three bytes; without it the string would
    // end at the NUL and be just "a".
    const std::string nul("a\0b", 3);

    struct Case {
        const char* name;
        std::string path;
        std::vector<std::string> arguments;
        std::optional<Environment> environment;
        std::string expected;
    };
    // The description shows a path only up to its NUL, hence "/bin/truea". Arguments are counted
    // from 1 without the program itself, so the second of {"ok", nul} is argument 2.
    const Case cases[] = {
        {"missing", missing, {}, std::nullopt, "spawn " + missing + ": No such file or directory"},
        {"not executable", plain, {}, std::nullopt, "spawn " + plain + ": Permission denied"},
        {"not a program", script, {}, std::nullopt, "spawn " + script + ": Exec format error"},
        {"folder", _folder.path(), {}, std::nullopt, "spawn " + _folder.path() + ": Permission denied"},
        {"relative", "bin/true", {}, std::nullopt, "spawn bin/true: not an absolute path"},
        {"empty path", "", {}, std::nullopt, "spawn : not an absolute path"},
        {"NUL in path", "/bin/true" + nul, {}, std::nullopt, "spawn /bin/truea: the path contains a NUL character"},
        {"NUL in argument", "/bin/true", {"ok", nul}, std::nullopt,
         "spawn /bin/true: argument 2 contains a NUL character"},
        {"NUL in name", "/bin/true", {}, Environment{{nul, "v"}},
         "spawn /bin/true: an environment variable name contains a NUL character"},
        {"NUL in value", "/bin/true", {}, Environment{{"OK", "v"}, {"NAME", nul}},
         "spawn /bin/true: the value of environment variable NAME contains a NUL character"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        platform::TaskLaunch status = LaunchTask(test.path, test.arguments, test.environment);
        EXPECT_FALSE(status.ok());
        EXPECT_EQ(status.description(), test.expected);
        // A failed exec can happen in a process already created, so the launcher must also have
        // collected that one.
        EXPECT_TRUE(NoChildren()) << "a child was started or left behind";
    }
}

TEST_F(TaskTest, StandardStreamsGivenToTheChildAreItsAlone)
{
    // Two pipes, their write ends kept from other children (close-on-exec)
    // as the helper keeps a job's journal streams; the child gets them as its
    // standard output and error, and once the parent closes its ends the
    // readers see the end of the child's output as it ends: no copy stays
    // open anywhere else.
    int output[2];
    int error[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(error, O_CLOEXEC), 0);
    platform::TaskLaunch launch
        = LaunchTask("/bin/sh", {"-c", "echo out; echo err >&2"}, std::nullopt, {output[1], error[1], {}});
    ASSERT_TRUE(launch.ok()) << launch.description();
    close(output[1]);
    close(error[1]);
    // Reads until read gives 0 at the end of the pipe or -1 on an error, then closes it. The pipes
    // are read one after the other, which works because the child writes a few bytes: a child that
    // filled the error pipe would block while this still waited for the end of its output.
    const auto readAll = [](int fd) {
        std::string text;
        char buffer[256];
        for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(got));
        close(fd);
        return text;
    };
    EXPECT_EQ(readAll(output[0]), "out\n");
    EXPECT_EQ(readAll(error[0]), "err\n");
    int status = -1;
    EXPECT_EQ(waitpid(launch.pid(), &status, 0), launch.pid());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(TaskTest, LaunchReturnsWithoutWaitingForTheChild)
{
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(LaunchTask("/bin/sleep", {"30"}, std::nullopt).ok());
    // The limit lies far above the cost of a launch and far below the 30 seconds of the sleep, so
    // a slow machine passes and a launch that waits does not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    std::vector<testing_support::ChildProcess> children = ChildProcesses();
    ASSERT_EQ(children.size(), 1u);
    // State Z is a child that has ended but is not yet collected; any other shows that the sleep
    // had not ended when the launch returned.
    EXPECT_NE(children[0].state, 'Z');
    // Killed and then collected, so that neither a running nor a finished child is left for the
    // next test.
    kill(children[0].pid, SIGKILL);
    EXPECT_EQ(waitpid(children[0].pid, nullptr, 0), children[0].pid);
}

TEST_F(TaskTest, ReapChildrenReapsEveryFinishedChildAndSaysHowItEnded)
{
    // With no children the answer is 0, and the callback may be left out.
    EXPECT_EQ(platform::ReapChildren(), 0);
    // Each child's launch pid, and how it must be seen to end.
    struct Child {
        std::vector<std::string> script;
        bool exited;
        int code; // exit status, or the signal
    };
    const std::vector<Child> children = {
        {{"-c", "exit 0"}, true, 0},
        {{"-c", "exit 3"}, true, 3},
        {{"-c", "kill -SEGV $$"}, false, SIGSEGV},
    };
    // Points into children, which is const and outlives the map, so the pointers stay valid.
    std::map<int, const Child*> launched;
    for (const Child& child : children) {
        platform::TaskLaunch launch = LaunchTask("/bin/sh", child.script, std::nullopt);
        ASSERT_TRUE(launch.ok()) << launch.description();
        ASSERT_GT(launch.pid(), 0);
        launched[launch.pid()] = &child;
    }
    std::map<int, int> ended; // pid -> wait status
    int reaped = 0;
    // Each round waits (without reaping) until some child has finished, so
    // every round must reap at least one.
    for (int round = 0; round < 3 && reaped < 3; ++round) {
        siginfo_t info{};
        ASSERT_EQ(waitid(P_ALL, 0, &info, WEXITED | WNOWAIT), 0);
        reaped += platform::ReapChildren([&](int pid, int status) { ended[pid] = status; });
    }
    EXPECT_EQ(reaped, 3);
    EXPECT_TRUE(NoChildren());
    // The count and the map must both say three: a pid reported twice would raise the count but
    // not the size of the map.
    ASSERT_EQ(ended.size(), 3u);
    for (const auto& [pid, status] : ended) {
        ASSERT_TRUE(launched.count(pid)) << "pid " << pid << " was not launched";
        const Child& child = *launched[pid];
        SCOPED_TRACE(child.script[1]);
        EXPECT_EQ(WIFEXITED(status), child.exited);
        // An exit status can be read only from a normal exit and a signal only from a killed
        // child, so the kind of ending picks the macro.
        EXPECT_EQ(child.exited ? WEXITSTATUS(status) : WTERMSIG(status), child.code);
    }
}

} // namespace
