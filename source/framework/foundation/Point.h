#pragma once

#include "framework/foundation/FloatToInt.h"

#include <cstdint>

namespace d1framework
{
/** A position: x then y, of one coordinate type (int32_t, float or double). A plain value. */
template <typename T>
struct Point
{
    T x {};
    T y {};

    constexpr Point() = default;
    constexpr Point(T newX, T newY) noexcept : x(newX), y(newY) {}

    /** Exact for int and float coordinates. */
    constexpr Point<double> toDouble() const noexcept { return { static_cast<double>(x), static_cast<double>(y) }; }
    /** Each coordinate truncated toward zero (clamped to the int range, NaN gives 0). */
    Point<int32_t> toInt() const noexcept { return { truncateToInt(x), truncateToInt(y) }; }

    constexpr bool operator==(const Point& other) const noexcept { return x == other.x && y == other.y; }
    constexpr bool operator!=(const Point& other) const noexcept { return !operator==(other); }
};

/** Each coordinate as the nearest float. */
inline Point<float> toFloatPoint(Point<int32_t> p) noexcept
{
    return { static_cast<float>(p.x), static_cast<float>(p.y) };
}
} // namespace d1framework
