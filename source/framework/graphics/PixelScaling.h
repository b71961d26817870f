#pragma once

#include <cstdint>

namespace d1framework
{
/** Scaling routines over raw 32-bit pixels (bytes blue, green, red, alpha; strides in bytes):
    the half-size filter behind half-size pictures, a 2 × 2 box halving, nearest-neighbour and
    smooth (area or bilinear) scaling. Plain functions, any thread; the caller keeps every read
    and write inside its buffers (the half-size filter reads 4 pixels beyond both ends of a line,
    which a picture's border supplies). */

/** Weights of the half-size filter for source pixels 2i − 3, 2i − 1, 2i, 2i + 1, 2i + 3; they
    sum to halfSizeUnit, so a flat area keeps its value. */
constexpr int32_t halfSizeWeights[5] = { -860, 9126, 16236, 9126, -860 };
constexpr int32_t halfSizeUnit = 32768;

/** Each of rows lines to sourceWidth / 2 pixels with the half-size filter. */
void halveImageHorizontal(const uint8_t* source, uint8_t* destination, int32_t sourceStride,
                          int32_t destinationStride, int32_t sourceWidth, int32_t rows) noexcept;
/** Each of width columns to sourceRows / 2 pixels with the same filter. */
void halveImageVertical(const uint8_t* source, uint8_t* destination, int32_t sourceStride, int32_t destinationStride,
                        int32_t width, int32_t sourceRows) noexcept;
/** In place: pixel (i, j) for i < width / 2, j < height / 2 becomes the mean colour of the 2 × 2
    block at (2i, 2j) (sum >> 2), alpha 255. */
void halveImageBox(uint8_t* pixels, int32_t stride, int32_t width, int32_t height) noexcept;
/** Nearest neighbour from the source size to the destination size. */
void scaleImageNearest(uint8_t* destination, int32_t destinationStride, int32_t destinationWidth,
                       int32_t destinationHeight, const uint8_t* source, int32_t sourceStride, int32_t sourceWidth,
                       int32_t sourceHeight) noexcept;
/** Shrinking both ways: each output pixel is the mean of its source area; otherwise bilinear.
    Pixel steps are the bytes from one pixel of a line to the next (4 or more). */
void scaleImageSmooth(uint8_t* destination, int32_t destinationStride, int32_t destinationStep,
                      int32_t destinationWidth, int32_t destinationHeight, const uint8_t* source, int32_t sourceStride,
                      int32_t sourceStep, int32_t sourceWidth, int32_t sourceHeight) noexcept;
/** The mean of the four channels over the source rectangle [x1, x2) × [y1, y2) in pixels, edge
    pixels weighted by their covered fraction, each channel truncated and clamped to 0..255. An
    empty rectangle writes nothing. */
void averageSourceArea(const uint8_t* source, int32_t sourceStride, uint8_t* out, float x1, float y1, float x2,
                       float y2) noexcept;
} // namespace d1framework
