#include "ScheduleSource.h"

[[gnu::hot]] ScheduleSource::Read ScheduleFiles::read(const std::string& path)
{
    Read read{plist::ReadPropertyListDocument(path), std::nullopt};
    // The one place where the library's account of the file it opened
    // becomes the helper's file stamp.
    if (!read.document && read.document.error().file) {
        const plist::ReadError::File& file = *read.document.error().file;
        read.opened = platform::FileStamp{file.device, file.inode, file.size, file.modified};
    }
    return read;
}

std::optional<platform::FileStamp> ScheduleFiles::stamp(const std::string& path)
{
    return platform::FileStampAtPath(path);
}

bool ScheduleFiles::makeFolders(const Locations& locations, const platform::LogSink& log)
{
    return MakeProductFolder(locations, log).has_value();
}
