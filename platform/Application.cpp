/*
 * Holds the single Application; terminating sets the flag ApplicationMain checks before running
 * the loop, then stops the loop.
 */
#include "platform/Application.h"

#include "platform/RunLoop.h"

namespace platform {

Application& Application::shared()
{
    static Application application;
    return application;
}

void Application::terminate()
{
    _terminating = true;
    RunLoop::main().stop();
}

} // namespace platform
