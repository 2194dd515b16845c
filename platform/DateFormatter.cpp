#include "platform/DateFormatter.h"
// Placeholder until the ICU formatter lands.
namespace platform {
std::string FormatDate(std::string_view, Clock::time_point) { return {}; }
std::string UserLocaleId() { return "en_US_POSIX"; }
}
