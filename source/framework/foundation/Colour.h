#pragma once

#include <cstdint>

namespace d1framework
{
class Stream;
class String;

/** An 8-bit-per-channel colour with alpha, stored as the bytes alpha, red, green, blue
    (its 32-bit value 0xAARRGGBB, most significant byte first). A plain value. */
class Colour
{
public:
    /** Transparent black: all four bytes 0. */
    constexpr Colour() noexcept = default;
    /** From 0xAARRGGBB. */
    explicit constexpr Colour(uint32_t argb) noexcept
        : alpha(static_cast<uint8_t>(argb >> 24)),
          red(static_cast<uint8_t>(argb >> 16)),
          green(static_cast<uint8_t>(argb >> 8)),
          blue(static_cast<uint8_t>(argb))
    {
    }
    /** Note the argument order: alpha comes last, although it is stored first. */
    constexpr Colour(uint8_t newRed, uint8_t newGreen, uint8_t newBlue, uint8_t newAlpha) noexcept
        : alpha(newAlpha), red(newRed), green(newGreen), blue(newBlue)
    {
    }
    /** Parses "#AARRGGBB": every '#' and space is ignored and the digits may be of either case.
        Anything but exactly eight digits (six without alpha, an odd count, nothing) gives the
        all-zero colour. */
    explicit Colour(const String& text);

    /** 0xAARRGGBB. */
    constexpr uint32_t getARGB() const noexcept
    {
        return (static_cast<uint32_t>(alpha) << 24) | (static_cast<uint32_t>(red) << 16)
             | (static_cast<uint32_t>(green) << 8) | blue;
    }
    constexpr uint8_t getAlpha() const noexcept { return alpha; }
    constexpr uint8_t getRed() const noexcept { return red; }
    constexpr uint8_t getGreen() const noexcept { return green; }
    constexpr uint8_t getBlue() const noexcept { return blue; }

    /** "#" and eight upper-case hex digits of 0xAARRGGBB. */
    String toString() const;

    /** Red, green and blue times factor, truncated and clamped to 0..255; alpha unchanged. */
    Colour brighter(float factor) const noexcept;
    /** Each channel (1 - t) of this and t of other, truncated; t is meant to be 0..1, a channel
        pushed outside 0..255 by any other t is clamped. */
    Colour interpolatedWith(const Colour& other, float t) const noexcept;
    Colour withAlpha(uint8_t newAlpha) const noexcept;
    /** Alpha times factor, truncated and clamped to 0..255; the colour channels unchanged. */
    Colour withMultipliedAlpha(float factor) const noexcept;
    /** In place: each colour channel times alpha / 255, truncated. */
    void premultiply() noexcept;

    /** hsv receives hue [0, 1), saturation and value 0..1; alpha is ignored. */
    void toHSV(double hsv[3]) const noexcept;
    /** An opaque colour from hue (0..1, where 1 counts as 0), saturation and value 0..1. */
    static Colour fromHSV(double h, double s, double v) noexcept;

    constexpr bool operator==(const Colour& other) const noexcept { return getARGB() == other.getARGB(); }
    constexpr bool operator!=(const Colour& other) const noexcept { return !operator==(other); }

    /** The five-byte record: 0, then alpha, red, green, blue. True when every byte was written. */
    bool writeToStream(Stream& stream) const;
    /** Reads the record: one byte dropped, then alpha, red, green, blue. Channels past the end of
        the stream read as 0; false then. */
    [[nodiscard]] bool readFromStream(Stream& stream);

private:
    uint8_t alpha = 0;
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};
} // namespace d1framework
