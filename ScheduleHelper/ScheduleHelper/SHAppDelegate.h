#pragma once

#include "Editions.h"
#include "SchedulePass.h"

#include "platform/Application.h"

#include <optional>
#include <string>

// The application delegate: runs the first schedule pass when launching has
// finished; every pass arranges the next one.
class SHAppDelegate : public platform::ApplicationDelegate {
public:
    // The helper of one edition, with the real services.
    explicit SHAppDelegate(ServerType serverType);
    // The helper over given services (the edition among them).
    explicit SHAppDelegate(PassServices services) : _services(std::move(services)) {}

    void applicationDidFinishLaunching() override;
    void loadSchedule();
    void writeCmdFile(std::optional<std::string> text);

    platform::Window* window() const { return _window; }
    void setWindow(platform::Window* window) { _window = window; }

private:
    // Where this helper's schedule, lock and command files lie.
    Locations locations() const;
    // The launch line, and a warning when the executable it starts is missing.
    void logLaunch() const;
    // Says how a job this helper started ended.
    void jobEnded(int pid, int waitStatus);

    platform::Window* _window = nullptr;
    PassServices _services;
    PassMemory _memory;
};
