#pragma once

#include "Editions.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The edition table as scripts and tests read it (schedule-check --editions),
// with each edition's paths under one data home worked out by Locations, as
// the helper works them out: so that nothing outside the helper's library
// keeps a copy of an edition's names or of where its files lie.
struct EditionRow {
    ServerType serverType = 0;
    std::string executable;    // the main bundle's executable in Contents/MacOS
    std::string folder;        // the product folder's name
    std::string applicationId; // names the lock, the minute record and the login item
    // None when there is no data home at all.
    std::optional<std::string> dataHome, schedule, lock, minuteRecord;
};

// Every edition of the table, in its order, over the data home.
[[nodiscard]] std::vector<EditionRow> EditionTable(const std::optional<std::string>& dataHome);

// The text form's first line: the column names, tab-separated, which are
// also the JSON form's keys.
inline constexpr std::string_view EditionTableHeader
    = "serverType\texecutable\tfolder\tapplicationId\tdataHome\tschedule\tlock\tminuteRecord";

// The header, then one line per edition, fields separated by tabs and
// written byte for byte; a path that is missing is an empty field. A field
// holding a tab or a line break cannot be written so: then no text, and the
// error says which path holds it.
struct EditionTableText {
    std::optional<std::string> text;
    std::string error;
};
[[nodiscard]] EditionTableText EditionTableAsText(const std::vector<EditionRow>& rows);

// [{"serverType": 1, "executable": "...", ..., "minuteRecord": "..." or null}, ...]
[[nodiscard]] std::string EditionTableAsJson(const std::vector<EditionRow>& rows);
