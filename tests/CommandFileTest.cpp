/*
 * Runs WriteCommandFile against throwaway data directories and checks which numbered files appear
 * in the job folder and what they hold. XDG_DATA_HOME leads LocationsOf to a test's own root, so a
 * test sets that variable first, then writes, then lists the folder and reads the files back. The
 * early tests write from one thread and look at numbering, content and logging. The later ones put
 * the same call under strain: two threads racing for numbers, two forked writers watched through
 * inotify, and a child whose write is cut short by a file size limit.
 */
#include "CommandFile.h"
#include "SHAppDelegate.h"

#include "TestSupport.h"

#include "platform/FileManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// _root is declared first because the other three members are built from its path, and members are
// initialised in the order they are declared.
class CommandFiles : public testing::Test {
protected:
    TempDir _root;
    ScopedEnv _dataHome{"XDG_DATA_HOME", _root / "data"};
    // The group folder that edition 1 resolves to. Editions 0 and 4 resolve to other names, which
    // their tests spell out, so _job is of use just to tests that write with edition 1.
    const std::string _group = _root / "data/Group Containers/XK4P9QZT61.com.dravn.Velkora12.scheduleGroup";
    const std::string _job = _group + "/job";

    // The names in the folder; hidden ones (a leading '.') only when asked.
    static std::set<std::string> Files(const std::string& folder, bool hiddenToo = false)
    {
        // A folder that cannot be opened gives an empty set, the same answer as an empty folder. A
        // test that cares whether the folder exists has to check that by other means.
        std::set<std::string> names;
        if (DIR* dir = opendir(folder.c_str())) {
            while (dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != ".." && (hiddenToo || name[0] != '.'))
                    names.insert(name);
            }
            closedir(dir);
        }
        return names;
    }

    // Writes one command and answers what was logged.
    static std::string Write(ServerType serverType, const std::optional<std::string>& text)
    {
        // The capture takes over stderr for the whole process and cannot be nested, so this helper
        // suits one thread at a time. An empty result means the write logged nothing.
        testing::internal::CaptureStderr();
        WriteCommandFile(LocationsOf(serverType), text, platform::Log);
        return testing::internal::GetCapturedStderr();
    }
};

} // namespace

