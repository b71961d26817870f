#pragma once

#include <cstdint>

namespace d1framework
{
/** Row routines over premultiplied 32-bit pixels (0xAARRGGBB, bytes blue, green, red, alpha in
    memory) shared by the software renderer. Each routine has a plain scalar form and vector
    forms that give the same pixels; the process picks the fastest its processor runs, once.
    Plain functions, any thread (they touch only the rows given). */

/** Every byte of one pixel: d × (256 − alpha) >> 8 plus the matching byte of the word. The
    word's bytes must not exceed alpha (a colour scaled by alpha), so no byte overflows. */
inline uint32_t blendPixelSolid(uint32_t destination, uint32_t word, uint32_t alpha) noexcept
{
    const uint32_t inverse = 256 - alpha;
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8)
        result |= ((((destination >> shift) & 0xFF) * inverse >> 8) + ((word >> shift) & 0xFF)) << shift;
    return result;
}

/** The word of a colour scaled for the colour blend: each colour channel c × alpha >> 8, alpha
    as given. */
inline uint32_t scaleColourWord(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) noexcept
{
    return alpha << 24 | (red * alpha >> 8) << 16 | (green * alpha >> 8) << 8 | (blue * alpha >> 8);
}

/** One source pixel over a destination pixel with a global alpha: every source byte first
    becomes s × (alpha + 1) >> 8, then every destination byte d × (256 − source alpha) >> 8 plus
    the source byte, limited to 255 (only a source colour above its alpha can reach it). */
inline uint32_t blendPixelWithAlpha(uint32_t destination, uint32_t source, uint32_t alpha) noexcept
{
    const uint32_t scale = alpha + 1;
    const uint32_t inverse = 256 - ((source >> 24) * scale >> 8);
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const uint32_t s = ((source >> shift) & 0xFF) * scale >> 8;
        const uint32_t d = (((destination >> shift) & 0xFF) * inverse >> 8) + s;
        result |= (d > 255 ? 255 : d) << shift;
    }
    return result;
}

/** One set of row routines: the scalar forms, a vector form, or the process's choice. */
struct PixelRowKernels
{
    const char* name;
    /** count pixels set to word. */
    void (*fillPattern)(uint32_t* pixels, uint32_t word, int count) noexcept;
    /** blendPixelSolid over count pixels. */
    void (*blendSolid)(uint32_t* pixels, uint32_t word, uint32_t alpha, int count) noexcept;
    /** blendPixelWithAlpha of count source pixels over count destination pixels (which may be
        the same pixels, not otherwise overlapping). */
    void (*blendWithAlpha)(uint32_t* destination, const uint32_t* source, int count, uint8_t alpha) noexcept;
};

const PixelRowKernels& getScalarPixelRows() noexcept;
/** Null when the processor lacks the instructions (or the build has no such form). */
const PixelRowKernels* getSse2PixelRows() noexcept;
const PixelRowKernels* getAvx2PixelRows() noexcept;
/** The fastest set this processor runs, chosen on first use. */
const PixelRowKernels& getPixelRows() noexcept;

/** count pixels set to one 32-bit word (an opaque or premultiplied colour). */
void fillRowPattern(uint32_t* pixels, uint32_t word, int count) noexcept;
/** count pixels copied, a plain memory copy. */
void copyRow(uint32_t* destination, const uint32_t* source, int count) noexcept;
/** blendPixelSolid over count pixels. */
void blendRowSolid(uint32_t* pixels, uint32_t word, uint32_t alpha, int count) noexcept;
/** The alpha blit of one row: blendPixelWithAlpha over count pixels. */
void blendRowWithAlpha(uint32_t* destination, const uint32_t* source, int count, uint8_t alpha) noexcept;
/** Multiplies a colour (straight red, green, blue and alpha) into count pixels in proportion to
    each pixel's own alpha. */
void multiplyBlendRow(uint32_t* pixels, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha,
                      int count) noexcept;
} // namespace d1framework
