/*
 * Gathers the names and paths of the editions that EditionServerTypes lists into rows, then writes
 * those rows as tab-separated text or as JSON. Both writers look nothing up themselves, so the two
 * forms agree for the same rows. They differ in what they can carry: a missing path is an empty
 * field in the text and null in the JSON, and a tab or line feed makes the text fail while JSON
 * escapes it.
 */
#include "EditionTable.h"

#include "JsonOutput.h"
#include "Locations.h"

#include "platform/Strings.h"

std::vector<EditionRow> EditionTable(const std::optional<std::string>& dataHome)
{
    std::vector<EditionRow> rows;
    for (ServerType serverType : EditionServerTypes()) {
        const Locations locations{serverType, dataHome, {}};
        // The values go to EditionRow's members by position, so a member moved there has to move
        // here too. A name the lookup does not know becomes an empty string, never null.
        rows.push_back({serverType, AppNameByServerType(serverType).value_or(""),
                        AppFolderNameByServerType(serverType).value_or(""),
                        AppIDByServerType(serverType).value_or(""), dataHome, locations.schedulePath(),
                        locations.lockPath(), locations.minuteRecordPath()});
    }
    return rows;
}

// Stops at the first field it cannot write and drops the lines built so far: a caller gets the
// whole table or an error, not a part.
EditionTableText EditionTableAsText(const std::vector<EditionRow>& rows)
{
    std::string text(EditionTableHeader);
    text += '\n';
    for (const EditionRow& row : rows) {
        // These follow the column order of EditionTableHeader after serverType.
        const std::string_view fields[] = {row.executable,
                                           row.folder,
                                           row.applicationId,
                                           row.dataHome ? std::string_view(*row.dataHome) : "",
                                           row.schedule ? std::string_view(*row.schedule) : "",
                                           row.lock ? std::string_view(*row.lock) : "",
                                           row.minuteRecord ? std::string_view(*row.minuteRecord) : ""};
        text += std::to_string(row.serverType);
        for (std::string_view field : fields) {
            // Only the data home can bring these in; a reader that splits
            // lines at line breaks and fields at tabs would misread it.
            if (field.find_first_of("\t\n") != std::string_view::npos)
                return {std::nullopt, "the path " + platform::Quoted(platform::Escaped(field))
                                          + " holds a tab or a line break, which the table cannot show; --json can"};
            text += '\t';
            text += field;
        }
        text += '\n';
    }
    return {text, {}};
}

std::string EditionTableAsJson(const std::vector<EditionRow>& rows)
{
    const auto optional = [](const std::optional<std::string>& text) { return text ? JsonString(*text) : "null"; };
    std::string json = "[";
    for (const EditionRow& row : rows) {
        // The size is 1 only while the opening bracket stands alone, so each row but the first
        // gets a separator before it.
        json += json.size() > 1 ? ",\n " : "";
        json += "{\"serverType\": " + std::to_string(row.serverType) + ", \"executable\": " + JsonString(row.executable)
            + ", \"folder\": " + JsonString(row.folder) + ", \"applicationId\": " + JsonString(row.applicationId)
            + ", \"dataHome\": " + optional(row.dataHome) + ", \"schedule\": " + optional(row.schedule)
            + ", \"lock\": " + optional(row.lock) + ", \"minuteRecord\": " + optional(row.minuteRecord) + "}";
    }
    return json + "]\n";
}
