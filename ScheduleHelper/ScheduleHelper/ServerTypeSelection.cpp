// Compiled once per edition executable with SCHEDULE_HELPER_SERVER_TYPE set by
// the build; a build that sets nothing selects no edition.
#include "Editions.h"

#ifndef SCHEDULE_HELPER_SERVER_TYPE
#define SCHEDULE_HELPER_SERVER_TYPE 0
#endif

ServerType GetServerTypeForCurrentApp()
{
    return SCHEDULE_HELPER_SERVER_TYPE;
}
