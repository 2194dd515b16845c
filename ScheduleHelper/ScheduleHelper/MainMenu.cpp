// The helper's interface description: it holds the one application delegate
// and makes it the application's delegate before launching finishes.
#include "SHAppDelegate.h"

#include "platform/Application.h"

namespace platform {

void LoadInterfaceDescription(Application& application)
{
    // Lives as long as the process; never released.
    static SHAppDelegate* delegate = new SHAppDelegate();
    application.setDelegate(delegate);
}

} // namespace platform
