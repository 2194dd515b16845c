#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The edition a helper belongs to, named by its database server.
using ServerType = std::int32_t;

// The company folder's name under the user's Application Support folder.
extern const char* const VELKORA_Company_Name;

// Fixed at build time: one definition per edition executable; 0 selects none.
ServerType GetServerTypeForCurrentApp();

// The server types of the edition table, in its order.
std::vector<ServerType> EditionServerTypes();

// The edition table's columns; none outside the table.
std::optional<std::string> AppNameByServerType(ServerType serverType);
std::optional<std::string> AppFolderNameByServerType(ServerType serverType);
std::optional<std::string> AppIDByServerType(ServerType serverType);

// {Application Support}/Kestrova, created when missing; "" when it cannot be had.
std::string CompanyApplicationSupportFolder();

// {Application Support}/Kestrova/Velkora CC/{edition folder}, created when
// missing (the creation's outcome is not looked at). None when there is no
// company folder or the edition has no folder name, so that nothing is ever
// created relative to the current directory.
std::optional<std::string> VelkoraApplicationSupportFolder();
std::optional<std::string> VelkoraApplicationSupportFolderFor(ServerType serverType);

// Where VelkoraApplicationSupportFolderFor finds the product folder, without
// creating or looking at anything: for tools that only read. None when there
// is no data home or the edition has no folder name.
std::optional<std::string> VelkoraApplicationSupportFolderPathFor(ServerType serverType);
