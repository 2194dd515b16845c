// Reading the journal with sd-journal, loaded on first use.
#include "platform/JournalReader.h"

#include "platform/SystemdLibrary.h"

#include <systemd/sd-journal.h>

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

namespace platform {

namespace {

// The journal reader's functions, loaded when a program first reads the
// journal.
struct JournalLibrary {
    // Each pointer takes its type from the header's declaration through decltype, which names the
    // function without calling it, so the program needs no link to the library.
    decltype(&sd_journal_open) open = nullptr;
    decltype(&sd_journal_close) close = nullptr;
    decltype(&sd_journal_add_match) addMatch = nullptr;
    decltype(&sd_journal_seek_tail) seekTail = nullptr;
    decltype(&sd_journal_previous) previous = nullptr;
    decltype(&sd_journal_get_data) getData = nullptr;
    decltype(&sd_journal_get_realtime_usec) getRealtime = nullptr;
    decltype(&sd_journal_has_runtime_files) hasRuntimeFiles = nullptr;
    decltype(&sd_journal_has_persistent_files) hasPersistentFiles = nullptr;
};

const JournalLibrary* Library()
{
    // Set up once, at the first call, and kept for the life of the process. A failed load is kept
    // too: later calls get null again without another attempt.
    static const std::optional<JournalLibrary> loaded
        = LoadSystemdLibrary<JournalLibrary>([](JournalLibrary& journal, const auto& load) {
              // The chain ends at the first name that does not load. It has to cover each pointer
              // of the struct, since the reader calls them without a null check.
              return load("sd_journal_open", journal.open) && load("sd_journal_close", journal.close)
                  && load("sd_journal_add_match", journal.addMatch) && load("sd_journal_seek_tail", journal.seekTail)
                  && load("sd_journal_previous", journal.previous) && load("sd_journal_get_data", journal.getData)
                  && load("sd_journal_get_realtime_usec", journal.getRealtime)
                  && load("sd_journal_has_runtime_files", journal.hasRuntimeFiles)
                  && load("sd_journal_has_persistent_files", journal.hasPersistentFiles);
          });
    return loaded ? &*loaded : nullptr;
}

// Whether the local journal keeps any files at all, in memory or on disk:
// a folder of the host's journal in either place.
bool JournalFolderExists()
{
    // A root that cannot be opened sets the error and gives an empty range, so the search goes on
    // to the next one.
    std::error_code error;
    for (const char* root : {"/run/log/journal", "/var/log/journal"})
        for (const auto& entry : std::filesystem::directory_iterator(root, error))
            if (entry.is_directory(error))
                return true;
    return false;
}

// Takes the library's negative errno and turns it positive for the text and the status: -13 from
// sd_journal_open becomes "sd_journal_open: Permission denied" with code 13.
Status JournalFailure(const char* call, int code)
{
    return Status::failure(std::string(call) + ": " + std::strerror(-code), -code);
}

// Owns the journal handle, so that every return from the reader closes it. It keeps a reference to
// the function table, which must outlive it; the table from Library() is static.
class OpenJournal {
public:
    explicit OpenJournal(const JournalLibrary& library) : _library(library) {}
    ~OpenJournal()
    {
        if (_journal)
            _library.close(_journal);
    }
    OpenJournal(const OpenJournal&) = delete;
    OpenJournal& operator=(const OpenJournal&) = delete;

    sd_journal** place() { return &_journal; }
    sd_journal* get() const { return _journal; }

private:
    const JournalLibrary& _library;
    // Null until the open call fills it through place(); the destructor then has nothing to close.
    sd_journal* _journal = nullptr;
};

} // namespace

Status ReadOwnJournalBackwards(const JournalSelection& selection,
                               const std::function<bool(const JournalEntry&)>& visit)
{
    const JournalLibrary* library = Library();
    if (!library)
        return Status::failure("the journal library libsystemd.so.0 cannot be loaded");
    OpenJournal journal(*library);
    if (int code = library->open(journal.place(), SD_JOURNAL_LOCAL_ONLY); code < 0)
        return JournalFailure("sd_journal_open", code);
    // Files the user may not read are passed over when the journal opens:
    // none at all is either no journal, or none of it for this user.
    if (library->hasRuntimeFiles(journal.get()) <= 0 && library->hasPersistentFiles(journal.get()) <= 0)
        return Status::failure(JournalFolderExists() ? "no journal file can be read by this user" : "there is no journal");
    // Matches on different fields must all hold, so an entry needs the identifier, the unit and
    // this user's id together.
    const std::string matches[] = {"SYSLOG_IDENTIFIER=" + selection.identifier,
                                   "_SYSTEMD_USER_UNIT=" + selection.userUnit, "_UID=" + std::to_string(getuid())};
    for (const std::string& match : matches)
        if (int code = library->addMatch(journal.get(), match.data(), match.size()); code < 0)
            return JournalFailure("sd_journal_add_match", code);
    // The tail lies after the newest entry, so the first step back lands on the newest one that
    // matches.
    if (int code = library->seekTail(journal.get()); code < 0)
        return JournalFailure("sd_journal_seek_tail", code);
    constexpr std::string_view Field = "MESSAGE=";
    for (;;) {
        const int moved = library->previous(journal.get());
        if (moved < 0)
            return JournalFailure("sd_journal_previous", moved);
        // The oldest match is passed, or there was none: both are success, even if visit was never
        // called.
        if (moved == 0)
            return {};
        const void* data = nullptr;
        std::size_t size = 0;
        std::uint64_t realtime = 0;
        // The data comes with its field name in front. The size check keeps the subtraction below
        // from wrapping: "MESSAGE=ok" is 10 bytes, less 8 leaves "ok".
        if (library->getData(journal.get(), "MESSAGE", &data, &size) < 0 || size < Field.size()
            || library->getRealtime(journal.get(), &realtime) < 0)
            continue; // an entry without a message, or one damaged: nothing to learn from it
        // A view into the library's own memory, which the next step may reuse: visit must copy
        // what it wants to keep.
        const std::string_view message(static_cast<const char*>(data) + Field.size(), size - Field.size());
        if (!visit({message, static_cast<std::int64_t>(realtime)}))
            return {};
    }
}

} // namespace platform
