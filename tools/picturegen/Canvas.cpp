/*
 * Implements the drawing primitives of a float canvas whose pixels are stored premultiplied. Each
 * shape method builds a bounding box and a signed-distance lambda and passes them to the header's
 * fillShape template, which turns distance into coverage and calls blend for each pixel. draw
 * composites one canvas over another, and toRgba8 un-premultiplies the pixels to bytes. The static
 * distance helpers and polar share one angle convention: degrees clockwise from 12 o'clock, with y
 * growing downward.
 */
#include "Canvas.h"

namespace picturegen
{
namespace
{
constexpr float degreesToRadians = 3.14159265358979f / 180.0f;
}

Canvas::Canvas(int width, int height)
    : width(width), height(height), pixels(size_t(width) * size_t(height) * 4, 0.0f)
{
}

void Canvas::blend(int x, int y, Colour colour, float coverage)
{
    // Pixels outside the canvas are skipped, so shapes may run past its edges.
    if (x < 0 || y < 0 || x >= width || y >= height)
        return;
    // Coverage scales the colour's alpha, and the clamp keeps keep within 0..1. For example, alpha
    // 0.8 with coverage 0.5 gives a = 0.4 and keep = 0.6.
    const float a = std::clamp(colour.alpha * coverage, 0.0f, 1.0f);
    float* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
    const float keep = 1.0f - a;
    // The incoming colour is straight, so it is multiplied by a. The stored value is already
    // premultiplied, so it is only scaled by keep.
    p[0] = colour.red * a + p[0] * keep;
    p[1] = colour.green * a + p[1] * keep;
    p[2] = colour.blue * a + p[2] * keep;
    p[3] = a + p[3] * keep;
}

void Canvas::fillDisc(float cx, float cy, float radius, Colour colour)
{
    fillShape(cx - radius, cy - radius, cx + radius, cy + radius,
        [=](float px, float py) { return discDistance(px, py, cx, cy, radius); }, colour);
}

void Canvas::strokeCircle(float cx, float cy, float radius, float strokeWidth, Colour colour)
{
    // The box reaches half a stroke beyond the radius so that the outer edge of the ring is
    // visited.
    const float reach = radius + strokeWidth / 2;
    fillShape(cx - reach, cy - reach, cx + reach, cy + reach,
        [=](float px, float py) { return std::abs(discDistance(px, py, cx, cy, radius)) - strokeWidth / 2; },
        colour);
}

void Canvas::strokeArc(float cx, float cy, float radius, float strokeWidth, float startAngle, float endAngle,
    Colour colour, float softness)
{
    const float reach = radius + strokeWidth / 2;
    // softness is passed on so that fillShape widens both the box and the edge.
    fillShape(cx - reach, cy - reach, cx + reach, cy + reach, softness,
        [=](float px, float py)
        { return arcDistance(px, py, cx, cy, radius, startAngle, endAngle) - strokeWidth / 2; },
        [colour](float, float) { return colour; });
}

void Canvas::strokeLine(float x0, float y0, float x1, float y1, float strokeWidth, Colour colour)
{
    const float half = strokeWidth / 2;
    // Every side of the box grows by half the width so the round caps are covered.
    fillShape(std::min(x0, x1) - half, std::min(y0, y1) - half, std::max(x0, x1) + half, std::max(y0, y1) + half,
        [=](float px, float py) { return segmentDistance(px, py, x0, y0, x1, y1) - half; }, colour);
}

void Canvas::fillRoundedRect(float x, float y, float w, float h, float cornerRadius, Colour colour, float softness)
{
    fillShape(x, y, x + w, y + h, softness,
        [=](float px, float py) { return roundedRectDistance(px, py, x, y, w, h, cornerRadius); },
        [colour](float, float) { return colour; });
}

void Canvas::strokeRoundedRect(float x, float y, float w, float h, float cornerRadius, float strokeWidth,
    Colour colour)
{
    const float half = strokeWidth / 2;
    // The stroke straddles the rectangle's edge, so the box grows by half the stroke on each side.
    fillShape(x - half, y - half, x + w + half, y + h + half,
        [=](float px, float py)
        { return std::abs(roundedRectDistance(px, py, x, y, w, h, cornerRadius)) - half; },
        colour);
}

void Canvas::draw(const Canvas& other, int x, int y)
{
    for (int sy = 0; sy < other.height; ++sy)
    {
        const int dy = y + sy;
        if (dy < 0 || dy >= height)
            continue;
        for (int sx = 0; sx < other.width; ++sx)
        {
            const int dx = x + sx;
            if (dx < 0 || dx >= width)
                continue;
            const float* s = &other.pixels[(size_t(sy) * size_t(other.width) + size_t(sx)) * 4];
            float* d = &pixels[(size_t(dy) * size_t(width) + size_t(dx)) * 4];
            // The source is premultiplied, so it is added as it is over the destination scaled by
            // the source's transparency.
            const float keep = 1.0f - s[3];
            for (int c = 0; c < 4; ++c)
                d[c] = s[c] + d[c] * keep;
        }
    }
}

std::vector<std::uint8_t> Canvas::toRgba8() const
{
    std::vector<std::uint8_t> bytes(pixels.size());
    const auto toByte = [](float v) { return std::uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        const float a = pixels[i + 3];
        const std::uint8_t alpha = toByte(a);
        // Testing the rounded byte rather than the float avoids dividing by a tiny alpha.
        if (alpha == 0)
        {
            // Fully transparent pixels are stored as zero so they compress and compare cleanly.
            bytes[i] = bytes[i + 1] = bytes[i + 2] = bytes[i + 3] = 0;
            continue;
        }
        for (int c = 0; c < 3; ++c)
            bytes[i + size_t(c)] = toByte(pixels[i + size_t(c)] / a);
        bytes[i + 3] = alpha;
    }
    return bytes;
}

float Canvas::discDistance(float px, float py, float cx, float cy, float radius)
{
    return std::hypot(px - cx, py - cy) - radius;
}

float Canvas::segmentDistance(float px, float py, float x0, float y0, float x1, float y1)
{
    const float dx = x1 - x0, dy = y1 - y0;
    const float lengthSquared = dx * dx + dy * dy;
    // t is the point's projection onto the segment, clamped to its ends. A zero-length segment
    // uses (x0, y0), so the result is the distance to that point.
    const float t = lengthSquared > 0.0f ? std::clamp(((px - x0) * dx + (py - y0) * dy) / lengthSquared, 0.0f, 1.0f)
                                         : 0.0f;
    return std::hypot(px - (x0 + t * dx), py - (y0 + t * dy));
}

float Canvas::arcDistance(float px, float py, float cx, float cy, float radius, float startAngle, float endAngle)
{
    // Angles run clockwise from 12 o'clock in (-180, 180]; an arc that crosses
    // 6 o'clock is tested with the point's angle moved up by a turn.
    float angle = std::atan2(px - cx, cy - py) / degreesToRadians;
    // For example, with an arc from 90 to 270, a point at -135 becomes 225 and falls inside the
    // span.
    if (angle < startAngle)
        angle += 360.0f;
    if (angle <= endAngle)
        return std::abs(std::hypot(px - cx, py - cy) - radius);
    // Outside the angular span the nearest point is one of the two end points, which produces the
    // round ends.
    float sx, sy, ex, ey;
    polar(cx, cy, radius, startAngle, sx, sy);
    polar(cx, cy, radius, endAngle, ex, ey);
    return std::min(std::hypot(px - sx, py - sy), std::hypot(px - ex, py - ey));
}

float Canvas::roundedRectDistance(float px, float py, float x, float y, float w, float h, float cornerRadius)
{
    const float hx = w / 2, hy = h / 2;
    // q is how far the point lies beyond an inner rectangle shrunk by the corner radius on each
    // side.
    const float qx = std::abs(px - (x + hx)) - (hx - cornerRadius);
    const float qy = std::abs(py - (y + hy)) - (hy - cornerRadius);
    // outside is the Euclidean distance from that inner rectangle. inside is the negative depth
    // when the point lies within it.
    const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    const float inside = std::min(std::max(qx, qy), 0.0f);
    return outside + inside - cornerRadius;
}

void Canvas::polar(float cx, float cy, float radius, float angle, float& x, float& y)
{
    // Using sin for x and minus cos for y gives angles clockwise from 12 o'clock with y down:
    // angle 90 gives (cx + radius, cy).
    x = cx + radius * std::sin(angle * degreesToRadians);
    y = cy - radius * std::cos(angle * degreesToRadians);
}
} // namespace picturegen
