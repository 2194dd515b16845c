#pragma once

#include "Editions.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The command line:
//   schedule-check [--edition N | --file PATH | FILE...] [--from "YYYY-MM-DD HH:MM"] [--next K] [--json]
//   schedule-check --editions [--json]
//   schedule-check --help | --version
struct CheckOptions {
    std::optional<ServerType> edition;
    // Every --file PATH and every FILE, in order; after "--" every argument is one.
    std::vector<std::string> files;
    // --from as seconds on the local wall clock since 1970-01-01 00:00.
    std::optional<std::int64_t> fromLocal;
    std::size_t count = 5;
    bool json = false;
    bool editions = false; // the edition table instead of a schedule
    bool help = false;
    bool version = false;
};

inline constexpr std::size_t MaxStarts = 1000;

// The options, or the usage error that tells what is wrong.
struct ParsedOptions {
    std::optional<CheckOptions> options;
    std::string error;
};
[[nodiscard]] ParsedOptions ParseOptions(const std::vector<std::string_view>& arguments);

// "YYYY-MM-DD HH:MM" as seconds on the local wall clock; none when it is not
// such a text or names no real date and time.
[[nodiscard]] std::optional<std::int64_t> ParseLocalTime(std::string_view text);

[[nodiscard]] std::string UsageText();
