#pragma once

// Shared by the schedule-check tool's tests: the user's locale and time zone
// for one test, and schedules made in memory.

#include "TestSupport.h"

#include "plist/PropertyListDocument.h"
#include "plist/PropertyListValue.h"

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

inline plist::Value Dict(std::initializer_list<std::pair<const char*, plist::Value>> entries)
{
    plist::Dictionary dictionary;
    for (const auto& [key, value] : entries)
        dictionary.set(key, value);
    return plist::Value(std::move(dictionary));
}

inline plist::Value Job(const char* time)
{
    return Dict({{"time", time}, {"command", plist::Value(plist::Array{plist::Value("run")})}});
}

// A schedule document: {"Jobs": jobs} plus further root entries.
inline plist::PropertyListDocument Schedule(plist::Value jobs,
                                               std::initializer_list<std::pair<const char*, plist::Value>> more = {})
{
    plist::Dictionary root;
    root.set("Jobs", std::move(jobs));
    for (const auto& [key, value] : more)
        root.set(key, value);
    return plist::PropertyListDocument(root);
}

} // namespace schedule_check_testing
