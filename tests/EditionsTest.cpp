/*
 * Checks the lookups from a server type to its application name, folder name and ID, and the list
 * of known types.
 */
#include "Editions.h"

#include <gtest/gtest.h>

TEST(Editions, TableRows)
{
    // Types outside the table must give nullopt from each of the three lookups, including the
    // neighbours of valid numbers, such as 7, 49 and 51. The lowest int is written as -2147483647
    // - 1 because 2147483648 does not fit an int before the minus applies.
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
    // Vector equality also fixes the order, so a new edition has to be added here in its place.
    EXPECT_EQ(EditionServerTypes(), (std::vector<ServerType>{1, 2, 3, 4, 5, 6, 50}));
}
