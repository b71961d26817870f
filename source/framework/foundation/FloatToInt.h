#pragma once

#include <cstdint>

namespace d1framework
{
/** Truncates toward zero like a plain conversion, but clamps first so that a value outside the
    range (or NaN, which gives 0) cannot reach an undefined float-to-integer conversion. */
inline int32_t truncateToInt(double value) noexcept
{
    if (!(value > -2147483648.0)) // also catches NaN
        return value != value ? 0 : INT32_MIN;
    if (value >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(value);
}

/** Truncates toward zero and clamps to 0..255 (NaN gives 0): one colour channel. */
inline uint8_t truncateToByte(double value) noexcept
{
    if (!(value > 0.0))
        return 0;
    if (value >= 255.0)
        return 255;
    return static_cast<uint8_t>(value);
}
} // namespace d1framework
