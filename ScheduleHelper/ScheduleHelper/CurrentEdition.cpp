// The edition this executable is built for. Compiled once per edition
// executable with SCHEDULE_HELPER_SERVER_TYPE set by the build; a build that
// sets nothing selects no edition. Only the executables link it: the
// helper's library and the tools take the edition as an argument.
#include "Editions.h"
#include "Locations.h"

#ifndef SCHEDULE_HELPER_SERVER_TYPE
#define SCHEDULE_HELPER_SERVER_TYPE 0
#endif

ServerType GetServerTypeForCurrentApp()
{
    return SCHEDULE_HELPER_SERVER_TYPE;
}

std::optional<std::string> VelkoraApplicationSupportFolder()
{
    return VelkoraApplicationSupportFolderFor(GetServerTypeForCurrentApp());
}
