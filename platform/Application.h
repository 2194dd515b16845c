#pragma once

#include <string_view>

namespace platform {

// A window of the helper's interface; the helper shows none.
class Window {
};

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationDidFinishLaunching() = 0;
    // The process was asked to end (SIGTERM, SIGINT, SIGHUP): what must
    // outlast it, before the run loop stops and the application main
    // answers 0.
    virtual void applicationWillTerminate() {}
};

class Application {
public:
    static Application& shared();
    void setDelegate(ApplicationDelegate* delegate) { _delegate = delegate; }
    ApplicationDelegate* delegate() const { return _delegate; }

    // Ends the application once the current action has finished: the main
    // run loop stops (or, when asked while launching, never starts) and
    // ApplicationMain answers 0.
    void terminate();
    bool terminating() const { return _terminating; }

private:
    ApplicationDelegate* _delegate = nullptr;
    bool _terminating = false;
};

// Creates the main run loop (blocking SIGCHLD before any job can start),
// names the application's log entries, loads the interface description, tells the delegate that launching has
// finished and runs the main run loop for the life of the process. The
// helper reads no options: argc and argv are accepted and ignored. Answers 0
// when the application terminates, 1 when the loop could not be set up.
int ApplicationMain(int argc, char** argv, std::string_view name);

// The interface description, provided by the helper itself: it must create
// the one delegate and make it the application's delegate.
void LoadInterfaceDescription(Application& application);

} // namespace platform
