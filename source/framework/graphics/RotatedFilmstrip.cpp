/*
 * Draws a picture turned about its centre by mapping each destination pixel back into the source.
 * It blends the four nearest source pixels bilinearly and composites the result premultiplied
 * source-over. Both drawRotatedImage overloads reduce to drawRotatedInto and differ only in where
 * the buffer, stride, clip and origin come from. makeRotatedFilmstrip allocates one tall cleared
 * image and calls the Image overload once per frame, each frame a source-sized band lower down.
 */
#include "framework/graphics/RotatedFilmstrip.h"

#include "framework/foundation/Logging.h"
#include "framework/graphics/PaintContext.h"

#include <cmath>

namespace d1framework
{
namespace
{
const uint8_t* sampleAt(const Image& source, int64_t x, int64_t y) noexcept
{
    // Coordinates off the source read as a zero pixel, so the edges of the turned picture blend
    // towards transparent instead of reading outside the image.
    static const uint8_t transparent[4] = {};
    if (x < 0 || y < 0 || x >= source.getWidth() || y >= source.getHeight())
        return transparent;
    return source.getPixelPointer(static_cast<int32_t>(x), static_cast<int32_t>(y));
}

// Draws into the buffer whose pixel (0, 0) is at pixels, changing only pixels inside clip
// (absolute coordinates inside the buffer); the source's corner lands at (x, y).
void drawRotatedInto(uint8_t* pixels, int64_t stride, Rectangle<int32_t> clip, const Image& source, int64_t x, int64_t y,
                     double radians)
{
    const int32_t w = source.getWidth();
    const int32_t h = source.getHeight();
    if (source.isNull() || pixels == nullptr || w < 1 || h < 1 || clip.width < 1 || clip.height < 1
        || !std::isfinite(radians))
        return;
    // Pixel centres sit at i + 0.5, so the centre of rotation is (w/2, h/2). The output box is the
    // source's own w × h, so turned corners that leave it are cut.
    const double cx = w * 0.5;
    const double cy = h * 0.5;
    const double s = std::sin(radians);
    const double c = std::cos(radians);

    for (int32_t j = 0; j < h; ++j)
    {
        const int64_t outY = y + j;
        // Rows and columns outside clip are skipped before any sampling. The bounds are widened to
        // 64 bits so clip.y + clip.height cannot overflow.
        if (outY < clip.y || outY >= static_cast<int64_t>(clip.y) + clip.height)
            continue;
        for (int32_t i = 0; i < w; ++i)
        {
            const int64_t outX = x + i;
            if (outX < clip.x || outX >= static_cast<int64_t>(clip.x) + clip.width)
                continue;

            const double dx = i + 0.5 - cx;
            const double dy = j + 0.5 - cy;
            // The destination offset is turned by −radians to find where it came from, and
            // subtracting 0.5 turns a centre position back into an index. At radians 0, sx = i and
            // sy = j exactly, so the picture is copied unchanged.
            const double sx = cx + dx * c + dy * s - 0.5;
            const double sy = cy - dx * s + dy * c - 0.5;
            const double floorX = std::floor(sx);
            const double floorY = std::floor(sy);
            // fx and fy weight the right and lower neighbours. For example, sx = 2.25 gives x0 = 2
            // and fx = 0.25, so column 2 counts 0.75 and column 3 counts 0.25.
            const float fx = static_cast<float>(sx - floorX);
            const float fy = static_cast<float>(sy - floorY);
            const auto x0 = static_cast<int64_t>(floorX);
            const auto y0 = static_cast<int64_t>(floorY);
            const uint8_t* p00 = sampleAt(source, x0, y0);
            const uint8_t* p10 = sampleAt(source, x0 + 1, y0);
            const uint8_t* p01 = sampleAt(source, x0, y0 + 1);
            const uint8_t* p11 = sampleAt(source, x0 + 1, y0 + 1);

            uint8_t sample[4];
            for (int k = 0; k < 4; ++k)
            {
                const float value = (p10[k] * fx + p00[k] * (1.0f - fx)) * (1.0f - fy)
                                  + (p11[k] * fx + p01[k] * (1.0f - fx)) * fy;
                // The cast truncates. The value stays within 0..255 because it is a weighted mean
                // of bytes.
                sample[k] = static_cast<uint8_t>(value);
            }

            // Premultiplied source-over: d × (256 − alpha) >> 8 + s. A weighted mean of
            // premultiplied pixels is premultiplied, so every byte stays within 255.
            uint8_t* out = pixels + outY * stride + outX * 4;
            // Alpha 255 gives keep 1, so any destination byte shifts to 0 and the sample replaces
            // it. Alpha 0 gives keep 256, which leaves the destination byte as it was before the
            // sample is added.
            const int keep = 256 - sample[3];
            for (int k = 0; k < 4; ++k)
            {
                const int blended = ((out[k] * keep) >> 8) + sample[k];
                out[k] = static_cast<uint8_t>(blended > 255 ? 255 : blended);
            }
        }
    }
}
} // namespace

void drawRotatedImage(Image& destination, const Image& source, int32_t x, int32_t y, double radians)
{
    if (destination.isNull())
        return;
    drawRotatedInto(destination.getLinePointer(0), destination.getStride(),
                    { 0, 0, destination.getWidth(), destination.getHeight() }, source, x, y, radians);
}

void drawRotatedImage(PaintContext& context, const Image& source, int32_t x, int32_t y, double radians)
{
    int32_t stride = 0;
    // drawRotatedInto works in absolute buffer coordinates, so the context's origin is added to
    // (x, y) in 64 bits, and the context's clip limits which pixels change.
    auto* pixels = reinterpret_cast<uint8_t*>(context.getPixels(stride, false));
    int32_t originX = 0, originY = 0;
    context.getOrigin(originX, originY);
    drawRotatedInto(pixels, stride, context.getClipRect(false), source, static_cast<int64_t>(x) + originX,
                    static_cast<int64_t>(y) + originY, radians);
}

Image makeRotatedFilmstrip(const Image& source, int32_t numFrames, float startTurns, float endTurns)
{
    if (source.isNull() || numFrames < 1)
        return {};
    const int32_t w = source.getWidth();
    const int32_t h = source.getHeight();
    // The product is taken in 64 bits so a large frame count cannot overflow int32 before the
    // comparison.
    if (static_cast<int64_t>(h) * numFrames > Image::maxSide)
    {
        logMessage("Image: a filmstrip taller than the picture size limit refused");
        return {};
    }

    Image strip(w, h * numFrames, true, Image::defaultBorder);
    if (strip.isNull())
        return {};
    for (int32_t k = 0; k < numFrames; ++k)
    {
        // In single precision; the 4 keeps starts down to −4 turns positive before the
        // fraction is taken. One frame has no step between frames: it takes the start.
        const float turned = numFrames > 1
                               ? static_cast<float>(k) * (endTurns - startTurns) / static_cast<float>(numFrames - 1)
                               : 0.0f;
        // Example: five frames from 0 to 1 turns step by 0.25. Frame 2 gives t = 4.5, fraction
        // 0.5, about π radians. Frame 4 gives t = 5, fraction 0, the same angle as frame 0. A
        // start of −0.25 gives t = 3.75, fraction 0.75, which is the same angle as −0.25 turns.
        const float t = startTurns + turned + 4.0f;
        const float radians = (t - std::trunc(t)) * 6.2831855f;
        // The strip starts cleared, so source-over onto it leaves each band as the turned source
        // alone.
        drawRotatedImage(strip, source, 0, h * k, radians);
    }
    return strip;
}
} // namespace d1framework
