#include "platform/LocalZone.h"

#include <ctime>

namespace platform {

void ReloadLocalZone()
{
    tzset();
}

std::optional<std::int32_t> LocalUtcOffset(std::int64_t seconds)
{
    // localtime_r reads the zone only when none was read yet (unlike tzset,
    // which looks at /etc/localtime again on every call when TZ is unset).
    const std::time_t moment = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&moment, &local))
        return std::nullopt;
    return static_cast<std::int32_t>(local.tm_gmtoff);
}

} // namespace platform
