/*
 * Keeps the fixed table that ties a server type to its application name, folder name and
 * application ID. The three lookups go through FindEdition and turn its null into nullopt, so an
 * unlisted number, 0 included, yields no name. Nothing here changes at run time.
 */
#include "Editions.h"

// A const at namespace scope is local to its file by default; the extern declaration in the header
// gives this one external linkage.
const char* const VELKORA_Company_Name = "Kestrova";

namespace {

struct Edition {
    ServerType serverType;
    const char* appName;
    const char* folderName;
    const char* appID;
};

// The numbers jump from 6 to 50, so rows are found by search, not by index. Each serverType must
// stay unique, as the first match wins.
constexpr Edition Editions[] = {
    {1, "Velkora Lumora for MySQL", "Velkora for MySQL", "com.dravn.Velkora12"},
    {2, "Velkora Lumora for PostgreSQL", "Velkora for PostgreSQL", "com.dravn.VelkoraPG12"},
    {3, "Velkora Lumora for Oracle", "Velkora for Oracle", "com.dravn.VelkoraORA12"},
    {4, "Velkora Lumora for SQLite", "Velkora for SQLite", "com.dravn.VelkoraSQLite12"},
    {5, "Velkora Lumora for SQL Server", "Velkora for SQL Server", "com.dravn.VelkoraMSSQL12"},
    {6, "Velkora Lumora for MariaDB", "Velkora for MariaDB", "com.dravn.VelkoraMariaDB12"},
    {50, "Velkora Sarvel Lumora", "Velkora Sarvel", "com.dravn.VelkoraSarvel12"},
};

const Edition* FindEdition(ServerType serverType)
{
    for (const Edition& edition : Editions)
        if (edition.serverType == serverType)
            return &edition;
    return nullptr;
}

} // namespace

std::vector<ServerType> EditionServerTypes()
{
    std::vector<ServerType> types;
    for (const Edition& edition : Editions)
        types.push_back(edition.serverType);
    return types;
}

std::optional<std::string> AppNameByServerType(ServerType serverType)
{
    if (const Edition* edition = FindEdition(serverType))
        return edition->appName;
    return std::nullopt;
}

std::optional<std::string> AppFolderNameByServerType(ServerType serverType)
{
    if (const Edition* edition = FindEdition(serverType))
        return edition->folderName;
    return std::nullopt;
}

std::optional<std::string> AppIDByServerType(ServerType serverType)
{
    if (const Edition* edition = FindEdition(serverType))
        return edition->appID;
    return std::nullopt;
}
