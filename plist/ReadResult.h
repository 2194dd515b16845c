#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace plist {

// Why a property list could not be read, and where: for the XML form the
// line and column of the fault (both from 1, the column counted in
// characters), for the binary form the offset of the byte that failed its
// check. A failure of the system to give the file's bytes carries its errno.
// A file that was opened also names which file it was, in which state.
struct ReadError {
    // The file a reader opened, as its fstat found it before reading: tells
    // a file being rewritten (another state at the path after the read)
    // from one that is broken as it stands.
    struct File {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modified = 0; // nanoseconds since the epoch
        bool operator==(const File&) const = default;
    };

    ReadError() = default;
    explicit ReadError(std::string why, int errorCode = 0) : cause(std::move(why)), code(errorCode) {}

    std::string cause;
    std::uint32_t line = 0; // 0 when there is no place in the text
    std::uint32_t column = 0;
    std::optional<std::uint64_t> offset;
    int code = 0; // errno, when a system call failed
    std::optional<File> file;

    // "line 7, column 12: <cause>", "at byte 40: <cause>" or the cause alone.
    [[nodiscard]] std::string text() const
    {
        if (line > 0)
            return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + cause;
        if (offset)
            return "at byte " + std::to_string(*offset) + ": " + cause;
        return cause;
    }
    bool operator==(const ReadError&) const = default;
};

// What a reader answers: the value read, or why there is none. It reads like
// std::optional, with the reason beside it.
template <typename T>
class [[nodiscard]] ReadResult {
public:
    // From the value, or from anything a value is made of (as std::optional).
    template <typename From>
        requires(std::is_constructible_v<T, From &&> && !std::is_same_v<std::remove_cvref_t<From>, ReadResult>
                 && !std::is_same_v<std::remove_cvref_t<From>, ReadError>)
    ReadResult(From&& value)
        : _value(std::in_place, std::forward<From>(value))
    {
    }
    ReadResult(ReadError error) : _error(std::move(error)) {}

    [[nodiscard]] bool has_value() const { return _value.has_value(); }
    explicit operator bool() const { return _value.has_value(); }

    T& operator*() & { return *_value; }
    const T& operator*() const& { return *_value; }
    T&& operator*() && { return std::move(*_value); }
    T* operator->() { return &*_value; }
    const T* operator->() const { return &*_value; }

    // Why there is no value (an empty cause when there is one).
    [[nodiscard]] const ReadError& error() const { return _error; }

    // The value alone, for a caller that has no use for the reason.
    [[nodiscard]] std::optional<T> optional() && { return std::move(_value); }

private:
    std::optional<T> _value;
    ReadError _error;
};

} // namespace plist
