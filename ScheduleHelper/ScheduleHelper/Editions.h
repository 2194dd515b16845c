#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The edition a helper belongs to, named by its database server.
using ServerType = std::int32_t;

// The helper's own name: its log entries, its container folder.
inline constexpr const char* HelperName = "ScheduleHelper";

// The company folder's name under the user's Application Support folder.
extern const char* const VELKORA_Company_Name;

// The edition this executable is built for: one definition per edition
// executable (CurrentEdition.cpp); 0 selects none. The helper's library
// never asks for it: the executable binds it where it makes the helper.
ServerType GetServerTypeForCurrentApp();

// The server types of the edition table, in its order.
std::vector<ServerType> EditionServerTypes();

// The edition table's columns; none outside the table.
std::optional<std::string> AppNameByServerType(ServerType serverType);
std::optional<std::string> AppFolderNameByServerType(ServerType serverType);
std::optional<std::string> AppIDByServerType(ServerType serverType);
