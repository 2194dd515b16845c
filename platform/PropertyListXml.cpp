#include "platform/PropertyList.h"
namespace platform {
std::optional<Value> ParseXmlPropertyList(std::string_view, const PropertyListLimits&) { return std::nullopt; }
}
