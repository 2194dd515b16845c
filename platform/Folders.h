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

// Creates the folder 0700 when missing, with any missing folders above it
// as CreateDirectoryWithIntermediates makes them: for folders only the user
// may look into. A folder already there is success, whatever its mode.
Status CreatePrivateFolder(const std::string& path);

} // namespace platform
