#pragma once

#include "Editions.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// {home}/../../../Group Containers/XK4P9QZT61.{application identifier}.scheduleGroup/job
std::string CommandFileFolder(ServerType serverType, const std::string& home);

// Stores text as the first free {n}.cmd in the edition's job folder, creating
// the folder first. The file appears under its number only once the text is
// whole in it and flushed to disk. Failures are logged as
// "error in writing file: ...".
void WriteCommandFile(ServerType serverType, const std::optional<std::string>& text);
