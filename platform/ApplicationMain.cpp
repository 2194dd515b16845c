// The application main, apart from the Application object: it needs the
// interface description, which only the helper's executables provide.
#include "platform/Application.h"

#include "platform/Log.h"
#include "platform/RunLoop.h"

#include <csignal>

namespace platform {

int ApplicationMain(int, char**, std::string_view name)
{
    SetLogName(name);
    // First of all: creating the loop blocks SIGCHLD, which must happen
    // before the first pass starts any job.
    RunLoop& loop = RunLoop::main();
    if (!loop.ready())
        return 1;

    // A log reader that went away must not end the helper: a failed write of
    // a log line is all that happens. Started jobs get the default back.
    std::signal(SIGPIPE, SIG_IGN);

    Application& application = Application::shared();
    loop.setTerminationRequested([&application] {
        if (ApplicationDelegate* delegate = application.delegate())
            delegate->applicationWillTerminate();
        application.terminate();
    });
    LoadInterfaceDescription(application);
    if (ApplicationDelegate* delegate = application.delegate())
        delegate->applicationDidFinishLaunching();
    if (!application.terminating())
        loop.run();
    return 0;
}

} // namespace platform
