#pragma once

#include <cstdint>

namespace picturegen
{
/** A straight (not premultiplied) colour, channels 0..1. A value type. */
struct Colour
{
    float red = 0.0f, green = 0.0f, blue = 0.0f, alpha = 1.0f;

    /** 0xRRGGBB, opaque. */
    static constexpr Colour fromRgb(std::uint32_t rgb, float alpha = 1.0f)
    {
        return { float((rgb >> 16) & 0xff) / 255.0f, float((rgb >> 8) & 0xff) / 255.0f,
            float(rgb & 0xff) / 255.0f, alpha };
    }

    constexpr Colour withAlpha(float newAlpha) const { return { red, green, blue, newAlpha }; }

    /** Linear mix: t 0 gives a, 1 gives b. */
    static constexpr Colour mix(Colour a, Colour b, float t)
    {
        return { a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t,
            a.blue + (b.blue - a.blue) * t, a.alpha + (b.alpha - a.alpha) * t };
    }
};
} // namespace picturegen
