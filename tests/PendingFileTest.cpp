/*
 * Checks a file that is written first and gets its name afterwards, so that a reader of the folder
 * sees it whole or not at all. The life of such a file is write, then publish, which refuses a
 * name already taken, or replace, which takes it over; success ends the pending state, and
 * destruction drops a file still pending. Most tests run once for each way of starting, and
 * compare the folder's entries and the count of open descriptors with what they were before. One
 * test forks a child to make a write fail part-way.
 */
#include "platform/PendingFile.h"

#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <ostream>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::PendingFile;

namespace platform {

// How tests name the way a file starts.
void PrintTo(PendingFile::Start start, std::ostream* out)
{
    *out << (start == PendingFile::Start::Unnamed ? "Unnamed" : "HiddenName");
}

} // namespace platform

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Every entry of the folder, hidden ones too.
std::set<std::string> Entries(const std::string& folder)
{
    // A folder that cannot be opened gives an empty set, just as an empty folder does.
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.insert(name);
        }
        closedir(dir);
    }
    return names;
}

int OpenDescriptors()
{
    // The count includes the descriptor opendir itself holds while listing. It is in each count
    // alike, so only comparisons between two counts mean anything.
    return static_cast<int>(Entries("/proc/self/fd").size());
}

// Both ways a file can start: unnamed, and under a hidden name (what file
// systems without unnamed files get).
class PendingFiles : public testing::TestWithParam<PendingFile::Start> {
protected:
    TempDir _folder;
    // Taken when the fixture is built, before the test body runs, as the base for the leak checks.
    const int _descriptors = OpenDescriptors();
};

// The last argument names each test through PrintTo above, as in
// Starts/PendingFiles.TakesItsNameWholeWithTheUmasksMode/HiddenName.
INSTANTIATE_TEST_SUITE_P(Starts, PendingFiles,
                         testing::Values(PendingFile::Start::Unnamed, PendingFile::Start::HiddenName),
                         [](const auto& info) { return testing::PrintToString(info.param); });

} // namespace

TEST_P(PendingFiles, TakesItsNameWholeWithTheUmasksMode)
{
    // With this mask the usual 0666 for new files becomes 0666 & ~027 = 0640, the mode expected
    // below.
    const mode_t previous = umask(027);
    {
        // The inner scope ends the object's life before the folder and the descriptors are
        // checked.
        PendingFile file;
        ASSERT_TRUE(file.write(_folder.path(), "SELECT 1;", GetParam()).ok());
        // Before it has its name nothing in the folder looks like a command.
        for (const auto& name : Entries(_folder.path())) {
            // An unnamed file gives no entries here, so the loop body runs only for the hidden
            // name.
            EXPECT_EQ(name[0], '.') << name;
            EXPECT_THAT(name, testing::Not(testing::EndsWith(".cmd")));
        }
        platform::Status named = file.publish("1.cmd");
        EXPECT_TRUE(named.ok()) << named.description();
        // Named once: the file is no longer pending.
        EXPECT_EQ(file.publish("2.cmd").code(), EBADF);
    }
    // The mask belongs to the whole process and would shape the files of later tests.
    umask(previous);
    EXPECT_EQ(Entries(_folder.path()), std::set<std::string>{"1.cmd"});
    EXPECT_EQ(ReadFile(_folder / "1.cmd"), "SELECT 1;");
    struct stat info;
    ASSERT_EQ(stat((_folder / "1.cmd").c_str(), &info), 0);
    // 07777 leaves the permission bits and drops the file type from st_mode.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(OpenDescriptors(), _descriptors);
}

TEST_P(PendingFiles, ATakenNameIsLeftAloneAndTheFileWaitsForAnother)
{
    WriteFile(_folder / "1.cmd", "old");
    // A folder takes the second name: it must be refused with the same code as a file.
    ASSERT_EQ(mkdir((_folder / "2.cmd").c_str(), 0700), 0);
    {
        PendingFile file;
        ASSERT_TRUE(file.write(_folder.path(), "new", GetParam()).ok());
        // Publishing fails rather than overwrites, and the failure keeps the file pending. That is
        // what lets a caller try 1, 2 and then 3 with a single write.
        platform::Status taken = file.publish("1.cmd");
        EXPECT_EQ(taken.code(), EEXIST);
        EXPECT_EQ(taken.description(), "link " + (_folder / "1.cmd") + ": File exists");
        EXPECT_EQ(file.publish("2.cmd").code(), EEXIST);
        EXPECT_TRUE(file.publish("3.cmd").ok());
    }
    EXPECT_EQ(Entries(_folder.path()), (std::set<std::string>{"1.cmd", "2.cmd", "3.cmd"}));
    EXPECT_EQ(ReadFile(_folder / "1.cmd"), "old");
    EXPECT_EQ(ReadFile(_folder / "3.cmd"), "new");
    EXPECT_EQ(OpenDescriptors(), _descriptors);
}

