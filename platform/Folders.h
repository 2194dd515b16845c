#pragma once

#include <optional>
#include <string>

namespace platform {

// The user's data home: $XDG_DATA_HOME when set and absolute, else
// $HOME/.local/share, $HOME falling back to the password database.
// None when there is no home at all. Nothing is created.
std::optional<std::string> UserDataHome();

// The user's Application Support folder (the data home), created 0700 when
// missing. None when there is no home or it cannot be created.
std::optional<std::string> ApplicationSupportFolder();

// The process's home directory in the sense of a sandboxed application: the
// helper's container folder <data home>/Containers/ScheduleHelper/Data,
// created when missing. None when there is no data home.
std::optional<std::string> HomeDirectory();

} // namespace platform
