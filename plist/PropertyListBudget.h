#pragma once

#include "plist/PropertyListLimits.h"

#include <cstddef>
#include <string>

namespace plist {

// What one read of a property list may still make. Both readers charge every
// value and key they make, each use of a shared one again, so a file whose
// objects refer to the same containers over and over stops at the budget
// instead of expanding without end.
class PropertyListBudget {
public:
    explicit PropertyListBudget(const PropertyListLimits& limits)
        : _nodesLeft(limits.maxNodes)
        , _textLeft(limits.maxTextBytes)
        , _maxDepth(limits.maxDepth)
        , _maxNodes(limits.maxNodes)
        , _maxText(limits.maxTextBytes)
    {
    }

    // Charges one value or key holding textBytes of string or data.
    [[nodiscard]] bool take(std::size_t textBytes = 0)
    {
        if (_nodesLeft == 0 || textBytes > _textLeft) {
            _textSpent = _nodesLeft != 0;
            return false;
        }
        --_nodesLeft;
        _textLeft -= textBytes;
        return true;
    }

    // Whether count more values could still be made; a container of more
    // items than that cannot be completed, so the reader stops before
    // making room for them.
    [[nodiscard]] bool couldTake(std::size_t count)
    {
        _textSpent = false;
        return count <= _nodesLeft;
    }

    // Whether a container may sit at depth (the root container is at depth 1).
    [[nodiscard]] bool allowsDepth(std::size_t depth) const { return depth <= _maxDepth; }

    // Which limit the last refused charge met, and the one of depth.
    [[nodiscard]] std::string refusal() const
    {
        if (_textSpent)
            return "more than the " + std::to_string(_maxText)
                + " bytes of strings, keys and data a property list may make (the text limit)";
        return "more than the " + std::to_string(_maxNodes)
            + " values and keys a property list may make (the value limit)";
    }
    [[nodiscard]] std::string depthRefusal() const
    {
        return "containers nested deeper than the " + std::to_string(_maxDepth)
            + " levels a property list may have (the depth limit)";
    }

private:
    std::size_t _nodesLeft;
    std::size_t _textLeft;
    std::size_t _maxDepth;
    std::size_t _maxNodes;
    std::size_t _maxText;
    bool _textSpent = false;
};

} // namespace plist