TEST_F(CommandFiles, TakesTheFirstFreeNumber)
{
    // An empty `present` leaves the job folder uncreated, "-" makes the folder but puts nothing in
    // it, and a trailing slash makes a directory instead of a file.
    struct Case {
        const char* name;
        std::vector<std::string> present;
        const char* written;
    } cases[] = {
        {"no folder yet", {}, "1.cmd"},
        {"empty folder", {"-"}, "1.cmd"},
        {"1 and 2", {"1.cmd", "2.cmd"}, "3.cmd"},
        {"only 2", {"2.cmd"}, "1.cmd"},
        {"1 and 3", {"1.cmd", "3.cmd"}, "2.cmd"},
        {"a folder named 1.cmd", {"1.cmd/"}, "2.cmd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a root of its own in place of the fixture's, so files of one case cannot
        // shift the numbers of the next.
        TempDir root;
        ScopedEnv dataHome("XDG_DATA_HOME", root / "data");
        const std::string job = root / "data/Group Containers/XK4P9QZT61.com.dravn.Velkora12.scheduleGroup/job";
        std::set<std::string> expected;
        if (!c.present.empty()) {
            ASSERT_TRUE(platform::CreateDirectoryWithIntermediates(job).ok());
            for (const auto& name : c.present) {
                if (name == "-")
                    continue;
                if (name.back() == '/')
                    ASSERT_EQ(mkdir((job + "/" + name).c_str(), 0700), 0);
                else
                    WriteFile(job + "/" + name, "old " + name);
                // readdir reports a directory without a slash, so "1.cmd/" is expected back as
                // "1.cmd". Such a directory takes up number 1 just as a file would.
                expected.insert(name.back() == '/' ? name.substr(0, name.size() - 1) : name);
            }
        }
        EXPECT_EQ(Write(1, "SELECT 1;"), "");
        expected.insert(c.written);
        EXPECT_EQ(Files(job), expected);
        EXPECT_EQ(ReadFile(job + "/" + c.written), "SELECT 1;");
        // The files that were there first must keep their text: a free number is one that nothing
        // holds, not one whose file may be replaced.
        for (const auto& name : c.present) {
            if (name != "-" && name.back() != '/') {
                EXPECT_EQ(ReadFile(job + "/" + name), "old " + name);
            }
        }
    }
}

TEST_F(CommandFiles, ContentIsTheTextsBytes)
{
    // UTF-8 sequences of two, three and four bytes and a closing line end, which have to arrive
    // byte for byte.
    const std::string text = "export \xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\n";
    EXPECT_EQ(Write(1, text), "");
    // An empty text is still a command and takes number 2, whereas std::nullopt in the next test
    // writes no file.
    EXPECT_EQ(Write(1, std::string()), "");
    EXPECT_EQ(ReadFile(_job + "/1.cmd"), text);
    EXPECT_EQ(ReadFile(_job + "/2.cmd"), "");
    EXPECT_EQ(Files(_job), (std::set<std::string>{"1.cmd", "2.cmd"}));
}

TEST_F(CommandFiles, NoTextCreatesTheFolderOnly)
{
    // The stat below carries the proof that the folder was made, since Files would also be empty
    // for a missing one.
    EXPECT_EQ(Write(1, std::nullopt), "");
    struct stat info;
    ASSERT_EQ(stat(_job.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_THAT(Files(_job), testing::IsEmpty());
}

TEST_F(CommandFiles, PlainFileInTheFoldersWayIsLogged)
{
    // Only the parent is created, which leaves the name `job` open for a plain file. The writer's
    // mkdir then fails, and the file must survive with its text.
    ASSERT_TRUE(platform::CreateDirectoryWithIntermediates(_group).ok());
    WriteFile(_job, "in the way");
    std::string log = Write(1, "x");
    EXPECT_THAT(log, testing::MatchesRegex(".*\\] error in writing file: mkdir .*/job: File exists\n"));
    EXPECT_EQ(ReadFile(_job), "in the way");
}

TEST_F(CommandFiles, UnknownEditionWritesToANullGroup)
{
    // Edition 0 has no name to put in the path, so "(null)" stands there. The command is still
    // written, and nothing is logged.
    EXPECT_EQ(Write(0, "x"), "");
    EXPECT_EQ(ReadFile(_root / "data/Group Containers/XK4P9QZT61.(null).scheduleGroup/job/1.cmd"), "x");
}

TEST_F(CommandFiles, DelegateWritesForItsEdition)
{
    // The edition given to the constructor picks the group folder: 4 leads to the SQLite one, not
    // to the fixture's _group.
    SHAppDelegate delegate(4);
    delegate.writeCmdFile(std::string("VACUUM;"));
    EXPECT_EQ(ReadFile(_root / "data/Group Containers/XK4P9QZT61.com.dravn.VelkoraSQLite12.scheduleGroup/job/1.cmd"),
              "VACUUM;");
}

TEST_F(CommandFiles, ConcurrentWritersLoseNothing)
{
    constexpr int Writers = 2;
    constexpr int PerWriter = 100;
    std::vector<std::thread> threads;
    // The threads call WriteCommandFile directly because Write captures the stderr that they
    // share. `w` is captured by value, as the loop changes it while earlier threads run.
    for (int w = 0; w < Writers; ++w)
        threads.emplace_back([w] {
            for (int i = 0; i < PerWriter; ++i)
                WriteCommandFile(LocationsOf(1), "writer " + std::to_string(w) + " command " + std::to_string(i), platform::Log);
        });
    for (auto& thread : threads)
        thread.join();

    // Two writers of 100 commands must give 200 names and all 200 different texts. A command that
    // overwrote another would show as a missing text.
    std::set<std::string> names = Files(_job), texts;
    EXPECT_EQ(names.size(), std::size_t(Writers * PerWriter));
    for (const auto& name : names)
        texts.insert(ReadFile(_job + "/" + name));
    for (int w = 0; w < Writers; ++w)
        for (int i = 0; i < PerWriter; ++i)
            EXPECT_TRUE(texts.count("writer " + std::to_string(w) + " command " + std::to_string(i)));
    // The numbers must also run from 1 to 200 without a gap, so a writer that loses the race for a
    // number may not skip one.
    for (int n = 1; n <= Writers * PerWriter; ++n)
        EXPECT_TRUE(names.count(std::to_string(n) + ".cmd")) << n;
}

namespace {

// A large command: a first line that names its writer and number, then a
// fill character of its own up to `size` bytes, the last a line end. Whoever
// reads one can tell the whole text from a torn one.
std::string CommandHead(int writer, int index)
{
    return "-- writer " + std::to_string(writer) + " command " + std::to_string(index) + "\n";
}

char CommandFill(int writer, int index)
{
    // Writer 1, command 2 gives (7 + 2) % 26 = 9, the letter 'j'. Letters repeat between writers,
    // as with command 7 of writer 0 and command 0 of writer 1, both 'h'; the first line tells
    // those apart.
    return static_cast<char>('a' + (writer * 7 + index) % 26);
}

std::string LargeCommand(int writer, int index, std::size_t size)
{
    // `size` must exceed the length of the first line, or resize would cut that line instead of
    // padding it. The fill ends at size - 1, which leaves one byte for the line end.
    std::string text = CommandHead(writer, index);
    text.resize(size - 1, CommandFill(writer, index));
    return text + "\n";
}

// Whether text is a whole LargeCommand of `size` bytes; checked in place, so
// that the reader is back in time for the next new file.
bool IsWholeCommand(std::string_view text, std::size_t size)
{
    // The size is compared first, so a short read is turned down before any parsing. The first
    // line is then rebuilt from the parsed numbers and compared exactly, because sscanf is lenient
    // about spaces and trailing text. Last, the first byte after it that is not the fill character
    // must be the final one, so a block of zeros or of another command's fill in the middle is
    // caught.
    int writer = -1;
    int index = -1;
    const std::size_t lineEnd = text.find('\n');
    if (text.size() != size || lineEnd == std::string_view::npos
        || std::sscanf(std::string(text.substr(0, lineEnd)).c_str(), "-- writer %d command %d", &writer, &index) != 2)
        return false;
    const std::string head = CommandHead(writer, index);
    return text.substr(0, head.size()) == head
        && text.find_first_not_of(CommandFill(writer, index), head.size()) == size - 1 && text.back() == '\n';
}

// Opens the file and reads what it holds at this moment, into buffer.
bool ReadNow(const std::string& path, std::string& buffer)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Uses all the memory the buffer already owns. The caller reserves Size + 1 bytes, so a whole
    // command fits and the read that reports the end of the file still has room, without growing
    // the buffer.
    buffer.resize(buffer.capacity());
    std::size_t filled = 0;
    for (ssize_t count = 1; count != 0;) {
        // A full buffer must grow before the next read: a read of zero bytes returns 0 and would
        // pass for the end of the file.
        if (filled == buffer.size())
            buffer.resize(buffer.size() * 2 + 1);
        count = read(fd, buffer.data() + filled, buffer.size() - filled);
        // An interrupted read adds nothing and is tried again. Another error ends the loop with
        // the bytes so far, which are left to IsWholeCommand to judge.
        if (count < 0 && errno != EINTR)
            break;
        filled += static_cast<std::size_t>(std::max<ssize_t>(count, 0));
    }
    close(fd);
    buffer.resize(filled);
    return true;
}

bool EndsWithCmd(const std::string& name)
{
    // The length must exceed four, so a file named just ".cmd" does not count as a command.
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".cmd") == 0;
}

} // namespace

// Two writer processes store large commands while this process, the reader,
// opens each numbered file the moment it appears in the job folder.
TEST_F(CommandFiles, AReaderOnlyEverSeesWholeCommands)
{
    constexpr int Writers = 2;
    constexpr int PerWriter = 12;
    constexpr std::size_t Size = 3 << 20;
    ASSERT_TRUE(platform::CreateDirectoryWithIntermediates(_job).ok());
    // The folder has to exist before it can be watched, and the watch has to stand before the
    // first fork, or early files would go unseen. Both event kinds are needed to notice a name
    // whether it is created in place or moved there. Without IN_NONBLOCK, readNewFiles would hang
    // once the queue is empty.
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, _job.c_str(), IN_CREATE | IN_MOVED_TO), 0);

    std::vector<pid_t> writers;
    for (int w = 0; w < Writers; ++w) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < PerWriter; ++i)
                WriteCommandFile(LocationsOf(1), LargeCommand(w, i, Size), platform::Log);
            // _exit ends the child here, without running the parent's exit handlers or flushing
            // stdio buffers copied by fork, and keeps it from going on with the rest of the test.
            _exit(0);
        }
        writers.push_back(pid);
    }

    std::vector<std::string> seen, torn;
    std::string buffer;
    buffer.reserve(Size + 1);
    auto readNewFiles = [&] {
        // The buffer is read through inotify_event pointers, hence the alignment. Each event is a
        // header followed by `len` bytes of name, so `at` moves on by both, and it does so before
        // the `continue` below can skip the rest.
        alignas(inotify_event) char events[64 * 1024];
        ssize_t length;
        while ((length = read(watch, events, sizeof events)) > 0) {
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                const std::string name = event->len ? event->name : "";
                if (!EndsWithCmd(name))
                    continue;
                seen.push_back(name);
                if (!ReadNow(_job + "/" + name, buffer) || !IsWholeCommand(buffer, Size))
                    torn.push_back(name);
            }
        }
    };
    // The wait is capped at 100 ms so that a writer's end is noticed even when no event arrives.
    // WNOHANG returns 0 for a writer still running, which then stays in the list.
    while (!writers.empty()) {
        pollfd ready{watch, POLLIN, 0};
        poll(&ready, 1, 100);
        readNewFiles();
        for (auto it = writers.begin(); it != writers.end();) {
            int status = 0;
            if (waitpid(*it, &status, WNOHANG) == *it) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                it = writers.erase(it);
            } else {
                ++it;
            }
        }
    }
    readNewFiles(); // what appeared before the last writer ended
    close(watch);

    EXPECT_THAT(torn, testing::IsEmpty()) << "read before they were whole, of " << seen.size();
    // `seen` is a list, not a set, so a command whose name was announced twice would push the
    // count above 24.
    EXPECT_EQ(seen.size(), std::size_t(Writers * PerWriter));
    std::set<std::string> expected, texts;
    for (int n = 1; n <= Writers * PerWriter; ++n)
        expected.insert(std::to_string(n) + ".cmd");
    // Hidden names are included here: once both writers are done, nothing but 1.cmd to 24.cmd may
    // be left.
    EXPECT_EQ(Files(_job, true), expected);
    for (const auto& name : Files(_job))
        texts.insert(ReadFile(_job + "/" + name));
    for (int w = 0; w < Writers; ++w)
        for (int i = 0; i < PerWriter; ++i)
            EXPECT_TRUE(texts.count(LargeCommand(w, i, Size))) << "writer " << w << " command " << i;
}

