#pragma once

#include "SchedulePass.h"

#include "platform/Application.h"

#include <optional>
#include <string>

// The application delegate: runs the first schedule pass when launching has
// finished; every pass arranges the next one.
class SHAppDelegate : public platform::ApplicationDelegate {
public:
    SHAppDelegate() = default;
    explicit SHAppDelegate(PassServices services) : _services(std::move(services)) {}

    void applicationDidFinishLaunching() override;
    void loadSchedule();
    void writeCmdFile(std::optional<std::string> text);

    platform::Window* window() const { return _window; }
    void setWindow(platform::Window* window) { _window = window; }

private:
    platform::Window* _window = nullptr;
    PassServices _services;
    JobProblemLog _problems;
};
