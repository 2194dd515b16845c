/*
 * Decides on colour from the descriptor and two environment variables.
 */
#include "platform/Terminal.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace platform {

bool StandardOutputTakesColour()
{
    const char* noColour = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    // An empty NO_COLOR or TERM counts as unset.
    return isatty(STDOUT_FILENO) == 1 && !(noColour && *noColour) && term && *term && std::strcmp(term, "dumb") != 0;
}

} // namespace platform