TEST_P(PendingFiles, ReplacesWhatHasTheNameInOneStep)
{
    // Over a file that has the name, and where nothing has it yet.
    WriteFile(_folder / "app.minute", "old minute\n");
    // The first name is taken by the old file, the second is free; replace has to serve both.
    for (const char* name : {"app.minute", "new.minute"}) {
        SCOPED_TRACE(name);
        PendingFile file;
        ASSERT_TRUE(file.write(_folder.path(), "new minute\n", GetParam(), PendingFile::Flush::No).ok());
        const platform::Status replaced = file.replace(name);
        EXPECT_TRUE(replaced.ok()) << replaced.description();
        EXPECT_EQ(file.replace("again").code(), EBADF) << "replaced once: no longer pending";
        EXPECT_EQ(ReadFile(_folder / name), "new minute\n");
    }
    EXPECT_EQ(Entries(_folder.path()), (std::set<std::string>{"app.minute", "new.minute"}));
    EXPECT_EQ(OpenDescriptors(), _descriptors);

    // Something that cannot be replaced (a folder): the pending file goes.
    ASSERT_EQ(mkdir((_folder / "a folder").c_str(), 0700), 0);
    {
        // The failed replace leaves nothing under a hidden name once this scope has ended, as the
        // list of entries shows.
        PendingFile file;
        ASSERT_TRUE(file.write(_folder.path(), "x", GetParam()).ok());
        EXPECT_EQ(file.replace("a folder").code(), EISDIR);
    }
    EXPECT_EQ(Entries(_folder.path()), (std::set<std::string>{"a folder", "app.minute", "new.minute"}));
}

TEST(ReplaceFileContents, ReplacesTheFileOrSaysWhyNot)
{
    TempDir folder;
    WriteFile(folder / "record", "1\n");
    EXPECT_TRUE(platform::ReplaceFileContents(folder / "record", "2\n").ok());
    EXPECT_EQ(ReadFile(folder / "record"), "2\n");
    // No helper file stays beside the record.
    EXPECT_EQ(Entries(folder.path()), std::set<std::string>{"record"});
    // The error names the folder, not the record, because the folder is what is opened first.
    const platform::Status missing = platform::ReplaceFileContents(folder / "no folder/record", "3\n");
    EXPECT_EQ(missing.description(), "open " + (folder / "no folder") + ": No such file or directory");
}

TEST_P(PendingFiles, AFileThatNeverGetsANameLeavesNothing)
{
    {
        PendingFile file;
        ASSERT_TRUE(file.write(_folder.path(), "never named", GetParam()).ok());
        // A second write drops the first file.
        ASSERT_TRUE(file.write(_folder.path(), "never named either", GetParam()).ok());
    }
    EXPECT_THAT(Entries(_folder.path()), testing::IsEmpty());
    EXPECT_EQ(OpenDescriptors(), _descriptors);

    // This object is still alive at the last descriptor count, so the failed write itself must
    // have closed what it opened; the destructor cannot have helped.
    PendingFile file;
    platform::Status missing = file.write(_folder / "missing", "x", GetParam());
    EXPECT_EQ(missing.code(), ENOENT);
    EXPECT_EQ(missing.description(), "open " + (_folder / "missing") + ": No such file or directory");
    EXPECT_EQ(OpenDescriptors(), _descriptors);
}

// The write stops part-way at a file size limit (in a child, where the limit
// holds); the child reports what write answered and whether a descriptor
// stayed open.
TEST_P(PendingFiles, AWriteThatFailsPartWayLeavesNothing)
{
    // Carries the child's findings to the parent, where the expectations are checked.
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The limit is 64 KiB and the text below 1 MiB, so the write gets some bytes out before it
        // meets the limit.
        const rlimit limit{64 * 1024, 64 * 1024};
        // By default this signal kills the process; ignored, it lets the write return EFBIG
        // instead.
        signal(SIGXFSZ, SIG_IGN);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(2);
        // Counted in the child after the fork, so the inherited pipe ends are in both counts and
        // cancel out.
        const int before = OpenDescriptors();
        std::string said;
        {
            // Destroyed before the second count, so that the difference shows what outlives the
            // object.
            PendingFile file;
            platform::Status status = file.write(_folder.path(), std::string(1 << 20, 'x'), GetParam());
            said = status.description() + "|code " + std::to_string(status.code());
        }
        said += "|descriptors " + std::to_string(OpenDescriptors() - before);
        // _exit ends the child here, without running the parent's remaining tests or the
        // destructor of the temporary folder, which the parent still needs. Status 2 means the
        // limit could not be set, 3 that the report was not sent whole.
        _exit(::write(report[1], said.data(), said.size()) == ssize_t(said.size()) ? 0 : 3);
    }
    // While the parent held its own write end open, read would not report the end of the stream
    // and the loop below would not finish.
    close(report[1]);
    std::string said;
    char buffer[1024];
    // Zero is the end of the stream. An interrupted read gives -1, adds nothing and is tried
    // again.
    for (ssize_t count; (count = read(report[0], buffer, sizeof buffer)) != 0;)
        if (count > 0)
            said.append(buffer, static_cast<std::size_t>(count));
    close(report[0]);
    int status = 0;
    // The pipe is drained before the wait, so the child cannot hang on a full pipe while the
    // parent waits for it.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // What stands between "write" and the colon is left open, as it may differ between the two
    // ways of starting.
    EXPECT_THAT(said, testing::MatchesRegex("write [^|]*: File too large\\|code " + std::to_string(EFBIG)
                                            + "\\|descriptors 0"));
    EXPECT_THAT(Entries(_folder.path()), testing::IsEmpty());
}
