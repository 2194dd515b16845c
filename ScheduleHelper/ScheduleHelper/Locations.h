#pragma once

#include "Editions.h"

#include "platform/Log.h"
#include "platform/Status.h"

#include <optional>
#include <string>
#include <string_view>

// The schedule's file name in the edition's product folder.
inline constexpr std::string_view ScheduleFileName = "schedule.plist";

// Every place the helper and its tools use, worked out from three things:
// the edition, the user's data home and the helper's own bundle. These are
// path texts only: nothing here looks at the disk or creates anything.
struct Locations {
    ServerType edition = 0;
    std::optional<std::string> dataHome; // none when the user has no home at all
    std::string helperBundle;            // the helper's own bundle folder

    // {data home}/Kestrova
    [[nodiscard]] std::optional<std::string> companyFolder() const;
    // {data home}/Kestrova/Velkora CC, where every edition keeps its folder.
    [[nodiscard]] std::optional<std::string> productsFolder() const;
    // {data home}/Kestrova/Velkora CC/{edition folder}; none for no edition.
    [[nodiscard]] std::optional<std::string> productFolder() const;
    // {product folder}/schedule.plist
    [[nodiscard]] std::optional<std::string> schedulePath() const;
    // {main bundle}/Contents/MacOS/{edition executable}: MainExecutablePath.
    [[nodiscard]] std::string mainExecutable() const;
    // {data home}/Containers/ScheduleHelper/Data: the one folder under the
    // data home that is the helper's own, its home in the sense of a
    // sandboxed application.
    [[nodiscard]] std::optional<std::string> containerFolder() const;
    // {container}/../../../Group Containers/XK4P9QZT61.{application id}.scheduleGroup/job:
    // the three ".." steps lead back to the data home and stay in the text.
    // An edition without an identifier names the group "(null)".
    [[nodiscard]] std::optional<std::string> jobFolder() const;
    // {container}/{application id}.lock, one lock per schedule; none for no edition.
    [[nodiscard]] std::optional<std::string> lockPath() const;
    // {container}/{application id}.minute, beside the lock: the minute of the
    // last pass that started jobs; none for no edition.
    [[nodiscard]] std::optional<std::string> minuteRecordPath() const;
};

// An edition's locations in this process: the data home from the
// environment, the helper's bundle from its own executable.
[[nodiscard]] Locations LocationsOf(ServerType edition);

// {main bundle}/Contents/MacOS/{edition executable name}, from the helper's
// bundle path three levels below the main bundle's Contents folder. A bundle
// too close to the root stops at the root rather than giving a relative path.
[[nodiscard]] std::string MainExecutablePath(ServerType serverType, const std::string& helperBundlePath);

// The locations' product folder, created when missing with the folders above
// it (the data home 0700, the company folder, whose failed creation is
// logged as "error when creating path ..."; the product folder's own
// creation is not looked at). None when there is no company folder or the
// edition has no folder name, so that nothing is ever created relative to
// the current directory.
std::optional<std::string> MakeProductFolder(const Locations& locations, const platform::LogSink& log);

// {Application Support}/Kestrova, created when missing; "" when it cannot be
// had (a failed creation is logged as "error when creating path ...").
std::string CompanyApplicationSupportFolder(const platform::LogSink& log = platform::Log);

// {Application Support}/Kestrova/Velkora CC/{edition folder}, created when
// missing (the creation's outcome is not looked at). None when there is no
// company folder or the edition has no folder name, so that nothing is ever
// created relative to the current directory.
std::optional<std::string> VelkoraApplicationSupportFolderFor(ServerType serverType,
                                                              const platform::LogSink& log = platform::Log);

// The same for the edition this executable is built for (defined with
// GetServerTypeForCurrentApp, in the edition's own file).
std::optional<std::string> VelkoraApplicationSupportFolder();

// Creates the helper's container folder 0700 when missing, after the data
// home (0700 too when missing). A failure says why: no data home, or the
// folder or one above it cannot be made.
[[nodiscard]] platform::Status CreateContainerFolder(const Locations& locations);
