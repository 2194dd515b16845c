#include "platform/Bundle.h"

#include "platform/Paths.h"

#include <climits>
#include <cstdlib>
#include <sys/auxv.h>
#include <sys/stat.h>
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

namespace {

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat first, second;
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

// The executable's path as it was started, so that a helper linked into a
// bundle (rather than copied there) still finds its bundle; the resolved
// path of the running image otherwise.
std::string ExecutablePath()
{
    std::vector<char> buffer(PATH_MAX);
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size())
        return {};
    std::string resolved(buffer.data(), static_cast<std::size_t>(length));

    const char* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (!started || !*started)
        return resolved;
    std::string path = started;
    if (path.front() != '/') {
        if (!getcwd(buffer.data(), buffer.size()))
            return resolved;
        path = AppendPathComponent(buffer.data(), path);
    }
    return SameFile(path, resolved) ? path : resolved;
}

} // namespace

std::string MainBundlePath()
{
    // The helper never changes its folder or its image, so once is enough.
    static const std::string bundlePath = BundlePathForExecutable(ExecutablePath());
    return bundlePath;
}

} // namespace platform
