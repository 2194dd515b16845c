#pragma once

#include <string>

namespace platform {

// The helper's own bundle folder: <X> when the executable sits in
// <X>/Contents/MacOS/, otherwise the executable's own folder.
std::string MainBundlePath();

// The same rule applied to a given executable path, without looking at the disk.
std::string BundlePathForExecutable(const std::string& executablePath);

} // namespace platform
