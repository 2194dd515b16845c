#pragma once

#include <dlfcn.h>

#include <optional>
#include <type_traits>

namespace platform {

// Functions of the systemd library, loaded when a part of the platform
// first needs them rather than linked: a program that never needs them
// keeps neither the library nor the libraries it needs in its memory.
// bind(functions, load) fills in each function with load(name, function)
// and answers whether all were found; the functions, or none when the
// library or one of them cannot be had.
template <typename Functions, typename Bind>
[[nodiscard]] std::optional<Functions> LoadSystemdLibrary(Bind bind)
{
    void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return std::nullopt;
    const auto load = [library](const char* name, auto& function) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
        return function != nullptr;
    };
    Functions functions;
    if (bind(functions, load))
        return functions;
    dlclose(library);
    return std::nullopt;
}

} // namespace platform
