/*
 * Checks where the helper keeps its files for each edition, first as pure path arithmetic and then
 * as folders on disk. Locations joins an edition number, a data home and a helper bundle into
 * paths and touches no file, while the application support functions create the folders they name.
 * LocationsOf takes the data home from XDG_DATA_HOME or HOME, so those tests redirect both
 * variables into a temporary folder. The two ways must agree on every product folder, or the tools
 * would look where the helper does not write.
 */
#include "Locations.h"

#include "TestSupport.h"

#include "platform/Folders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using testing_support::ScopedEnv;
using testing_support::TempDir;

TEST(Locations, EveryPathFromEditionDataHomeAndBundle)
{
    const std::string bundle = "/A/Main.app/Contents/Library/LoginItems/ScheduleHelper.app";
    // The optional fields are those that need a data home; std::nullopt in them means that there
    // is no such path. The executable depends only on the edition and the helper bundle, so it is
    // expected in every row.
    struct Row {
        ServerType edition;
        std::optional<std::string> dataHome;
        std::string helperBundle;
        std::optional<std::string> schedule, lock, jobFolder;
        std::string executable;
    } rows[] = {
        {1, "/d", bundle, "/d/Kestrova/Velkora CC/Velkora for MySQL/schedule.plist",
         "/d/Containers/ScheduleHelper/Data/com.dravn.Velkora12.lock",
         "/d/Containers/ScheduleHelper/Data/../../../Group Containers/XK4P9QZT61.com.dravn.Velkora12.scheduleGroup/job",
         "/A/Main.app/Contents/MacOS/Velkora Lumora for MySQL"},
        {5, "/home/u/.local/share", "/A/M.app/Contents/x/y/H.app/",
         "/home/u/.local/share/Kestrova/Velkora CC/Velkora for SQL Server/schedule.plist",
         "/home/u/.local/share/Containers/ScheduleHelper/Data/com.dravn.VelkoraMSSQL12.lock",
         "/home/u/.local/share/Containers/ScheduleHelper/Data/../../../Group Containers/"
         "XK4P9QZT61.com.dravn.VelkoraMSSQL12.scheduleGroup/job",
         "/A/M.app/Contents/MacOS/Velkora Lumora for SQL Server"},
        {50, "/d", bundle, "/d/Kestrova/Velkora CC/Velkora Sarvel/schedule.plist",
         "/d/Containers/ScheduleHelper/Data/com.dravn.VelkoraSarvel12.lock",
         "/d/Containers/ScheduleHelper/Data/../../../Group Containers/XK4P9QZT61.com.dravn.VelkoraSarvel12.scheduleGroup/job",
         "/A/Main.app/Contents/MacOS/Velkora Sarvel Lumora"},
        // No edition: no schedule and no lock; its command files go to a "(null)" group.
        {0, "/d", bundle, std::nullopt, std::nullopt,
         "/d/Containers/ScheduleHelper/Data/../../../Group Containers/XK4P9QZT61.(null).scheduleGroup/job",
         "/A/Main.app/Contents/MacOS/(null)"},
        // No home at all: nothing under it, and nothing relative in its place.
        {2, std::nullopt, bundle, std::nullopt, std::nullopt, std::nullopt,
         "/A/Main.app/Contents/MacOS/Velkora Lumora for PostgreSQL"},
        // A helper bundle too close to the root never gives a relative path.
        {1, "/d", "/a", "/d/Kestrova/Velkora CC/Velkora for MySQL/schedule.plist",
         "/d/Containers/ScheduleHelper/Data/com.dravn.Velkora12.lock",
         "/d/Containers/ScheduleHelper/Data/../../../Group Containers/XK4P9QZT61.com.dravn.Velkora12.scheduleGroup/job",
         "/MacOS/Velkora Lumora for MySQL"},
        {1, "/d", "/", "/d/Kestrova/Velkora CC/Velkora for MySQL/schedule.plist",
         "/d/Containers/ScheduleHelper/Data/com.dravn.Velkora12.lock",
         "/d/Containers/ScheduleHelper/Data/../../../Group Containers/XK4P9QZT61.com.dravn.Velkora12.scheduleGroup/job",
         "/MacOS/Velkora Lumora for MySQL"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.edition) + " " + row.dataHome.value_or("(no data home)") + " " + row.helperBundle);
        // The main executable is found by dropping three components from the bundle path and
        // adding MacOS and the edition's name: /A/M.app/Contents/x/y/H.app/ gives
        // /A/M.app/Contents, with the trailing slash not counted as a component. Going up from /a
        // or / stops at the root, which leaves /MacOS.
        const Locations locations{row.edition, row.dataHome, row.helperBundle};
        EXPECT_EQ(locations.schedulePath(), row.schedule);
        EXPECT_EQ(locations.lockPath(), row.lock);
        // The .. parts stay in the text as they are. Followed from
        // /d/Containers/ScheduleHelper/Data they lead three levels up to /d, so the group folder
        // lies beside Containers.
        EXPECT_EQ(locations.jobFolder(), row.jobFolder);
        EXPECT_EQ(locations.mainExecutable(), row.executable);
    }
    // The folder above all product folders carries no edition name.
    EXPECT_EQ((Locations{3, "/d", bundle}.productsFolder()), "/d/Kestrova/Velkora CC");
}

