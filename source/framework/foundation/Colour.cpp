/*
 * Colour of four 8-bit channels. It is parsed from and written as hex text in alpha, red, green,
 * blue order, scaled and blended with each result turned back into a byte by truncateToByte, and
 * converted to and from hue, saturation and value in 0..1. In a stream it takes five bytes.
 */
#include "framework/foundation/Colour.h"

#include "framework/foundation/FloatToInt.h"
#include "framework/foundation/MemoryBlock.h"
#include "framework/foundation/Stream.h"
#include "framework/foundation/String.h"

#include <algorithm>

namespace d1framework
{
Colour::Colour(const String& text)
{
    // "#" and spaces are dropped first. Text whose hex data is not exactly four bytes leaves every
    // channel as it was: "#FF102030" gives alpha 255, red 0x10, green 0x20, blue 0x30.
    const MemoryBlock bytes = text.removeCharacters("# ").getHexData();
    if (bytes.getSize() != 4)
        return;
    const uint8_t* data = bytes.getData();
    alpha = data[0];
    red = data[1];
    green = data[2];
    blue = data[3];
}

String Colour::toString() const
{
    return String("#") + String::toHexString(getARGB()).toUTF8();
}

Colour Colour::brighter(float factor) const noexcept
{
    // Alpha is kept as it is. A factor of 1.5 turns red 100 into 150.
    return { truncateToByte(static_cast<float>(red) * factor), truncateToByte(static_cast<float>(green) * factor),
             truncateToByte(static_cast<float>(blue) * factor), alpha };
}

Colour Colour::interpolatedWith(const Colour& other, float t) const noexcept
{
    const auto mix = [t](uint8_t a, uint8_t b) {
        // t = 0 gives this colour and t = 1 gives other. At t = 0.5, a channel of 100 against 200
        // gives 150.
        return truncateToByte(static_cast<float>(a) * (1.0f - t) + static_cast<float>(b) * t);
    };
    return { mix(red, other.red), mix(green, other.green), mix(blue, other.blue), mix(alpha, other.alpha) };
}

Colour Colour::withAlpha(uint8_t newAlpha) const noexcept
{
    return { red, green, blue, newAlpha };
}

Colour Colour::withMultipliedAlpha(float factor) const noexcept
{
    return { red, green, blue, truncateToByte(static_cast<float>(alpha) * factor) };
}

void Colour::premultiply() noexcept
{
    // The channels are promoted to int, so the product cannot overflow. The division truncates:
    // red 200 at alpha 128 gives 25600 / 255 = 100.
    red = static_cast<uint8_t>(red * alpha / 255);
    green = static_cast<uint8_t>(green * alpha / 255);
    blue = static_cast<uint8_t>(blue * alpha / 255);
}

void Colour::toHSV(double hsv[3]) const noexcept
{
    const double r = red / 255.0, g = green / 255.0, b = blue / 255.0;
    const double maximum = std::max({ r, g, b });
    const double minimum = std::min({ r, g, b });
    hsv[2] = maximum;
    // Black stops here, before the division by maximum, with hue and saturation 0.
    if (maximum == 0.0)
    {
        hsv[0] = hsv[1] = 0.0;
        return;
    }
    const double delta = maximum - minimum;
    hsv[1] = delta / maximum;

    double hue = 0.0;
    // For a grey the spread is 0, so the hue stays 0.
    if (delta != 0.0)
    {
        if (r == maximum)
            hue = (g - b) / delta;
        else if (g == maximum)
            hue = (b - r) / delta + 2.0;
        else
            hue = (r - g) / delta + 4.0;
    }
    // The sector value lies in -1..5 before this division. A negative hue wraps round: red 1,
    // green 0, blue 1 gives -1 / 6 + 1 = 0.833.
    hue /= 6.0;
    if (hue < 0.0)
        hue += 1.0;
    hsv[0] = hue;
}

Colour Colour::fromHSV(double h, double s, double v) noexcept
{
    double r = v, g = v, b = v;
    if (s > 0.0)
    {
        // h = 1 is taken as 0, keeping the sector within 0..5 for h in 0..1.
        const double x = h >= 1.0 ? 0.0 : 6.0 * h;
        const int32_t sector = truncateToInt(x);
        const double f = x - sector;
        const double p = (1.0 - s) * v;
        const double q = (1.0 - s * f) * v;
        const double t = (1.0 - s * (1.0 - f)) * v;
        // Example: h = 0.5 gives x = 3, f = 0 and sector 3. At s = 1 this is red 0, green 1, blue
        // 1.
        switch (sector)
        {
            case 0: r = v; g = t; b = p; break;
            case 1: r = q; g = v; b = p; break;
            case 2: r = p; g = v; b = t; break;
            case 3: r = p; g = q; b = v; break;
            case 4: r = t; g = p; b = v; break;
            default: r = v; g = p; b = q; break;
        }
    }
    // Alpha is always opaque here.
    return { truncateToByte(r * 255.0), truncateToByte(g * 255.0), truncateToByte(b * 255.0), 255 };
}

bool Colour::writeToStream(Stream& stream) const
{
    // A leading zero byte comes first. The write is placed before && written, so every byte is
    // still attempted after a failed one.
    bool written = stream.writeByte(0);
    for (const uint8_t channel : { alpha, red, green, blue })
        written = stream.writeByte(channel) && written;
    return written;
}

bool Colour::readFromStream(Stream& stream)
{
    // Success is judged only by the position moving exactly five bytes. The leading byte is read
    // and skipped without any check.
    const int64_t start = stream.getPosition();
    stream.readByte();
    alpha = static_cast<uint8_t>(stream.readByte());
    red = static_cast<uint8_t>(stream.readByte());
    green = static_cast<uint8_t>(stream.readByte());
    blue = static_cast<uint8_t>(stream.readByte());
    return stream.getPosition() - start == 5;
}
} // namespace d1framework
