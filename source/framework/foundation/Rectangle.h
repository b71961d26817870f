#pragma once

#include "framework/foundation/FloatToInt.h"

#include <algorithm>
#include <cstdint>

namespace d1framework
{
/** An area: x, y, width, height, of one type (int32_t, float or double); width and height
    extend toward larger x and y. A plain value. Conversions to int truncate toward zero,
    except the enclosing one, which rounds the far edges outward. */
template <typename T>
struct Rectangle
{
    T x {};
    T y {};
    T width {};
    T height {};

    constexpr Rectangle() = default;
    constexpr Rectangle(T newX, T newY, T newWidth, T newHeight) noexcept
        : x(newX), y(newY), width(newWidth), height(newHeight)
    {
    }

    /** Exact from an int rectangle. */
    constexpr Rectangle<double> toDouble() const noexcept
    {
        return { static_cast<double>(x), static_cast<double>(y), static_cast<double>(width), static_cast<double>(height) };
    }

    /** Each field as the nearest float. */
    constexpr Rectangle<float> toFloat() const noexcept
    {
        return { static_cast<float>(x), static_cast<float>(y), static_cast<float>(width), static_cast<float>(height) };
    }

    /** Each of x, y, width, height truncated on its own. */
    Rectangle<int32_t> toIntTruncating() const noexcept
    {
        return { truncateToInt(x), truncateToInt(y), truncateToInt(width), truncateToInt(height) };
    }

    /** With enclosing, the int rectangle covering every pixel the rectangle touches; a far edge
        lying exactly on an integer takes no extra pixel (0.99999 rather than 1 is added).
        Without, the same as toIntTruncating(). */
    static Rectangle<int32_t> toIntEnclosing(const Rectangle& rect, bool enclosing) noexcept
    {
        const int32_t left = truncateToInt(rect.x);
        const int32_t top = truncateToInt(rect.y);
        if (!enclosing)
            return { left, top, truncateToInt(rect.width), truncateToInt(rect.height) };
        return { left, top, truncateToInt(rect.x + rect.width + 0.99999) - left,
                 truncateToInt(rect.y + rect.height + 0.99999) - top };
    }

    /** Where (px, py) lies against a border of the given thickness: 8 near the left edge,
        4 near the right, plus 1 near the top, 2 near the bottom (0 inside); -1 outside the
        rectangle. Where a border is thicker than half the size, left beats right and top beats bottom. */
    static int getBorderZone(const Rectangle& rect, T px, T py, T border) noexcept
    {
        const int xPart = zonePart(px, rect.x, rect.width, border, 8, 4);
        const int yPart = zonePart(py, rect.y, rect.height, border, 1, 2);
        if (xPart < 0 || yPart < 0)
            return -1;
        return xPart + yPart;
    }

    constexpr bool operator==(const Rectangle& other) const noexcept
    {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
    constexpr bool operator!=(const Rectangle& other) const noexcept { return !operator==(other); }

private:
    // The half-open ranges [start, start + border), [start + border, end - border), [end - border, end),
    // tried in that order.
    static int zonePart(T p, T start, T length, T border, int nearCode, int farCode) noexcept
    {
        const T end = start + length;
        if (p >= start && p < start + border)
            return nearCode;
        if (p >= start + border && p < end - border)
            return 0;
        if (p >= end - border && p < end)
            return farCode;
        return -1;
    }
};

/** The overlap of two int rectangles, worked in 64 bits so that no edge overflows; the empty
    rectangle (0, 0, 0, 0) when they do not overlap. */
inline Rectangle<int32_t> getIntersection(const Rectangle<int32_t>& a, const Rectangle<int32_t>& b) noexcept
{
    const int64_t left = std::max<int64_t>(a.x, b.x);
    const int64_t top = std::max<int64_t>(a.y, b.y);
    const int64_t right = std::min<int64_t>(int64_t { a.x } + a.width, int64_t { b.x } + b.width);
    const int64_t bottom = std::min<int64_t>(int64_t { a.y } + a.height, int64_t { b.y } + b.height);
    if (right <= left || bottom <= top)
        return {};
    return { static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
             static_cast<int32_t>(bottom - top) };
}
} // namespace d1framework
