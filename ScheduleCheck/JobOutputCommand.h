#pragma once

#include <string>
#include <string_view>

// The command that shows a job's output under the journal, ready to paste
// into a shell: "journalctl --user -t ScheduleHelper.backup".
[[nodiscard]] std::string JobOutputCommand(std::string_view key);

// Whether a text reads as itself, to a shell and to a person, in a list of
// words: not empty, and only letters, digits, characters beyond ASCII and
// "-_./:=,+@%".
[[nodiscard]] bool PlainWord(std::string_view text);

// A text as one word of a shell command: as it is when plain, else between
// single quotes (a quote in it written '\'').
[[nodiscard]] std::string ShellWord(std::string_view text);
