#pragma once

#include <string>
#include <utility>

namespace platform {

// The outcome of a platform call that can fail. A failure carries the
// description the helper logs ("mkdir /a/b: Not a directory") and, where the
// failure came from a system call, its errno so callers can tell cases apart.
class [[nodiscard]] Status {
public:
    Status() = default;

    static Status failure(std::string description, int code = 0)
    {
        Status status;
        status._failed = true;
        status._description = std::move(description);
        status._code = code;
        return status;
    }

    bool ok() const { return !_failed; }
    explicit operator bool() const { return ok(); }
    const std::string& description() const { return _description; }
    int code() const { return _code; }

private:
    bool _failed = false;
    std::string _description;
    int _code = 0;
};

// "<what> <subject>: <strerror(code)>", the form every system-call failure takes.
Status SystemFailure(const std::string& what, const std::string& subject, int code);

} // namespace platform
