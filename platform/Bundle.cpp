#include "platform/Bundle.h"

#include "platform/Paths.h"

#include <climits>
#include <unistd.h>
#include <vector>

namespace platform {

std::string BundlePathForExecutable(const std::string& executablePath)
{
    std::vector<std::string> components = PathComponents(executablePath);
    if (!components.empty())
        components.pop_back(); // the executable itself
    std::size_t n = components.size();
    if (n >= 3 && components[n - 1] == "MacOS" && components[n - 2] == "Contents")
        components.resize(n - 2);
    return PathWithComponents(components);
}

std::string MainBundlePath()
{
    std::vector<char> buffer(PATH_MAX);
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size())
        return {};
    return BundlePathForExecutable(std::string(buffer.data(), static_cast<std::size_t>(length)));
}

} // namespace platform
