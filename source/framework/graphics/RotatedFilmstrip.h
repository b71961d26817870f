#pragma once

#include "framework/graphics/Image.h"

#include <cstdint>

namespace d1framework
{
class PaintContext;

// Rotated copies of a picture: a vertical filmstrip of frames for knobs, and the drawing
// of one rotated frame. Main thread; the pictures belong to the caller.

/** Draws source rotated by radians about its centre (bilinear, same size, no enlargement)
    with its top-left corner at (x, y) of destination, compositing its premultiplied pixels
    source-over; pixels falling outside destination are dropped. */
void drawRotatedImage(Image& destination, const Image& source, int32_t x, int32_t y, double radians);
/** The same into a paint context: (x, y) relative to its origin, only pixels inside its
    clip change. */
void drawRotatedImage(PaintContext& context, const Image& source, int32_t x, int32_t y, double radians);

/** A cleared picture of numFrames frames of source's size stacked downwards (border 16),
    frame k rotated by startTurns + k × (endTurns − startTurns) / (numFrames − 1) turns
    (one turn is a full revolution); a single frame takes startTurns. The null image for a
    null source, fewer than one frame or a strip taller than Image::maxSide. */
Image makeRotatedFilmstrip(const Image& source, int32_t numFrames, float startTurns, float endTurns);
} // namespace d1framework
