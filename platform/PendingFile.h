#pragma once

#include "platform/Status.h"

#include <string>
#include <string_view>

namespace platform {

// A new file that is written whole and flushed to disk before it takes a name
// in its folder, so that whoever lists the folder finds it complete or not at
// all, and a write that fails or never ends leaves nothing under a name.
//
// The file starts unnamed (O_TMPFILE). Where the file system has no unnamed
// files it starts under a hidden temporary name (".pending-..."), which goes
// once the file has its own name, or when it never gets one; only a writer
// that dies in between leaves such a hidden file behind.
class PendingFile {
public:
    enum class Start {
        Unnamed,    // unnamed where the file system allows it, else hidden
        HiddenName, // always under a hidden temporary name
    };

    enum class Flush {
        ToDisk, // written through before it takes a name: it outlasts a crash
        No,     // left to the system: for what matters only while it runs
    };

    PendingFile() = default;
    ~PendingFile() { discard(); }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Writes text into a new file in folder (mode 0666 less umask) and
    // flushes it to disk unless told not to. On failure nothing is left in
    // the folder.
    Status write(const std::string& folder, std::string_view text, Start start = Start::Unnamed,
                 Flush flush = Flush::ToDisk);

    // Gives the written file the name in its folder, unless something is
    // there already: then the failure's code is EEXIST and the file is still
    // pending, for another name. Once named, the file is no longer pending.
    Status publish(const std::string& name);

    // Gives the written file the name in its folder in place of whatever
    // file has it, in one step: a reader finds the old file or the new one,
    // never a part. Once named, the file is no longer pending.
    Status replace(const std::string& name);

private:
    Status create(Start start);
    std::string subject() const;
    void discard();

    std::string _folder;
    int _folderFd = -1;
    int _fd = -1;
    std::string _hiddenName; // empty while unnamed
};

// Replaces the file at path with one holding text, through a pending file
// beside it (not flushed to disk): a reader finds the old text or the new.
Status ReplaceFileContents(const std::string& path, std::string_view text);

} // namespace platform
