#pragma once

#include <string>
#include <string_view>
#include <vector>

// Pure path texts: nothing here touches the disk.
namespace platform {

// Joins with exactly one "/"; appended to the empty text the component stands alone.
std::string AppendPathComponent(std::string_view path, std::string_view component);

// Replaces a leading "~" (alone or followed by "/") with home; other texts are unchanged.
std::string ExpandTildeInPath(std::string_view path, std::string_view home);

// "/a/b/c" gives {"/", "a", "b", "c"}; empty components are dropped.
std::vector<std::string> PathComponents(std::string_view path);
std::string PathWithComponents(const std::vector<std::string>& components);

} // namespace platform
