#pragma once

// Shared by the schedule-check tool's tests: the user's locale and time zone
// for one test, and schedules made in memory.

#include "TestSupport.h"

#include "platform/PropertyListDocument.h"
#include "platform/PropertyListValue.h"

#include <ctime>
#include <initializer_list>
#include <string>
#include <utility>

namespace schedule_check_testing {

// LANG and TZ as the user sets them (LC_ALL and LC_TIME unset), with the C
// library told about TZ.
class UserSetting {
public:
    UserSetting(std::string lang, std::string tz)
        : _lang("LANG", std::move(lang))
        , _tz("TZ", std::move(tz))
    {
        tzset();
    }
    ~UserSetting() { tzset(); }

private:
    testing_support::ScopedEnv _lcAll{"LC_ALL", std::nullopt};
    testing_support::ScopedEnv _lcTime{"LC_TIME", std::nullopt};
    testing_support::ScopedEnv _lang;
    testing_support::ScopedEnv _tz;
};

inline platform::Value Dict(std::initializer_list<std::pair<const char*, platform::Value>> entries)
{
    platform::Dictionary dictionary;
    for (const auto& [key, value] : entries)
        dictionary.set(key, value);
    return platform::Value(std::move(dictionary));
}

inline platform::Value Job(const char* time)
{
    return Dict({{"time", time}, {"command", platform::Value(platform::Array{platform::Value("run")})}});
}

// A schedule document: {"Jobs": jobs} plus further root entries.
inline platform::PropertyListDocument Schedule(platform::Value jobs,
                                               std::initializer_list<std::pair<const char*, platform::Value>> more = {})
{
    platform::Dictionary root;
    root.set("Jobs", std::move(jobs));
    for (const auto& [key, value] : more)
        root.set(key, value);
    return platform::PropertyListDocument(root);
}

} // namespace schedule_check_testing