TEST(Locations, OfThisProcessFollowTheDataHome)
{
    TempDir home;
    ScopedEnv dataHome("XDG_DATA_HOME", home / "data");
    EXPECT_EQ(LocationsOf(6).schedulePath(), home / "data/Kestrova/Velkora CC/Velkora for MariaDB/schedule.plist");
    // A relative XDG_DATA_HOME counts as none, here as in the helper.
    ScopedEnv relative("XDG_DATA_HOME", "data");
    // Needed once the relative data home is refused: the path then falls back to .local/share
    // below HOME.
    ScopedEnv homeFolder("HOME", home / "home");
    EXPECT_EQ(LocationsOf(6).schedulePath(),
              home / "home/.local/share/Kestrova/Velkora CC/Velkora for MariaDB/schedule.plist");
    // Working out a path creates nothing.
    struct stat info;
    // Both stat calls must fail, as neither folder existed before the paths were asked for.
    EXPECT_NE(stat((home / "home").c_str(), &info), 0);
    EXPECT_NE(stat((home / "data").c_str(), &info), 0);
}

// Gives each test an empty temporary folder and a data home inside it that does not exist yet, so
// a test sees exactly which folders a call creates. _home has to be declared before _dataHome,
// because members are initialized in that order and the second takes its value from the first.
class ProductFolders : public testing::Test {
protected:
    TempDir _home;
    ScopedEnv _dataHome{"XDG_DATA_HOME", _home / "data"};

