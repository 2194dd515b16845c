// The helper's interface description: it holds the one application delegate,
// made for the edition this executable is built for, and makes it the
// application's delegate before launching finishes.
#include "SHAppDelegate.h"

#include "platform/Application.h"

namespace platform {

void LoadInterfaceDescription(Application& application)
{
    // Lives as long as the process; never released.
    static SHAppDelegate* delegate = new SHAppDelegate(GetServerTypeForCurrentApp());
    application.setDelegate(delegate);
}

} // namespace platform
