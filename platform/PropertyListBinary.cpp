#include "platform/PropertyList.h"
namespace platform {
std::optional<Value> ParseBinaryPropertyList(std::string_view, const PropertyListLimits&) { return std::nullopt; }
}
