/*
 * Builds the journalctl command that shows a job's output, quoting the job's identifier only when
 * it is not a plain word.
 */
#include "JobOutputCommand.h"

#include "JobOutputIdentifier.h"

#include <algorithm>

std::string JobOutputCommand(std::string_view key)
{
    return "journalctl --user -t " + ShellWord(JobOutputIdentifier(key));
}

bool PlainWord(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
            || (c >= '0' && c <= '9') || std::string_view("-_./:=,+@%").find(c) != std::string_view::npos;
    });
}

std::string ShellWord(std::string_view text)
{
    if (PlainWord(text))
        return std::string(text);
    // No escape works between single quotes, so a quote closes them, adds an escaped one and opens
    // them again.
    std::string word = "'";
    for (const char c : text)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}
