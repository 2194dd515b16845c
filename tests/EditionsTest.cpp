#include "Editions.h"

#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using testing_support::ScopedEnv;
using testing_support::TempDir;

TEST(Editions, TableRows)
{
    struct Row {
        ServerType serverType;
        std::optional<std::string> name, folder, id;
    } rows[] = {
        {1, "Velkora Lumora for MySQL", "Velkora for MySQL", "com.dravn.Velkora12"},
        {2, "Velkora Lumora for PostgreSQL", "Velkora for PostgreSQL", "com.dravn.VelkoraPG12"},
        {3, "Velkora Lumora for Oracle", "Velkora for Oracle", "com.dravn.VelkoraORA12"},
        {4, "Velkora Lumora for SQLite", "Velkora for SQLite", "com.dravn.VelkoraSQLite12"},
        {5, "Velkora Lumora for SQL Server", "Velkora for SQL Server", "com.dravn.VelkoraMSSQL12"},
        {6, "Velkora Lumora for MariaDB", "Velkora for MariaDB", "com.dravn.VelkoraMariaDB12"},
        {50, "Velkora Sarvel Lumora", "Velkora Sarvel", "com.dravn.VelkoraSarvel12"},
        {0, std::nullopt, std::nullopt, std::nullopt},
        {7, std::nullopt, std::nullopt, std::nullopt},
        {49, std::nullopt, std::nullopt, std::nullopt},
        {51, std::nullopt, std::nullopt, std::nullopt},
        {-1, std::nullopt, std::nullopt, std::nullopt},
        {-2147483647 - 1, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.serverType);
        EXPECT_EQ(AppNameByServerType(row.serverType), row.name);
        EXPECT_EQ(AppFolderNameByServerType(row.serverType), row.folder);
        EXPECT_EQ(AppIDByServerType(row.serverType), row.id);
    }
    EXPECT_STREQ(VELKORA_Company_Name, "Kestrova");
}

class EditionFolders : public testing::Test {
protected:
    TempDir _home;
    ScopedEnv _dataHome{"XDG_DATA_HOME", _home / "data"};

    static bool IsFolder(const std::string& path)
    {
        struct stat info;
        return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
};

TEST_F(EditionFolders, CreatedWhenMissingAndStableOnSecondCall)
{
    std::string expected = _home / "data/Kestrova/Velkora CC/Velkora for SQL Server";
    EXPECT_EQ(VelkoraApplicationSupportFolderFor(5), expected);
    EXPECT_TRUE(IsFolder(expected));
    struct stat dataHome;
    ASSERT_EQ(stat((_home / "data").c_str(), &dataHome), 0);
    EXPECT_EQ(dataHome.st_mode & 0777, 0700u);

    struct stat before, after;
    ASSERT_EQ(stat(expected.c_str(), &before), 0);
    EXPECT_EQ(VelkoraApplicationSupportFolderFor(5), expected);
    ASSERT_EQ(stat(expected.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(CompanyApplicationSupportFolder(), _home / "data/Kestrova");
}

TEST_F(EditionFolders, ProductFolderOfEveryEdition)
{
    EXPECT_EQ(VelkoraApplicationSupportFolderFor(50), _home / "data/Kestrova/Velkora CC/Velkora Sarvel");
    EXPECT_EQ(VelkoraApplicationSupportFolder(), _home / "data/Kestrova/Velkora CC/Velkora for MySQL");
}

TEST_F(EditionFolders, PlainFileInTheWayIsLeftAlone)
{
    ASSERT_EQ(mkdir((_home / "data").c_str(), 0700), 0);
    testing_support::WriteFile(_home / "data/Kestrova", "not a folder");
    EXPECT_EQ(CompanyApplicationSupportFolder(), _home / "data/Kestrova");
    EXPECT_EQ(testing_support::ReadFile(_home / "data/Kestrova"), "not a folder");

    // The product folder cannot be created below a file; its path is returned all the same.
    EXPECT_EQ(VelkoraApplicationSupportFolderFor(1), _home / "data/Kestrova/Velkora CC/Velkora for MySQL");
    EXPECT_EQ(testing_support::ReadFile(_home / "data/Kestrova"), "not a folder");
}

TEST_F(EditionFolders, CreationErrorIsLoggedAndGivesEmptyText)
{
    // A dangling link at the company folder's path: nothing exists there, and
    // nothing can be created there either.
    ASSERT_EQ(mkdir((_home / "data").c_str(), 0700), 0);
    ASSERT_EQ(symlink((_home / "nowhere/at/all").c_str(), (_home / "data/Kestrova").c_str()), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(CompanyApplicationSupportFolder(), "");
    EXPECT_EQ(VelkoraApplicationSupportFolderFor(1), std::nullopt);
    std::string log = testing::internal::GetCapturedStderr();
    std::string path = _home / "data/Kestrova";
    EXPECT_THAT(log, testing::HasSubstr("] error when creating path " + path + ": mkdir " + path + ": File exists\n"));
    // Nothing is created relative to the current folder either.
    EXPECT_FALSE(IsFolder("Velkora CC"));
}

TEST_F(EditionFolders, NoApplicationSupportFolderIsSilent)
{
    // A plain file where the data home's parent should be.
    testing_support::WriteFile(_home / "data", "");
    ScopedEnv dataHome("XDG_DATA_HOME", _home / "data/inner");
    testing::internal::CaptureStderr();
    EXPECT_EQ(CompanyApplicationSupportFolder(), "");
    EXPECT_EQ(VelkoraApplicationSupportFolderFor(1), std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(EditionFolders, NoFolderForAnUnknownEditionOrWithoutHome)
{
    EXPECT_EQ(VelkoraApplicationSupportFolderFor(0), std::nullopt);
    EXPECT_FALSE(IsFolder(_home / "data"));

    ScopedEnv noDataHome("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", _home / "home");
    EXPECT_EQ(VelkoraApplicationSupportFolderFor(2), _home / "home/.local/share/Kestrova/Velkora CC/Velkora for PostgreSQL");
}

TEST_F(EditionFolders, PathOnlyLookupIsWhereTheHelperLooksAndCreatesNothing)
{
    EXPECT_EQ(EditionServerTypes(), (std::vector<ServerType>{1, 2, 3, 4, 5, 6, 50}));
    std::vector<std::optional<std::string>> paths;
    for (ServerType serverType : EditionServerTypes())
        paths.push_back(VelkoraApplicationSupportFolderPathFor(serverType));
    EXPECT_FALSE(IsFolder(_home / "data"));
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(paths[i], VelkoraApplicationSupportFolderFor(EditionServerTypes()[i]));
    EXPECT_EQ(VelkoraApplicationSupportFolderPathFor(0), std::nullopt);

    // A relative XDG_DATA_HOME counts as none, here as in the helper.
    ScopedEnv relative("XDG_DATA_HOME", "data");
    ScopedEnv home("HOME", _home / "home");
    EXPECT_EQ(VelkoraApplicationSupportFolderPathFor(6), _home / "home/.local/share/Kestrova/Velkora CC/Velkora for MariaDB");
    EXPECT_FALSE(IsFolder(_home / "home"));
}
