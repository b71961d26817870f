/*
 * Implements picture effects: outline and drop and inner shadows, box blurs, and a masked overlay
 * mix. The shadows and the outline convert pictures to float images, stamp a brush kernel under
 * every covered pixel with stampKernel, and layer results with compositeOverAt; the blurs run
 * running-sum passes over 8-bit lines, reading into a border wide enough for the window. All
 * colour math assumes premultiplied pixels, and every function returns a new picture, or the null
 * image when its input or an allocation fails.
 */
#include "framework/graphics/ImageEffects.h"

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace d1framework
{
namespace
{
struct FloatColour
{
    float blue, green, red, alpha;
};

// The straight colour as premultiplied floats.
FloatColour premultipliedFloats(Colour colour) noexcept
{
    const float alpha = colour.getAlpha() / 255.0f;
    return { colour.getBlue() / 255.0f * alpha, colour.getGreen() / 255.0f * alpha, colour.getRed() / 255.0f * alpha,
             alpha };
}

// The stamped picture of size × size brush K over the picture's own rectangle, then the
// picture itself over that: the shared ending of the outline and the drop shadow.
Image stampUnderPicture(const Image& image, const FloatImage& kernel, int32_t dx, int32_t dy)
{
    const FloatImage source(image);
    if (source.isEmpty())
        return Image();
    // The stamped picture's border is half the kernel plus one pixel, so brush spill past the
    // edges lands in the border instead of being clipped; compositeOverAt later reads only the
    // visible area.
    FloatImage stamped(source.getWidth(), source.getHeight(), true, kernel.getWidth() / 2 + 1);
    stampKernel(source, kernel, stamped);
    FloatImage result(source.getWidth(), source.getHeight(), true, 0);
    // Pixels of the result not covered by the shifted stamp receive the default Colour instead.
    compositeOverAt(result, stamped, dx, dy, Colour());
    compositeOverAt(result, source, 0, 0, Colour());
    return result.toImage();
}

// A picture whose border covers at least the reach of a box window (a copy with a wider,
// zeroed border when needed); null when it cannot be made.
Image withBorderForWindow(const Image& image, int32_t half)
{
    // A border that already reaches far enough is shared as is; otherwise setBorder swaps only the
    // widened handle's record, so the caller's picture is untouched.
    if (image.getBorder() >= half)
        return image;
    Image widened = image;
    if (!widened.setBorder(half))
        return Image();
    return widened;
}

// One running-sum box pass over the selected bytes (first..last channel) of every line, along
// the lines or down the columns; output i averages i − half up to i − half + window − 1.
// sum / window without a division: sums stay below 255 × window and windows below 2 × 256 + 2
// (the largest border), so the rounded-up reciprocal in 32 fractional bits gives the exact
// quotient (its error times the sum stays below 2^32).
struct Divider
{
    // Example: window 3 gives factor 1431655766, and a sum of 765 times that, shifted right by 32,
    // yields 255, which is exactly 765 / 3.
    explicit Divider(int32_t window) noexcept : factor(((uint64_t { 1 } << 32) + window - 1) / static_cast<uint64_t>(window)) {}
    uint8_t operator()(int32_t sum) const noexcept { return static_cast<uint8_t>((static_cast<uint64_t>(sum) * factor) >> 32); }
    uint64_t factor;
};

// Reads up to half pixels before and after each line or column, so the source border must be at
// least window / 2. With firstChannel 3 only the alpha byte is written; the other bytes of result
// keep what they held.
void boxPass(const Image& source, const Image& result, int32_t window, bool horizontal, int firstChannel)
{
    const Divider divide(window);
    const int32_t width = source.getWidth();
    const int32_t height = source.getHeight();
    const int32_t half = window / 2;
    if (horizontal)
    {
        for (int32_t y = 0; y < height; ++y)
        {
            const uint8_t* in = source.getLinePointer(y);
            uint8_t* out = result.getLinePointer(y);
            int32_t sums[4] = {};
            // Seeds the window for output 0: window 5 (half 2) sums offsets −2..2, and window 4
            // sums −2..1.
            for (int32_t c = -half; c < window - half; ++c)
                for (int ch = firstChannel; ch < 4; ++ch)
                    sums[ch] += in[c * 4 + ch];
            for (int32_t x = 0; x < width; ++x)
            {
                for (int ch = firstChannel; ch < 4; ++ch)
                    out[x * 4 + ch] = divide(sums[ch]);
                if (x + 1 == width)
                    break; // the next window would reach one pixel beyond the border
                // Slides the window one pixel to the right: the pixel entering is x − half +
                // window and the one leaving is x − half; for window 5 at x = 0 that adds 3 and
                // drops −2.
                const int32_t add = x - half + window;
                const int32_t drop = x - half;
                for (int ch = firstChannel; ch < 4; ++ch)
                    sums[ch] += in[add * 4 + ch] - in[drop * 4 + ch];
            }
        }
        return;
    }
    // Down the columns, a row at a time: one running sum per byte of the row.
    std::vector<int32_t> sums(static_cast<size_t>(width) * 4, 0);
    for (int32_t r = -half; r < window - half; ++r)
    {
        const uint8_t* in = source.getLinePointer(r);
        for (int32_t i = 0; i < width * 4; ++i)
            sums[static_cast<size_t>(i)] += in[i];
    }
    for (int32_t y = 0; y < height; ++y)
    {
        uint8_t* out = result.getLinePointer(y);
        for (int32_t x = 0; x < width; ++x)
            for (int ch = firstChannel; ch < 4; ++ch)
                out[x * 4 + ch] = divide(sums[static_cast<size_t>(x * 4 + ch)]);
        // The same stop as along the lines: advancing past the last row would read one line beyond
        // the bottom border.
        if (y + 1 == height)
            break;
        const uint8_t* add = source.getLinePointer(y - half + window);
        const uint8_t* drop = source.getLinePointer(y - half);
        for (int32_t i = 0; i < width * 4; ++i)
            sums[static_cast<size_t>(i)] += add[i] - drop[i];
    }
}

Image boxBlurChannels(const Image& image, int32_t window, bool horizontal, bool alphaOnly)
{
    if (image.isNull())
        return Image();
    // A window below one pixel averages nothing: the picture is copied.
    if (window < 1)
        return image.createCopy();
    // The border only needs to reach half the window; the result gets a fresh picture of the
    // default border.
    const Image source = withBorderForWindow(image, window / 2);
    if (source.isNull())
        return Image();
    // For alpha only the result is cleared, so its colour bytes stay zero and it carries just the
    // blurred alpha.
    const Image result(image.getWidth(), image.getHeight(), alphaOnly, Image::defaultBorder);
    if (result.isNull())
        return Image();
    boxPass(source, result, window, horizontal, alphaOnly ? 3 : 0);
    return result;
}
} // namespace

// Composites count premultiplied float pixels of source, each scaled by k, over destination: d = d
// × (1 − s.alpha × k) + s × k. With k = 0.5 and an opaque source pixel the destination keeps half
// of itself.
void blendFloatRowScaled(float* destination, const float* source, int32_t count, float k) noexcept
{
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(k);
    const __m128 one = _mm_set1_ps(1.0f);
    for (int32_t i = 0; i < count; ++i)
    {
        const __m128 s = _mm_mul_ps(_mm_loadu_ps(source + 4 * i), scale);
        const __m128 alpha = _mm_shuffle_ps(s, s, _MM_SHUFFLE(3, 3, 3, 3));
        const __m128 d = _mm_loadu_ps(destination + 4 * i);
        _mm_storeu_ps(destination + 4 * i, _mm_add_ps(_mm_mul_ps(d, _mm_sub_ps(one, alpha)), s));
    }
#else
    for (int32_t i = 0; i < count; ++i)
    {
        float s[4];
        for (int c = 0; c < 4; ++c)
            s[c] = source[4 * i + c] * k;
        for (int c = 0; c < 4; ++c)
            destination[4 * i + c] = destination[4 * i + c] * (1.0f - s[3]) + s[c];
    }
#endif
}

// For every source pixel with positive alpha, the kernel centred on it (offset by kernel width /
// 2) is blended into destination, scaled by that alpha; zero, negative and NaN alpha are skipped.
// Columns and rows are clipped to the destination including its border, computed in 64 bits so
// large offsets cannot overflow.
void stampKernel(const FloatImage& source, const FloatImage& kernel, FloatImage& destination)
{
    if (source.isEmpty() || kernel.isEmpty() || destination.isEmpty())
        return;
    const int32_t kernelWidth = kernel.getWidth();
    const int32_t half = kernelWidth / 2;
    const int64_t border = destination.getBorder();
    const int64_t left = -border, right = destination.getWidth() + border;
    const int64_t top = -border, bottom = destination.getHeight() + border;
    for (int32_t y = 0; y < source.getHeight(); ++y)
        for (int32_t x = 0; x < source.getWidth(); ++x)
        {
            const float alpha = source.getPixel(x, y)[3];
            if (!(alpha > 0.0f))
                continue;
            const int64_t firstX = int64_t { x } - half;
            // Example: kernel 5 (half 2) at x = 0 with border 1: firstX is −2 and left −1, so from
            // is 1 and the first column written is −1, the outermost border column.
            const int64_t from = std::max<int64_t>(0, left - firstX);
            const int64_t to = std::min<int64_t>(kernelWidth, right - firstX);
            if (from >= to)
                continue;
            for (int32_t j = 0; j < kernel.getHeight(); ++j)
            {
                const int64_t row = int64_t { y } - half + j;
                if (row < top || row >= bottom)
                    continue;
                blendFloatRowScaled(destination.getPixel(static_cast<int32_t>(firstX + from), static_cast<int32_t>(row)),
                                    kernel.getPixel(static_cast<int32_t>(from), j), static_cast<int32_t>(to - from),
                                    alpha);
            }
        }
}

// Lays source, moved by (dx, dy), over destination with premultiplied over; destination pixel (x,
// y) takes source (x − dx, y − dy). Where that point falls outside the source, colour is laid over
// instead, so dx = 3 paints colour into columns 0..2. Sizes must match or nothing happens.
void compositeOverAt(FloatImage& destination, const FloatImage& source, int32_t dx, int32_t dy, Colour colour)
{
    if (destination.isEmpty() || source.isEmpty() || destination.getWidth() != source.getWidth()
        || destination.getHeight() != source.getHeight())
        return;
    const int32_t width = destination.getWidth();
    const int32_t height = destination.getHeight();
    const FloatColour c = premultipliedFloats(colour);
    const float keep = 1.0f - c.alpha;
    for (int32_t y = 0; y < height; ++y)
    {
        const int64_t sy = int64_t { y } - dy;
        float* d = destination.getRow(y);
        for (int32_t x = 0; x < width; ++x, d += 4)
        {
            const int64_t sx = int64_t { x } - dx;
            if (sx >= 0 && sx < width && sy >= 0 && sy < height)
            {
                const float* s = source.getPixel(static_cast<int32_t>(sx), static_cast<int32_t>(sy));
                const float inverse = 1.0f - s[3];
                for (int ch = 0; ch < 4; ++ch)
                    d[ch] = d[ch] * inverse + s[ch];
            }
            else
            {
                d[0] = d[0] * keep + c.blue;
                d[1] = d[1] * keep + c.green;
                d[2] = d[2] * keep + c.red;
                d[3] = d[3] * keep + c.alpha;
            }
        }
    }
}

// Only alpha is changed; the colour channels stay as they are, so applying it twice gives back the
// alpha up to float rounding.
void invertAlpha(FloatImage& image) noexcept
{
    for (int32_t y = 0; y < image.getHeight() && !image.isEmpty(); ++y)
    {
        float* p = image.getRow(y);
        for (int32_t x = 0; x < image.getWidth(); ++x)
            p[x * 4 + 3] = 1.0f - p[x * 4 + 3];
    }
}

// Writes a radial falloff into the kernel: base = 1 − 2 × distance / size from the centre size /
// 2, raised to exponent, scaled by 15 / size² and capped at 1, then by the colour's alpha. Size 10
// puts 0.15 × alpha at the centre. Pixels at or beyond the radius, or with a zero or NaN power,
// are left untouched, so the kernel must already be cleared.
void makeSoftBrush(int32_t size, FloatImage& kernel, Colour colour, float exponent)
{
    if (size < 1 || kernel.isEmpty())
        return;
    const int32_t centre = size / 2;
    const float scale = 15.0f / (static_cast<float>(size) * static_cast<float>(size));
    const float alpha = colour.getAlpha() / 255.0f;
    for (int32_t y = 0; y < kernel.getHeight(); ++y)
        for (int32_t x = 0; x < kernel.getWidth(); ++x)
        {
            const float d = std::sqrt(static_cast<float>((x - centre) * (x - centre) + (y - centre) * (y - centre)));
            const float base = 1.0f - d * 2.0f / static_cast<float>(size);
            // Nothing from the radius on, whatever the exponent: an even power of the negative
            // base would light the corners of the square again.
            if (!(base > 0.0f))
                continue;
            const float v = std::pow(base, exponent);
            if (!(v > 0.0f))
                continue;
            const float w = std::min(1.0f, v * scale) * alpha;
            float* p = kernel.getPixel(x, y);
            p[0] = colour.getBlue() / 255.0f * w;
            p[1] = colour.getGreen() / 255.0f * w;
            p[2] = colour.getRed() / 255.0f * w;
            p[3] = w;
        }
}

Image applyOutlineEffect(const Image& image, int32_t radius, Colour colour)
{
    if (image.isNull())
        return Image();
    // Every pixel lies within width + height of every other: a larger disc outlines no more.
    const int64_t reach = int64_t { image.getWidth() } + image.getHeight();
    // The diameter is always odd, 2 × radius + 1; radius 0 or below gives a one-pixel brush.
    const auto size = static_cast<int32_t>(2 * std::clamp<int64_t>(radius, 0, reach) + 1);
    FloatImage kernel(size, size, true, 0);
    const double middle = size * 0.5;
    // Distances run from pixel centres, with inner half a pixel inside and outer half a pixel
    // outside middle. Radius 2: size 5, middle 2.5, inner 2.0, outer 3.0; a corner at distance
    // 2.83 gets share 0.17, and an edge centre at exactly 2.0 gets share 1.
    const double outer = middle + 0.5;
    const double inner = outer - 1.0;
    const FloatColour c = premultipliedFloats(colour);
    for (int32_t j = 0; j < kernel.getHeight(); ++j)
        for (int32_t i = 0; i < kernel.getWidth(); ++i)
        {
            const double d = std::hypot(i + 0.5 - middle, j + 0.5 - middle);
            float* p = kernel.getPixel(i, j);
            // The disc holds the colour (premultiplied, so the rim meets it without a step);
            // the rim pixel's share falls with its distance beyond the inner edge.
            const float share = d < inner ? 1.0f : (d < outer ? static_cast<float>(1.0 - (d - inner)) : 0.0f);
            p[0] = c.blue * share;
            p[1] = c.green * share;
            p[2] = c.red * share;
            p[3] = c.alpha * share;
        }
    return stampUnderPicture(image, kernel, 0, 0);
}

Image applyDropShadowEffect(const Image& image, int32_t size, Colour colour, int32_t dx, int32_t dy, float exponent)
{
    if (image.isNull())
        return Image();
    // The brush is stamped at an offset of (dx, dy) under the picture.
    FloatImage kernel(size, size, true, 0);
    makeSoftBrush(size, kernel, colour, exponent);
    return stampUnderPicture(image, kernel, dx, dy);
}

Image applyInnerShadowEffect(const Image& image, int32_t size, Colour colour, int32_t dx, int32_t dy, float exponent)
{
    FloatImage source(image);
    if (source.isEmpty())
        return Image();
    // The brush goes where the picture is transparent.
    invertAlpha(source);
    FloatImage kernel(size, size, true, 0);
    makeSoftBrush(size, kernel, colour, exponent);
    FloatImage stamped(source.getWidth(), source.getHeight(), true, std::max(size, 0) / 2 + 1);
    stampKernel(source, kernel, stamped);
    // Restores the picture's own alpha, which the masking loop below multiplies by.
    invertAlpha(source);

    FloatImage result(image);
    // The colour fills wherever the shifted stamp leaves the picture, so outside the picture
    // counts as shadowed and edges darken from the direction of the offset.
    compositeOverAt(result, stamped, dx, dy, colour);
    // Only where the picture itself is: everything by its alpha.
    for (int32_t y = 0; y < result.getHeight(); ++y)
    {
        float* r = result.getRow(y);
        const float* s = source.getRow(y);
        for (int32_t x = 0; x < result.getWidth(); ++x)
            for (int ch = 0; ch < 4; ++ch)
                r[x * 4 + ch] *= s[x * 4 + 3];
    }
    return result.toImage();
}

Image boxBlur(const Image& image, int32_t window, bool horizontal)
{
    return boxBlurChannels(image, window, horizontal, false);
}

// Each pass is one horizontal and one vertical blur; passes of zero or fewer return the picture
// shared, and a failed pass ends the loop with the null image.
Image boxBlurRepeated(const Image& image, int32_t window, int32_t passes)
{
    Image result = image;
    for (int32_t i = 0; i < passes && !result.isNull(); ++i)
        result = boxBlur(boxBlur(result, window, true), window, false);
    return result;
}

Image boxBlurAlpha(const Image& image, int32_t window, bool horizontal)
{
    return boxBlurChannels(image, window, horizontal, true);
}

Image boxBlurAlpha2D(const Image& image, int32_t window)
{
    return boxBlurAlpha(boxBlurAlpha(image, window, true), window, false);
}

// Blends overlay, masked by base alpha, into base: m = overlay × baseAlpha, then m × amount + base
// × (255 − amount), each product rounded by adding 255 and shifting by 8 and capped at 255. Amount
// 255 gives m alone; amount 0 reproduces base exactly. Example: overlay 200 at alpha 255, base
// 100, amount 128 gives m 200 and 100 + 50 = 150.
Image mixMaskedOverlay(const Image& base, const Image& overlay, uint8_t amount)
{
    if (base.getWidth() != overlay.getWidth() || base.getHeight() != overlay.getHeight() || base.isNull())
        return Image();
    const Image result(base.getWidth(), base.getHeight(), false, Image::defaultBorder);
    const uint32_t keep = 255u - amount;
    // A failed allocation leaves result null, so the loop never runs and the null image is
    // returned.
    for (int32_t y = 0; y < base.getHeight() && !result.isNull(); ++y)
    {
        const uint8_t* b = base.getLinePointer(y);
        const uint8_t* o = overlay.getLinePointer(y);
        uint8_t* out = result.getLinePointer(y);
        for (int32_t x = 0; x < base.getWidth(); ++x)
        {
            const uint32_t baseAlpha = b[x * 4 + 3];
            for (int ch = 0; ch < 4; ++ch)
            {
                const uint32_t m = (o[x * 4 + ch] * baseAlpha + 255) >> 8;
                const uint32_t v = amount == 255 ? m : ((m * amount + 255) >> 8) + ((b[x * 4 + ch] * keep + 255) >> 8);
                out[x * 4 + ch] = static_cast<uint8_t>(std::min(v, 255u));
            }
        }
    }
    return result;
}
} // namespace d1framework
