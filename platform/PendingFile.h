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

    PendingFile() = default;
    ~PendingFile() { discard(); }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Writes text into a new file in folder (mode 0666 less umask) and
    // flushes it to disk. On failure nothing is left in the folder.
    Status write(const std::string& folder, std::string_view text, Start start = Start::Unnamed);

    // Gives the written file the name in its folder, unless something is
    // there already: then the failure's code is EEXIST and the file is still
    // pending, for another name. Once named, the file is no longer pending.
    Status publish(const std::string& name);

private:
    Status create(Start start);
    std::string subject() const;
    void discard();

    std::string _folder;
    int _folderFd = -1;
    int _fd = -1;
    std::string _hiddenName; // empty while unnamed
};

} // namespace platform
