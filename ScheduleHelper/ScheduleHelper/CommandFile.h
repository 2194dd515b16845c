#pragma once

#include "Locations.h"

#include "platform/Log.h"

#include <optional>
#include <string>

// Stores text as the first free {n}.cmd in the edition's job folder
// (Locations::jobFolder), creating the helper's container folder and the job
// folder first. The file appears under its number only once the text is
// whole in it and flushed to disk. Failures are logged as
// "error in writing file: ...".
void WriteCommandFile(const Locations& locations, const std::optional<std::string>& text, const platform::LogSink& log);
