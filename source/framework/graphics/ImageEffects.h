#pragma once

#include "framework/foundation/Colour.h"
#include "framework/graphics/FloatImage.h"
#include "framework/graphics/Image.h"

#include <cstdint>

namespace d1framework
{
/** Effects on whole pictures: outline, drop and inner shadow on the float working picture,
    integer box blurs and a masked overlay mix. Plain functions of their arguments, any thread
    (one picture at a time). Each returns a new picture with a border of 16 unless said
    otherwise; colours are straight and are premultiplied where they are drawn. */

/** The picture over an outline of the colour reaching radius pixels around its opaque parts,
    cut to the picture's own rectangle. */
Image applyOutlineEffect(const Image& image, int32_t radius, Colour colour);
/** The picture over its shadow (a soft brush of size pixels stamped under every pixel in
    proportion to its alpha) moved by (dx, dy). */
Image applyDropShadowEffect(const Image& image, int32_t size, Colour colour, int32_t dx, int32_t dy, float exponent);
/** The picture with a shadow of the colour inside its edges, moved by (dx, dy). */
Image applyInnerShadowEffect(const Image& image, int32_t size, Colour colour, int32_t dx, int32_t dy, float exponent);

/** Fills the kernel with a round brush of diameter size: pixel weight
    min(1, (1 − 2d / size)^exponent × 15 / size²) × alpha at distance d from the centre, 0 from
    distance size / 2 on. */
void makeSoftBrush(int32_t size, FloatImage& kernel, Colour colour, float exponent);
/** Composites the kernel, scaled by each source pixel's alpha, centred on every pixel of the
    source into the destination (same coordinates); the part beyond the destination's border is
    left out. */
void stampKernel(const FloatImage& source, const FloatImage& kernel, FloatImage& destination);
/** Source over destination with the source moved by (dx, dy); destination pixels that the moved
    source does not cover get the colour (premultiplied) over them. Nothing unless both have the
    same size. */
void compositeOverAt(FloatImage& destination, const FloatImage& source, int32_t dx, int32_t dy, Colour colour);
/** alpha = 1 − alpha on every visible pixel. */
void invertAlpha(FloatImage& image) noexcept;
/** count pixels: s = source × k (all four floats), destination = destination × (1 − s.alpha) + s. */
void blendFloatRowScaled(float* destination, const float* source, int32_t count, float k) noexcept;

/** One pass of a box blur of all four bytes: output x averages pixels x − window / 2 up to
    x − window / 2 + window − 1 (rows when not horizontal); beyond the edges it reads the
    border. A window below 1 gives a copy; the null image when the border needed cannot be made. */
Image boxBlur(const Image& image, int32_t window, bool horizontal);
/** passes × (horizontal, then vertical boxBlur); passes below 1 give the picture itself. */
Image boxBlurRepeated(const Image& image, int32_t window, int32_t passes);
/** boxBlur of the alpha byte alone; the other bytes of the result are 0. */
Image boxBlurAlpha(const Image& image, int32_t window, bool horizontal);
/** boxBlurAlpha horizontally, then vertically. */
Image boxBlurAlpha2D(const Image& image, int32_t window);

/** The base mixed toward the overlay masked by the base's alpha: per byte, with
    m = (overlay × base alpha + 255) >> 8, ((m × amount + 255) >> 8) +
    ((base × (255 − amount) + 255) >> 8), or m at amount 255. The null image unless both have the
    same size. */
Image mixMaskedOverlay(const Image& base, const Image& overlay, uint8_t amount);
} // namespace d1framework
