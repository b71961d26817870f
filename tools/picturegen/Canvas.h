#pragma once

#include "Colour.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace picturegen
{
/** A picture being drawn: premultiplied float RGBA, cleared to transparent.
    Shapes are anti-aliased from their signed distance (negative inside, in
    pixels): a pixel is covered by 0.5 - distance at its centre, limited to
    0..1, which matches a one-pixel box filter along straight edges.
    Owned by the code drawing one picture; single-threaded. */
class Canvas
{
public:
    Canvas(int width, int height);

    int getWidth() const { return width; }
    int getHeight() const { return height; }

    /** Composites colour over the pixel with the given coverage (0..1). */
    void blend(int x, int y, Colour colour, float coverage);

    /** Shades every pixel of the picture: shader(x, y) gives the colour at the
        pixel centre, painted over what is there. */
    template <typename Shader>
    void paintAll(Shader shader)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                blend(x, y, shader(x + 0.5f, y + 0.5f), 1.0f);
    }

    /** The general shape: distance(x, y) is the signed distance at a pixel
        centre, shader(x, y) its colour; only pixels inside the box
        [left, right) x [top, bottom) are visited. softness widens the edge
        (1 is a crisp edge, larger values blur it: soft shadows and glows). */
    template <typename Distance, typename Shader>
    void fillShape(float left, float top, float right, float bottom, float softness, Distance distance,
        Shader shader)
    {
        const int x0 = std::max(0, int(std::floor(left - softness)));
        const int y0 = std::max(0, int(std::floor(top - softness)));
        const int x1 = std::min(width, int(std::ceil(right + softness)));
        const int y1 = std::min(height, int(std::ceil(bottom + softness)));
        for (int y = y0; y < y1; ++y)
        {
            for (int x = x0; x < x1; ++x)
            {
                const float px = x + 0.5f, py = y + 0.5f;
                const float coverage = std::clamp(0.5f - distance(px, py) / softness, 0.0f, 1.0f);
                if (coverage > 0.0f)
                    blend(x, y, shader(px, py), softness > 1.0f ? smooth(coverage) : coverage);
            }
        }
    }

    template <typename Distance>
    void fillShape(float left, float top, float right, float bottom, Distance distance, Colour colour)
    {
        fillShape(left, top, right, bottom, 1.0f, distance, [colour](float, float) { return colour; });
    }

    void fillDisc(float cx, float cy, float radius, Colour colour);
    /** A circle's outline of the given stroke width. */
    void strokeCircle(float cx, float cy, float radius, float strokeWidth, Colour colour);
    /** An arc from startAngle to endAngle (degrees clockwise from 12 o'clock,
        start below end, spanning less than 360), round ends. */
    void strokeArc(float cx, float cy, float radius, float strokeWidth, float startAngle, float endAngle,
        Colour colour, float softness = 1.0f);
    /** A straight stroke with round ends. */
    void strokeLine(float x0, float y0, float x1, float y1, float strokeWidth, Colour colour);
    void fillRoundedRect(float x, float y, float w, float h, float cornerRadius, Colour colour,
        float softness = 1.0f);
    void strokeRoundedRect(float x, float y, float w, float h, float cornerRadius, float strokeWidth,
        Colour colour);

    /** Draws another canvas over this one with its top-left corner at (x, y). */
    void draw(const Canvas& other, int x, int y);

    /** 8-bit straight RGBA rows, top first, rounded to nearest. */
    std::vector<std::uint8_t> toRgba8() const;

    // Signed distances, shared by the shapes and by pictures that combine them.
    static float discDistance(float px, float py, float cx, float cy, float radius);
    static float segmentDistance(float px, float py, float x0, float y0, float x1, float y1);
    static float arcDistance(float px, float py, float cx, float cy, float radius, float startAngle,
        float endAngle);
    static float roundedRectDistance(float px, float py, float x, float y, float w, float h, float cornerRadius);

    /** The point at angle degrees (clockwise from 12 o'clock) and radius. */
    static void polar(float cx, float cy, float radius, float angle, float& x, float& y);

private:
    static float smooth(float t) { return t * t * (3.0f - 2.0f * t); }

    int width;
    int height;
    std::vector<float> pixels; // premultiplied RGBA
};
} // namespace picturegen
