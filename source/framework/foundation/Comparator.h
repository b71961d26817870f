#pragma once

namespace d1framework
{
/** Orders two values for the framework's sorting and searching helpers. */
template <typename ElementType>
class Comparator
{
public:
    virtual ~Comparator() = default;
    /** Negative when a sorts before b, 0 when they are equal, positive after. */
    virtual int compare(const ElementType& a, const ElementType& b) const = 0;
};
} // namespace d1framework
