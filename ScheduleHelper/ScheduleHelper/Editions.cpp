#include "Editions.h"

#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/Paths.h"

const char* const VELKORA_Company_Name = "Kestrova";

namespace {

struct Edition {
    ServerType serverType;
    const char* appName;
    const char* folderName;
    const char* appID;
};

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

// {company folder}/Velkora CC/{edition folder}
std::string ProductFolderIn(const std::string& company, const std::string& folderName)
{
    return platform::AppendPathComponent(platform::AppendPathComponent(company, "Velkora CC"), folderName);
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

std::string CompanyApplicationSupportFolder()
{
    auto applicationSupport = platform::ApplicationSupportFolder();
    if (!applicationSupport)
        return "";
    std::string path = platform::AppendPathComponent(*applicationSupport, VELKORA_Company_Name);
    if (!platform::FileExistsAtPath(path)) {
        platform::Status created = platform::CreateDirectoryWithIntermediates(path);
        if (!created) {
            platform::Log("error when creating path " + path + ": " + created.description());
            return "";
        }
    }
    return path;
}

std::optional<std::string> VelkoraApplicationSupportFolderFor(ServerType serverType)
{
    auto folderName = AppFolderNameByServerType(serverType);
    if (!folderName)
        return std::nullopt;
    std::string company = CompanyApplicationSupportFolder();
    if (company.empty())
        return std::nullopt;
    std::string path = ProductFolderIn(company, *folderName);
    if (!platform::FileExistsAtPath(path))
        (void)platform::CreateDirectoryWithIntermediates(path);
    return path;
}

std::optional<std::string> VelkoraApplicationSupportFolder()
{
    return VelkoraApplicationSupportFolderFor(GetServerTypeForCurrentApp());
}

std::optional<std::string> VelkoraApplicationSupportFolderPathFor(ServerType serverType)
{
    auto folderName = AppFolderNameByServerType(serverType);
    auto dataHome = platform::UserDataHome();
    if (!folderName || !dataHome)
        return std::nullopt;
    return ProductFolderIn(platform::AppendPathComponent(*dataHome, VELKORA_Company_Name), *folderName);
}