// A write that ends part-way, by a failure or by the writer's death, leaves no
// command behind, and the next call takes the number as if nothing happened.
TEST_F(CommandFiles, AWriteThatEndsPartWayLeavesNothing)
{
    struct Case {
        const char* name;
        // Going past the limit raises SIGXFSZ. When it is ignored, the write fails with EFBIG and
        // the writer lives to log it; with the handler, the writer dies on the spot and can
        // neither log nor tidy up.
        void (*onFileTooLarge)(int); // what the writer does past its file size limit
        bool logs;
    } cases[] = {
        {"write fails", SIG_IGN, true},
        {"writer killed", [](int) { raise(SIGKILL); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        ScopedEnv dataHome("XDG_DATA_HOME", root / "data");
        const std::string job = root / "data/Group Containers/XK4P9QZT61.com.dravn.Velkora12.scheduleGroup/job";
        ASSERT_TRUE(platform::CreateDirectoryWithIntermediates(job).ok());

        // The child may be killed, so its log comes through a pipe, which keeps what was written
        // before the death.
        int log[2];
        ASSERT_EQ(pipe2(log, O_CLOEXEC), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A file size limit below the text's size: the write stops part-way.
            const rlimit limit{64 * 1024, 64 * 1024};
            signal(SIGXFSZ, c.onFileTooLarge);
            // Exit code 2 marks a failed set-up, so that it cannot pass for a finished write,
            // which exits with 0.
            if (dup2(log[1], STDERR_FILENO) < 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(2);
            WriteCommandFile(LocationsOf(1), LargeCommand(0, 0, 1 << 20), platform::Log);
            _exit(0);
        }
        // The parent must give up its own write end, or the loop below would never see the end of
        // the log. Reading up to that end before waitpid also keeps a child with much to log from
        // blocking on a full pipe.
        close(log[1]);
        std::string logged;
        char buffer[4096];
        for (ssize_t count; (count = read(log[0], buffer, sizeof buffer)) != 0;)
            if (count > 0)
                logged.append(buffer, static_cast<std::size_t>(count));
        close(log[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);

        if (c.logs) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            // [^\n]* holds the match to a single line, so a second message would fail the test.
            EXPECT_THAT(logged, testing::MatchesRegex("[^\n]*\\] error in writing file: [^\n]*File too large\n"));
            EXPECT_THAT(Files(job, true), testing::IsEmpty());
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
            EXPECT_EQ(logged, "");
            // Whatever a dead writer leaves is hidden and never a command's name.
            for (const auto& name : Files(job, true)) {
                EXPECT_EQ(name[0], '.') << name;
                EXPECT_FALSE(EndsWithCmd(name)) << name;
            }
        }
        // The limit was set in the child alone, so this write is free of it. It must get number 1
        // in both cases.
        EXPECT_EQ(Write(1, "SELECT 1;"), "");
        EXPECT_EQ(Files(job), (std::set<std::string>{"1.cmd"}));
        EXPECT_TRUE(ReadFile(job + "/1.cmd") == "SELECT 1;") << "1.cmd holds another text";
    }
}
