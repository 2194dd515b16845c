#pragma once

// The property-list checks shared by the fuzz targets and the regression
// test: what a parsed value costs (to hold a reader to its limits), value
// equality that treats a NaN as equal to itself (so that two reads of one
// input can be compared), and the check of one reader on one input.
#include "plist/PropertyList.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace fuzzing {

struct Cost {
    std::size_t nodes = 0;     // values and dictionary keys
    std::size_t textBytes = 0; // bytes of strings, keys and data
    std::size_t depth = 0;     // containers inside containers; the root container is 1
};

inline void Measure(const plist::Value& value, Cost& cost, std::size_t depth = 0)
{
    ++cost.nodes;
    if (const auto* text = value.string()) {
        cost.textBytes += text->size();
    } else if (const auto* data = value.data()) {
        cost.textBytes += data->size();
    } else if (const auto* array = value.array()) {
        cost.depth = std::max(cost.depth, depth + 1);
        for (const auto& item : *array)
            Measure(item, cost, depth + 1);
    } else if (const auto* dictionary = value.dictionary()) {
        cost.depth = std::max(cost.depth, depth + 1);
        for (const auto& [key, item] : *dictionary) {
            ++cost.nodes;
            cost.textBytes += key.size();
            Measure(item, cost, depth + 1);
        }
    }
}

inline bool Same(const plist::Value& a, const plist::Value& b);

inline bool SameDictionary(const plist::Dictionary& a, const plist::Dictionary& b)
{
    if (a.size() != b.size())
        return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || !Same(i->second, j->second))
            return false;
    return true;
}

inline bool Same(const plist::Value& a, const plist::Value& b)
{
    if (a.storage().index() != b.storage().index())
        return false;
    if (const auto* real = a.real()) {
        // Bit for bit, so that NaN equals NaN.
        return std::memcmp(real, b.real(), sizeof *real) == 0;
    }
    if (const auto* date = a.date())
        return std::memcmp(&date->secondsSince2001, &b.date()->secondsSince2001, sizeof(double)) == 0;
    if (const auto* array = a.array()) {
        const auto& other = *b.array();
        if (array->size() != other.size())
            return false;
        for (std::size_t i = 0; i < array->size(); ++i)
            if (!Same((*array)[i], other[i]))
                return false;
        return true;
    }
    if (const auto* dictionary = a.dictionary())
        return SameDictionary(*dictionary, *b.dictionary());
    return a == b;
}

inline bool Same(const std::optional<plist::Value>& a, const std::optional<plist::Value>& b)
{
    return a.has_value() == b.has_value() && (!a || Same(*a, *b));
}

// Limits small enough that fuzz inputs reach every one of them.
inline plist::PropertyListLimits TightLimits()
{
    plist::PropertyListLimits limits;
    limits.maxDepth = 6;
    limits.maxNodes = 200;
    limits.maxTextBytes = 1024;
    return limits;
}

using Reader = plist::ReadResult<plist::Value> (*)(std::string_view, const plist::PropertyListLimits&);

// Reads bytes with one reader under the default and under tight limits and
// checks: the tight read stays within its limits; what fits the tight limits
// reads the same under the default ones; what this reader accepts, the other
// rejects, and the general entry point reads the same; every refusal says
// why. None when all holds; otherwise what went wrong.
inline std::optional<std::string> CheckPropertyListReader(Reader reader, std::string_view bytes)
{
    plist::ReadResult<plist::Value> fullRead = reader(bytes, {});
    plist::PropertyListLimits tight = TightLimits();
    plist::ReadResult<plist::Value> smallRead = reader(bytes, tight);
    for (const plist::ReadResult<plist::Value>* read : {&fullRead, &smallRead})
        if (!*read && read->error().cause.empty())
            return "a refusal without a reason";
    const std::optional<plist::Value> full = std::move(fullRead).optional();
    const std::optional<plist::Value> small = std::move(smallRead).optional();
    if (small) {
        Cost cost;
        Measure(*small, cost);
        if (cost.nodes > tight.maxNodes)
            return "more values and keys than the node limit";
        if (cost.textBytes > tight.maxTextBytes)
            return "more text than the text limit";
        if (cost.depth > tight.maxDepth)
            return "containers nested deeper than the depth limit";
        if (!Same(small, full))
            return "a read within tight limits differs from the read under the default limits";
    }
    if (!full)
        return std::nullopt;
    Reader other = reader == plist::ParseXmlPropertyList ? plist::ParseBinaryPropertyList
                                                            : plist::ParseXmlPropertyList;
    if (other(bytes, {}))
        return "both readers accept one input";
    if (!Same(plist::ParsePropertyList(bytes, {}).optional(), full))
        return "the general reader differs from the reader of the input's form";
    return std::nullopt;
}

} // namespace fuzzing
