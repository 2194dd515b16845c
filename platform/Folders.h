#pragma once

#include "platform/Status.h"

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

// The helper's container folder <data home>/Containers/ScheduleHelper/Data,
// the one folder under the data home that is the helper's own. None when
// there is no data home. Nothing is created.
std::optional<std::string> ContainerFolderPath();

// Creates the container folder 0700 when missing, after the data home (also
// 0700 when missing). A failure says why: no data home, or the folder or
// one above it cannot be made.
Status CreateContainerFolder();

// The process's home directory in the sense of a sandboxed application: the
// container folder, created when missing. None when there is no data home
// or the folder cannot be created.
std::optional<std::string> HomeDirectory();

} // namespace platform
