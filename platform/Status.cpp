/*
 * Turns an errno value into a failure that keeps number and text.
 */
#include "platform/Status.h"

#include <cstring>

namespace platform {

Status SystemFailure(const std::string& what, const std::string& subject, int code)
{
    return Status::failure(what + " " + subject + ": " + std::strerror(code), code);
}

} // namespace platform
