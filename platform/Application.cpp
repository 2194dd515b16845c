#include "platform/Application.h"
#include "platform/RunLoop.h"
namespace platform {
Application& Application::shared() { static Application application; return application; }
int ApplicationMain(int, char**)
{
    Application& application = Application::shared();
    LoadInterfaceDescription(application);
    if (application.delegate())
        application.delegate()->applicationDidFinishLaunching();
    RunLoop::main().run();
    return 0;
}
}
