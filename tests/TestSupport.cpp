/*
 * Gives tests temporary folders, scoped environment variables and plain file access. The two
 * classes make their change in the constructor and undo it in the destructor, so a test that stops
 * early still cleans up.
 */
#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace testing_support {

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/schedule-helper-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, NUL-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed for " + pattern);
    _path = buffer.data();
}

TempDir::~TempDir()
{
    // Errors are collected here and dropped, as a destructor must not throw.
    std::error_code ignored;
    // Restore write access first, so tests that made a read-only folder clean up too.
    for (auto it = std::filesystem::recursive_directory_iterator(_path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // is_directory follows links, so links are left out; otherwise the permissions of a folder
        // outside this one could be changed.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(_path, ignored);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : _name(std::move(name))
{
    // Copied at once, because setenv may invalidate the pointer from getenv. No value stays
    // different from an empty one, so the destructor knows whether to set or unset.
    if (const char* previous = std::getenv(_name.c_str()))
        _previous = previous;
    if (value)
        setenv(_name.c_str(), value->c_str(), 1);
    else
        unsetenv(_name.c_str());
}

ScopedEnv::~ScopedEnv()
{
    if (_previous)
        setenv(_name.c_str(), _previous->c_str(), 1);
    else
        unsetenv(_name.c_str());
}

std::string ReadFile(const std::string& path)
{
    // A file that cannot be opened reads as empty text, not as an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string FixturePath(std::string_view name)
{
    return std::string(TEST_FIXTURES_DIR) + "/" + std::string(name);
}

} // namespace testing_support
