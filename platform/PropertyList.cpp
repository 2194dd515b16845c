#include "platform/PropertyList.h"
// Placeholder until the readers land.
namespace platform {
const Value* Dictionary::find(std::string_view key) const
{
    for (const auto& entry : _entries)
        if (entry.first == key)
            return &entry.second;
    return nullptr;
}
void Dictionary::set(std::string key, Value value) { _entries.emplace_back(std::move(key), std::move(value)); }
std::optional<Dictionary> ReadPropertyListFile(const std::string&, const PropertyListLimits&) { return std::nullopt; }
std::optional<Value> ParsePropertyList(std::string_view, const PropertyListLimits&) { return std::nullopt; }
}
