#pragma once

namespace platform {

// A window of the helper's interface; the helper shows none.
class Window {
};

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationDidFinishLaunching() = 0;
};

class Application {
public:
    static Application& shared();
    void setDelegate(ApplicationDelegate* delegate) { _delegate = delegate; }
    ApplicationDelegate* delegate() const { return _delegate; }

private:
    ApplicationDelegate* _delegate = nullptr;
};

// Creates the main run loop (blocking SIGCHLD before any job can start),
// loads the interface description, tells the delegate that launching has
// finished and runs the main run loop for the life of the process. The
// helper reads no options: argc and argv are accepted and ignored. Answers 0
// should the loop ever stop, 1 when the loop could not be set up.
int ApplicationMain(int argc, char** argv);

// The interface description, provided by the helper itself: it must create
// the one delegate and make it the application's delegate.
void LoadInterfaceDescription(Application& application);

} // namespace platform
