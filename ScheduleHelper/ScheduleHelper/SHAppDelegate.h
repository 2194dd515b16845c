#pragma once

#include "Editions.h"
#include "Locations.h"
#include "SchedulePass.h"

#include "platform/Application.h"

#include <memory>
#include <optional>
#include <string>

// The application delegate: runs the first schedule pass when launching has
// finished; every pass arranges the next one.
class SHAppDelegate : public platform::ApplicationDelegate {
public:
    // The helper of one edition, with the real services.
    explicit SHAppDelegate(ServerType serverType);
    // The helper of the edition at `where` over given seams, which must
    // outlive it.
    SHAppDelegate(Locations where, PassSeams seams);
    ~SHAppDelegate() override;

    void applicationDidFinishLaunching() override;
    // Keeps the minute of the last pass, so that a helper started later
    // knows which minutes went unexamined.
    void applicationWillTerminate() override;
    void loadSchedule();
    void writeCmdFile(std::optional<std::string> text);

    platform::Window* window() const { return _window; }
    void setWindow(platform::Window* window) { _window = window; }

private:
    struct Services;

    // The launch line, and a warning when the executable it starts is missing.
    void logLaunch() const;
    // Says how a job this helper started ended.
    void jobEnded(int pid, int waitStatus);

    platform::Window* _window = nullptr;
    Locations _where;
    std::unique_ptr<Services> _services; // the real ones, when no seams were given
    PassSeams _seams;
    PassMemory _memory;
};