    static bool IsFolder(const std::string& path)
    {
        struct stat info;
        // A missing path and a plain file both give false; stat follows links, so a link to a
        // folder counts as one.
        return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
};

TEST_F(ProductFolders, CreatedWhenMissingAndStableOnSecondCall)
{
    std::string expected = _home / "data/Kestrova/Velkora CC/Velkora for SQL Server";
    EXPECT_EQ(VelkoraApplicationSupportFolderFor(5), expected);
    EXPECT_TRUE(IsFolder(expected));
    struct stat dataHome;
    ASSERT_EQ(stat((_home / "data").c_str(), &dataHome), 0);
    // The mask removes the file type bits and leaves the permissions: the data home is open to its
    // owner alone.
    EXPECT_EQ(dataHome.st_mode & 0777, 0700u);

    struct stat before, after;
    ASSERT_EQ(stat(expected.c_str(), &before), 0);
    EXPECT_EQ(VelkoraApplicationSupportFolderFor(5), expected);
    ASSERT_EQ(stat(expected.c_str(), &after), 0);
    // The same inode before and after shows that the second call kept the folder instead of
    // replacing it.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(CompanyApplicationSupportFolder(), _home / "data/Kestrova");
}

TEST_F(ProductFolders, FoldersRemovedBetweenCallsAreCreatedAgain)
{
    const std::string product = _home / "data/Kestrova/Velkora CC/Velkora for MySQL";
    ASSERT_EQ(VelkoraApplicationSupportFolderFor(1), product);
    // Gone from the product folder up to the data home: all made again, the
    // data home 0700 as at first.
    for (const char* folder : {"data/Kestrova/Velkora CC/Velkora for MySQL", "data/Kestrova/Velkora CC",
                               "data/Kestrova", "data"})
        ASSERT_EQ(rmdir((_home / folder).c_str()), 0) << folder;
    EXPECT_EQ(VelkoraApplicationSupportFolderFor(1), product);
    EXPECT_TRUE(IsFolder(product));
    struct stat dataHome;
    ASSERT_EQ(stat((_home / "data").c_str(), &dataHome), 0);
    EXPECT_EQ(dataHome.st_mode & 0777, 0700u);
    // Only the product folder gone: made again below the folders still there.
    ASSERT_EQ(rmdir(product.c_str()), 0);
    EXPECT_EQ(VelkoraApplicationSupportFolderFor(1), product);
    EXPECT_TRUE(IsFolder(product));
}

TEST_F(ProductFolders, ProductFolderOfEveryEdition)
{
    EXPECT_EQ(VelkoraApplicationSupportFolderFor(50), _home / "data/Kestrova/Velkora CC/Velkora Sarvel");
    // The build of this test is the MySQL edition's.
    EXPECT_EQ(VelkoraApplicationSupportFolder(), _home / "data/Kestrova/Velkora CC/Velkora for MySQL");
    // Where the helper creates its folder is where the tools look.
    for (ServerType serverType : EditionServerTypes())
        EXPECT_EQ(VelkoraApplicationSupportFolderFor(serverType), LocationsOf(serverType).productFolder());
}

TEST_F(ProductFolders, PlainFileInTheWayIsLeftAlone)
{
    // The data home is made by hand here, so that the plain file can be put where the company
    // folder belongs.
    ASSERT_EQ(mkdir((_home / "data").c_str(), 0700), 0);
    testing_support::WriteFile(_home / "data/Kestrova", "not a folder");
    // Something already exists at the path, so the path is returned without an error, although it
    // is not a folder.
    EXPECT_EQ(CompanyApplicationSupportFolder(), _home / "data/Kestrova");
    EXPECT_EQ(testing_support::ReadFile(_home / "data/Kestrova"), "not a folder");

    // The product folder cannot be created below a file; its path is returned all the same.
    EXPECT_EQ(VelkoraApplicationSupportFolderFor(1), _home / "data/Kestrova/Velkora CC/Velkora for MySQL");
    EXPECT_EQ(testing_support::ReadFile(_home / "data/Kestrova"), "not a folder");
}

TEST_F(ProductFolders, CreationErrorIsLoggedAndGivesEmptyText)
{
    // A dangling link at the company folder's path: nothing exists there, and
    // nothing can be created there either.
    ASSERT_EQ(mkdir((_home / "data").c_str(), 0700), 0);
    // stat follows the link and finds nothing, while mkdir meets the link itself and fails with
    // EEXIST; that is why the expected message says that the file exists.
    ASSERT_EQ(symlink((_home / "nowhere/at/all").c_str(), (_home / "data/Kestrova").c_str()), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(CompanyApplicationSupportFolder(), "");
    // The company folder reports failure as empty text, the product folder as no value. Joining
    // names to the empty text would give a path relative to the current folder.
    EXPECT_EQ(VelkoraApplicationSupportFolderFor(1), std::nullopt);
    std::string log = testing::internal::GetCapturedStderr();
    std::string path = _home / "data/Kestrova";
    // Compared from the closing bracket on, since the time and process numbers before it differ on
    // every run.
    EXPECT_THAT(log, testing::HasSubstr("] error when creating path " + path + ": mkdir " + path + ": File exists\n"));
    // Nothing is created relative to the current folder either.
    EXPECT_FALSE(IsFolder("Velkora CC"));
}

TEST_F(ProductFolders, NoApplicationSupportFolderIsSilent)
{
    // A plain file where the data home's parent should be.
    testing_support::WriteFile(_home / "data", "");
    // A folder cannot be made below a plain file, so there is no data home to work from. Unlike a
    // company folder that cannot be created, this case logs nothing.
    ScopedEnv dataHome("XDG_DATA_HOME", _home / "data/inner");
    testing::internal::CaptureStderr();
    EXPECT_EQ(CompanyApplicationSupportFolder(), "");
    EXPECT_EQ(VelkoraApplicationSupportFolderFor(1), std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(ProductFolders, NoFolderForAnUnknownEditionOrWithoutHome)
{
    EXPECT_EQ(VelkoraApplicationSupportFolderFor(0), std::nullopt);
    // An unknown edition is turned down without even the data home being made.
    EXPECT_FALSE(IsFolder(_home / "data"));

    ScopedEnv noDataHome("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", _home / "home");
    EXPECT_EQ(VelkoraApplicationSupportFolderFor(2), _home / "home/.local/share/Kestrova/Velkora CC/Velkora for PostgreSQL");
}
