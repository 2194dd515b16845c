/*
 * Joins, splits and expands slash-separated paths as text alone, leaving "." and ".." as they are.
 */
#include "platform/Paths.h"

namespace platform {

std::string AppendPathComponent(std::string_view path, std::string_view component)
{
    if (path.empty())
        return std::string(component);
    // Keeps the last character: "//" shrinks to "/", and joined.back() below never meets an empty
    // string.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    while (!component.empty() && component.front() == '/')
        component.remove_prefix(1);
    std::string joined(path);
    if (joined.back() != '/')
        joined += '/';
    joined += component;
    return joined;
}

std::string ExpandTildeInPath(std::string_view path, std::string_view home)
{
    // "~user/x" comes back unchanged, since no user is looked up.
    if (path.empty() || path.front() != '~' || (path.size() > 1 && path[1] != '/'))
        return std::string(path);
    return std::string(home) + std::string(path.substr(1));
}

std::vector<std::string> PathComponents(std::string_view path)
{
    std::vector<std::string> components;
    if (!path.empty() && path.front() == '/')
        components.emplace_back("/");
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            components.emplace_back(path.substr(start, end - start));
        // When no slash is left, start lands one past path.size(), which ends the loop.
        start = end + 1;
    }
    return components;
}

std::string PathWithComponents(const std::vector<std::string>& components)
{
    std::string path;
    // The empty path takes the first component whole, so {"/", "a", "b"} grows as "/", "/a",
    // "/a/b".
    for (const auto& component : components)
        path = AppendPathComponent(path, component);
    return path;
}

} // namespace platform
