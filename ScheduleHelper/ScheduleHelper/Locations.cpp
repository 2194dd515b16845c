/*
 * Derives the helper's paths from three values: the edition, the data home and the helper's
 * bundle. The Locations methods only compose text, each building on the folder above it, so a
 * missing data home or an unknown edition passes down as none instead of a partial path. The free
 * functions at the end touch the disk: they create the data home first, then the folders below it.
 * Failures come back as none, an empty string or a Status.
 */
#include "Locations.h"

#include "platform/Bundle.h"
#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/Paths.h"
#include "platform/Strings.h"

#include <cerrno>
#include <vector>

using platform::AppendPathComponent;

namespace {

// Lets the path methods nest without checks of their own: one missing folder makes the whole chain
// none.
std::optional<std::string> Under(const std::optional<std::string>& folder, std::string_view component)
{
    if (!folder)
        return std::nullopt;
    return AppendPathComponent(*folder, component);
}

} // namespace

std::optional<std::string> Locations::companyFolder() const
{
    return Under(dataHome, VELKORA_Company_Name);
}

std::optional<std::string> Locations::productsFolder() const
{
    return Under(companyFolder(), "Velkora CC");
}

std::optional<std::string> Locations::productFolder() const
{
    const std::optional<std::string> folderName = AppFolderNameByServerType(edition);
    if (!folderName)
        return std::nullopt;
    return Under(productsFolder(), *folderName);
}

std::optional<std::string> Locations::schedulePath() const
{
    return Under(productFolder(), ScheduleFileName);
}

std::string Locations::mainExecutable() const
{
    return MainExecutablePath(edition, helperBundle);
}

std::optional<std::string> Locations::containerFolder() const
{
    return Under(Under(Under(dataHome, "Containers"), HelperName), "Data");
}

// The container stands in for the home folder that "~" means. The three ".." climb over "Data",
// the helper's name and "Containers", so the result lies in "Group Containers" directly under the
// data home. Unlike the lock path, only a missing data home makes this none.
std::optional<std::string> Locations::jobFolder() const
{
    const std::optional<std::string> container = containerFolder();
    if (!container)
        return std::nullopt;
    return platform::ExpandTildeInPath("~/../../../Group Containers/XK4P9QZT61."
                                           + platform::ObjectText(AppIDByServerType(edition)) + ".scheduleGroup/job",
                                       *container);
}

std::optional<std::string> Locations::lockPath() const
{
    const std::optional<std::string> appID = AppIDByServerType(edition);
    if (!appID)
        return std::nullopt;
    // The app ID in the name keeps editions with different IDs apart, as they share this one
    // container folder; the minute record does the same.
    return Under(containerFolder(), *appID + ".lock");
}

std::optional<std::string> Locations::minuteRecordPath() const
{
    const std::optional<std::string> appID = AppIDByServerType(edition);
    if (!appID)
        return std::nullopt;
    return Under(containerFolder(), *appID + ".minute");
}

Locations LocationsOf(ServerType edition)
{
    return {edition, platform::UserDataHome(), platform::MainBundlePath()};
}

// For example, "/A/Contents/Library/LoginItems/H.app" loses its last three components and becomes
// "/A/Contents/MacOS/" plus the edition's app name. The path is only composed; whether the file
// exists is not looked at.
std::string MainExecutablePath(ServerType serverType, const std::string& helperBundlePath)
{
    // The loop below stops at a lone "/", so a short absolute path stays absolute instead of
    // losing its root.
    std::vector<std::string> components = platform::PathComponents(helperBundlePath);
    // Three levels up from the helper's bundle is the main bundle's Contents
    // folder.
    for (int i = 0; i < 3 && !components.empty() && !(components.size() == 1 && components[0] == "/"); ++i)
        components.pop_back();
    components.emplace_back("MacOS");
    components.push_back(platform::ObjectText(AppNameByServerType(serverType)));
    return platform::PathWithComponents(components);
}

namespace {

// The company folder under the data home (the user's Application Support
// folder, created 0700 when missing), once it is there or has been created.
// None when either cannot be had.
std::optional<std::string> MakeCompanyFolder(const Locations& locations, const platform::LogSink& log)
{
    const std::optional<std::string> company = locations.companyFolder();
    // A company folder exists as a path only when the data home does, so testing it first makes
    // the dereference valid. The data home must come before the folder below it, which would
    // otherwise create it as a mere intermediate, without the private mode.
    if (!company || !platform::CreatePrivateFolder(*locations.dataHome))
        return std::nullopt;
    if (!platform::FileExistsAtPath(*company)) {
        platform::Status created = platform::CreateDirectoryWithIntermediates(*company);
        if (!created) {
            log("error when creating path " + *company + ": " + created.description(), platform::LogPriority::Error);
            return std::nullopt;
        }
    }
    return company;
}

} // namespace

// None means that the edition has no folder name, or that the data home or company folder could
// not be had. The result of the last creation is dropped, so a returned path names the product
// folder but does not prove that it is there.
std::optional<std::string> MakeProductFolder(const Locations& locations, const platform::LogSink& log)
{
    std::optional<std::string> path = locations.productFolder();
    if (!path)
        return std::nullopt;
    // Once the folder is there, so is every folder above it: one look
    // answers, and the folders above are looked at (and created) only when
    // it is missing.
    if (platform::FileExistsAtPath(*path))
        return path;
    if (!MakeCompanyFolder(locations, log))
        return std::nullopt;
    if (!platform::FileExistsAtPath(*path))
        (void)platform::CreateDirectoryWithIntermediates(*path);
    return path;
}

std::string CompanyApplicationSupportFolder(const platform::LogSink& log)
{
    // The edition 0 and the empty bundle path are fillers: the company folder depends on the data
    // home alone.
    return MakeCompanyFolder(Locations{0, platform::UserDataHome(), {}}, log).value_or(std::string());
}

std::optional<std::string> VelkoraApplicationSupportFolderFor(ServerType serverType, const platform::LogSink& log)
{
    return MakeProductFolder(Locations{serverType, platform::UserDataHome(), {}}, log);
}

platform::Status CreateContainerFolder(const Locations& locations)
{
    const std::optional<std::string> container = locations.containerFolder();
    if (!locations.dataHome || !container)
        return platform::Status::failure("no data home: neither XDG_DATA_HOME nor a home folder", ENOENT);
    // Made on its own before the container, so that a failure here is reported as such and the
    // container is not attempted.
    if (platform::Status created = platform::CreatePrivateFolder(*locations.dataHome); !created)
        return created;
    return platform::CreatePrivateFolder(*container);
}
