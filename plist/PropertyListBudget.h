#pragma once

#include "plist/PropertyListLimits.h"

#include <cstddef>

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
    {
    }

    // Charges one value or key holding textBytes of string or data.
    [[nodiscard]] bool take(std::size_t textBytes = 0)
    {
        if (_nodesLeft == 0 || textBytes > _textLeft)
            return false;
        --_nodesLeft;
        _textLeft -= textBytes;
        return true;
    }

    // Whether count more values could still be made; a container of more
    // items than that cannot be completed, so the reader stops before
    // making room for them.
    [[nodiscard]] bool couldTake(std::size_t count) const { return count <= _nodesLeft; }

    // Whether a container may sit at depth (the root container is at depth 1).
    [[nodiscard]] bool allowsDepth(std::size_t depth) const { return depth <= _maxDepth; }

private:
    std::size_t _nodesLeft;
    std::size_t _textLeft;
    std::size_t _maxDepth;
};

} // namespace plist
