#include "CommandFile.h"
#include "SHAppDelegate.h"

#include "TestSupport.h"

#include "platform/FileManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <thread>

using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

class CommandFiles : public testing::Test {
protected:
    TempDir _root;
    ScopedEnv _dataHome{"XDG_DATA_HOME", _root / "data"};
    const std::string _group = _root / "data/Group Containers/XK4P9QZT61.com.dravn.Velkora12.scheduleGroup";
    const std::string _job = _group + "/job";

    static std::set<std::string> Files(const std::string& folder)
    {
        std::set<std::string> names;
        if (DIR* dir = opendir(folder.c_str())) {
            while (dirent* entry = readdir(dir))
                if (entry->d_name[0] != '.')
                    names.insert(entry->d_name);
            closedir(dir);
        }
        return names;
    }

    // Writes one command and answers what was logged.
    static std::string Write(ServerType serverType, const std::optional<std::string>& text)
    {
        testing::internal::CaptureStderr();
        WriteCommandFile(serverType, text);
        return testing::internal::GetCapturedStderr();
    }
};

} // namespace

TEST_F(CommandFiles, FolderLiesBesideTheContainer)
{
    EXPECT_EQ(CommandFileFolder(1, "/d/Containers/ScheduleHelper/Data"),
              "/d/Containers/ScheduleHelper/Data/../../../Group Containers/XK4P9QZT61.com.dravn.Velkora12.scheduleGroup/job");
    EXPECT_EQ(CommandFileFolder(0, "/h"), "/h/../../../Group Containers/XK4P9QZT61.(null).scheduleGroup/job");
}

TEST_F(CommandFiles, TakesTheFirstFreeNumber)
{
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
                expected.insert(name.back() == '/' ? name.substr(0, name.size() - 1) : name);
            }
        }
        EXPECT_EQ(Write(1, "SELECT 1;"), "");
        expected.insert(c.written);
        EXPECT_EQ(Files(job), expected);
        EXPECT_EQ(ReadFile(job + "/" + c.written), "SELECT 1;");
        for (const auto& name : c.present) {
            if (name != "-" && name.back() != '/') {
                EXPECT_EQ(ReadFile(job + "/" + name), "old " + name);
            }
        }
    }
}

TEST_F(CommandFiles, ContentIsTheTextsBytes)
{
    const std::string text = "export \xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\n";
    EXPECT_EQ(Write(1, text), "");
    EXPECT_EQ(Write(1, std::string()), "");
    EXPECT_EQ(ReadFile(_job + "/1.cmd"), text);
    EXPECT_EQ(ReadFile(_job + "/2.cmd"), "");
    EXPECT_EQ(Files(_job), (std::set<std::string>{"1.cmd", "2.cmd"}));
}

TEST_F(CommandFiles, NoTextCreatesTheFolderOnly)
{
    EXPECT_EQ(Write(1, std::nullopt), "");
    struct stat info;
    ASSERT_EQ(stat(_job.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_THAT(Files(_job), testing::IsEmpty());
}

TEST_F(CommandFiles, PlainFileInTheFoldersWayIsLogged)
{
    ASSERT_TRUE(platform::CreateDirectoryWithIntermediates(_group).ok());
    WriteFile(_job, "in the way");
    std::string log = Write(1, "x");
    EXPECT_THAT(log, testing::MatchesRegex(".*\\] error in writing file: mkdir .*/job: File exists\n"));
    EXPECT_EQ(ReadFile(_job), "in the way");
}

TEST_F(CommandFiles, UnknownEditionWritesToANullGroup)
{
    EXPECT_EQ(Write(0, "x"), "");
    EXPECT_EQ(ReadFile(_root / "data/Group Containers/XK4P9QZT61.(null).scheduleGroup/job/1.cmd"), "x");
}

TEST_F(CommandFiles, DelegateWritesForItsEdition)
{
    PassServices services;
    services.serverType = [] { return ServerType(4); };
    SHAppDelegate delegate(services);
    delegate.writeCmdFile(std::string("VACUUM;"));
    EXPECT_EQ(ReadFile(_root / "data/Group Containers/XK4P9QZT61.com.dravn.VelkoraSQLite12.scheduleGroup/job/1.cmd"),
              "VACUUM;");
}

TEST_F(CommandFiles, ConcurrentWritersLoseNothing)
{
    constexpr int Writers = 2;
    constexpr int PerWriter = 100;
    std::vector<std::thread> threads;
    for (int w = 0; w < Writers; ++w)
        threads.emplace_back([w] {
            for (int i = 0; i < PerWriter; ++i)
                WriteCommandFile(1, "writer " + std::to_string(w) + " command " + std::to_string(i));
        });
    for (auto& thread : threads)
        thread.join();

    std::set<std::string> names = Files(_job), texts;
    EXPECT_EQ(names.size(), std::size_t(Writers * PerWriter));
    for (const auto& name : names)
        texts.insert(ReadFile(_job + "/" + name));
    for (int w = 0; w < Writers; ++w)
        for (int i = 0; i < PerWriter; ++i)
            EXPECT_TRUE(texts.count("writer " + std::to_string(w) + " command " + std::to_string(i)));
    for (int n = 1; n <= Writers * PerWriter; ++n)
        EXPECT_TRUE(names.count(std::to_string(n) + ".cmd")) << n;
}
