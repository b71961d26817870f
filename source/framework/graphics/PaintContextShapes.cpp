// Anti-aliased lines and round shapes of PaintContext: Wu lines, the capsule, discs, rings, arcs
// and rounded rectangles. Shapes scan only their bounding box cut to the clip, worked out in
// double precision before any conversion, so huge or non-finite sizes never reach an integer.
#include "framework/graphics/PaintContext.h"

#include "framework/foundation/FloatToInt.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace d1framework
{
namespace
{
// A full turn in radians, used to bring angles into [0, twoPi) and to wrap angle differences.
constexpr double twoPi = 6.283185307179586476925286766559;

// Returns false at the first NaN or infinity; an empty list counts as finite.
bool allFinite(std::initializer_list<double> values) noexcept
{
    for (double v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

// [first, end) = the integers from floor(low) − margin to ceil(high) + margin (end excluded),
// cut to [start, start + length). False when nothing is left.
bool scanRange(double low, double high, double margin, int32_t start, int32_t length, int32_t& first,
               int32_t& end) noexcept
{
    // Worked in double so that huge or NaN bounds are compared before any cast. Example: low 3.4,
    // high 7.6, margin 2, start 0, length 100 give from = max(1, 0) = 1 and to = min(10, 100) =
    // 10, so first = 1 and end = 10.
    const double from = std::max<double>(std::floor(low) - margin, start);
    const double to = std::min<double>(std::ceil(high) + margin, static_cast<double>(start) + length);
    // Written as a negated comparison so that a NaN bound also returns false.
    if (!(from < to))
        return false;
    first = static_cast<int32_t>(from);
    end = static_cast<int32_t>(to);
    return true;
}

uint8_t scaledAlpha(uint8_t alpha, float factor) noexcept
{
    // Only the low byte of the truncated product is kept; alpha 200 at factor 0.5 gives 100.
    return static_cast<uint8_t>(truncateToInt(alpha * factor) & 255);
}
} // namespace

void PaintContext::drawLineAntialiased(Colour colour, double x1, double y1, double x2, double y2) noexcept
{
    // Worked in buffer coordinates. Unlike the classic walk, a vertical line (x1 = x2) is drawn
    // through the y-major path, and the line is cut to the clip in both directions first, so
    // the walk never leaves the clip by more than two pixels whatever the end points.
    if (!allFinite({ x1, y1, x2, y2 }) || (x1 == x2 && y1 == y2))
        return;
    // Moves the line into buffer coordinates, where the clip and the pixels are.
    x1 += originX;
    x2 += originX;
    y1 += originY;
    y2 += originY;

    // Each end outside the clip moves along the line to two pixels beyond the clip's edge, so
    // that a moved end caps only pixels outside and those inside are the ones of the whole
    // line: a line painted in pieces by several clips shows no seam.
    const auto cut = [](double& a1, double& b1, double& a2, double& b2, double low, double high) {
        // Orders the ends along axis a, moving each b with its a, so that a1 ≤ a2 below.
        if (a2 < a1)
        {
            std::swap(a1, a2);
            std::swap(b1, b2);
        }
        if (a1 < low)
        {
            if (a2 <= low)
                return false;
            // Slides the first end to a = low by interpolating b: a1 = −10, b1 = 0, a2 = 10, b2 =
            // 20 and low = −2 give b1 = 8.
            b1 += (b2 - b1) * (low - a1) / (a2 - a1);
            a1 = low;
        }
        if (a2 > high)
        {
            if (a1 >= high)
                return false;
            // Same for the far end, interpolated from the possibly moved first end.
            b2 = b1 + (b2 - b1) * (high - a1) / (a2 - a1);
            a2 = high;
        }
        return true;
    };
    constexpr double margin = 2.0;
    // Cuts x against the widened clip columns, then y against the widened rows by passing y as the
    // a axis.
    if (!cut(x1, y1, x2, y2, clip.x - margin, static_cast<double>(clip.x) + clip.width + margin)
        || !cut(y1, x1, y2, x2, clip.y - margin, static_cast<double>(clip.y) + clip.height + margin))
        return;
    // Interpolating between huge finite ends can overflow to infinity, so the cut ends are checked
    // again.
    if (!allFinite({ x1, y1, x2, y2 }))
        return;

    // Ties (|dx| = |dy|) and vertical lines go y-major. After the swap, x is the major axis and
    // |gradient| ≤ 1.
    const bool yMajor = !(std::fabs(x2 - x1) > std::fabs(y2 - y1));
    if (yMajor)
    {
        std::swap(x1, y1);
        std::swap(x2, y2);
    }
    if (x2 < x1)
    {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // A line cut down to one point along the major axis has nothing to walk and would divide by
    // zero below.
    if (x2 == x1)
        return;
    const double gradient = (y2 - y1) / (x2 - x1);

    // Maps major and minor back to x and y. The values passed in are whole numbers, so the casts
    // lose nothing. isInsideClip drops the pixels of the two-pixel margin that the cut leaves.
    const auto plot = [this, colour, yMajor](double major, double minor, double coverage) {
        const int64_t a = static_cast<int64_t>(major);
        const int64_t b = static_cast<int64_t>(minor);
        const int64_t x = yMajor ? b : a;
        const int64_t y = yMajor ? a : b;
        if (isInsideClip(x, y))
            blendColourPixel(pixelAt(static_cast<int32_t>(x), static_cast<int32_t>(y)), colour,
                             scaledAlpha(colour.getAlpha(), static_cast<float>(coverage)), true);
    };
    // Splits weight between the two pixels that straddle minor: minor 4.3 at weight 1 gives 0.7 to
    // pixel 4 and 0.3 to pixel 5.
    const auto plotPair = [&plot](double major, double minor, double weight) {
        const double base = std::floor(minor);
        const double fraction = minor - base;
        plot(major, base, (1.0 - fraction) * weight);
        plot(major, base + 1.0, fraction * weight);
    };

    // First end cap: the column nearest x1, weighted by how much of it the line covers. x1 = 2.2
    // gives column 2 and weight 2 − 2.7 + 1 = 0.3.
    const double firstEnd = std::floor(x1 + 0.5);
    const double firstY = y1 + gradient * (firstEnd - x1);
    plotPair(firstEnd, firstY, firstEnd - (x1 + 0.5) + 1.0);

    // Last end cap: x2 = 7.6 gives column 8 and weight 8.1 − 8 = 0.1.
    const double lastEnd = std::floor(x2 + 0.5);
    const double lastY = y2 + gradient * (lastEnd - x2);
    plotPair(lastEnd, lastY, (x2 + 0.5) - lastEnd);

    // Columns strictly between the caps step the minor coordinate by gradient from firstY and get
    // full weight.
    double y = firstY;
    for (double column = firstEnd + 1.0; column < lastEnd; column += 1.0)
    {
        y += gradient;
        plotPair(column, y, 1.0);
    }
}

// Draws a capsule around a short segment that runs from (x, y1) to (x + 1, y2), with a one-pixel
// anti-aliased edge.
void PaintContext::drawVerticalCapsule(int32_t x, Colour colour, float y1, float y2, float radius) noexcept
{
    if (!allFinite({ y1, y2, radius }))
        return;
    // The column is summed in 64 bits before the float conversion.
    const float left = static_cast<float>(static_cast<int64_t>(x) + originX);
    const float low = std::min(y1, y2) + static_cast<float>(originY);
    const float high = std::max(y1, y2) + static_cast<float>(originY);
    // The box is the segment's span widened by ceil(radius), with one extra column for x + 1. It
    // is cut to the clip as inclusive last indices, in double, before the int32 casts in the
    // loops.
    const double reach = std::ceil(static_cast<double>(radius));
    const double firstColumn = std::max<double>(left - reach, clip.x);
    const double lastColumn = std::min<double>(left + reach + 1.0, static_cast<double>(clip.x) + clip.width - 1);
    const double firstRow = std::max<double>(std::trunc(low) - reach, clip.y);
    const double lastRow = std::min<double>(std::trunc(high) + reach, static_cast<double>(clip.y) + clip.height - 1);
    if (firstColumn > lastColumn || firstRow > lastRow)
        return;
    // The segment runs from the column of the smaller y to the other one.
    const float lowColumn = y1 <= y2 ? left : left + 1.0f;
    // Column change per row along the segment: y1 = 10 and y2 = 20 (origin 0) give 0.1, so row 15
    // lies at xs = left + 0.5. With no height, the large slope puts rows above low at left and
    // rows below it at left + 1.
    const float slope = low == high ? 100000.0f : (y1 <= y2 ? 1.0f : -1.0f) / (high - low);
    // d is the distance from the pixel to the nearest segment point. Alpha is full under radius −
    // 1, then falls linearly to zero at radius; radius 3 and d = 2.5 give factor 0.5.
    const float inner = radius - 1.0f;
    for (int32_t row = static_cast<int32_t>(firstRow); row <= static_cast<int32_t>(lastRow); ++row)
    {
        const float r = static_cast<float>(row);
        const float xs = std::clamp(lowColumn + (r - low) * slope, left, left + 1.0f);
        // dy is zero on rows within the segment's span, and outside it is the distance to the
        // nearer end.
        const float dy = r - std::clamp(r, low, high);
        for (int32_t column = static_cast<int32_t>(firstColumn); column <= static_cast<int32_t>(lastColumn); ++column)
        {
            const float dx = static_cast<float>(column) - xs;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d < inner)
                blendColourPixel(pixelAt(column, row), colour, colour.getAlpha(), false);
            else if (d < radius)
                blendColourPixel(pixelAt(column, row), colour, scaledAlpha(colour.getAlpha(), 1.0f - (d - inner)),
                                 false);
        }
    }
}

void PaintContext::fillCircle(Colour colour, float cx, float cy, float radius) noexcept
{
    // The negated test also rejects a NaN radius, along with radii below one pixel.
    if (!(radius >= 1.0f) || !allFinite({ cx, cy, radius }))
        return;
    const float centreX = cx + static_cast<float>(originX);
    const float centreY = cy + static_cast<float>(originY);
    int32_t firstRow, endRow, firstColumn, endColumn;
    // The rows and columns of the bounding box are widened by two pixels and cut to the clip; the
    // end indices are exclusive.
    if (!scanRange(centreY - radius, centreY + radius, 2.0, clip.y, clip.height, firstRow, endRow)
        || !scanRange(centreX - radius, centreX + radius, 2.0, clip.x, clip.width, firstColumn, endColumn))
        return;
    // Pixel centres sit on whole coordinates. Alpha is full within radius − 1 and falls linearly
    // to zero at radius.
    const float inner = radius - 1.0f;
    for (int32_t row = firstRow; row < endRow; ++row)
    {
        const float dy = static_cast<float>(row) - centreY;
        for (int32_t column = firstColumn; column < endColumn; ++column)
        {
            const float dx = static_cast<float>(column) - centreX;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d < inner)
                blendColourPixel(pixelAt(column, row), colour, colour.getAlpha(), true);
            else if (d < radius)
                blendColourPixel(pixelAt(column, row), colour, scaledAlpha(colour.getAlpha(), 1.0f - (d - inner)),
                                 true);
        }
    }
}

void PaintContext::drawRing(Colour colour, float cx, float cy, float radius, float thickness) noexcept
{
    // A full ring: limited is false, so the angle arguments are ignored.
    if (allFinite({ cx, cy, radius, thickness }))
        drawRingSection(colour, cx, cy, radius, thickness, false, 0.0, 0.0);
}

void PaintContext::drawArc(Colour colour, float cx, float cy, float radius, float thickness, float startAngle,
                           float endAngle) noexcept
{
    if (!allFinite({ cx, cy, radius, thickness, startAngle, endAngle }))
        return;
    // fmod keeps the sign of the angle, so negatives are lifted by a turn. A tiny negative can
    // round up to exactly twoPi, which is mapped to 0.
    const auto reduce = [](double angle) {
        double reduced = std::fmod(angle, twoPi);
        if (reduced < 0.0)
            reduced += twoPi;
        return reduced >= twoPi ? 0.0 : reduced;
    };
    const double start = reduce(startAngle);
    // The length wraps past a full turn: start 5.5 and end 1.0 give 1.0 + 2π − 5.5 ≈ 1.78. Equal
    // angles give length 0.
    const double end = reduce(endAngle);
    // The arc runs from start through increasing angles to end.
    drawRingSection(colour, cx, cy, radius, thickness, true, start, end >= start ? end - start : end + twoPi - start);
}

void PaintContext::drawRingSection(Colour colour, float cx, float cy, float radius, float thickness, bool limited,
                                   double start, double length) noexcept
{
    const float centreX = cx + static_cast<float>(originX);
    const float centreY = cy + static_cast<float>(originY);
    // The band's half-width around radius. Radius 10 and thickness 2 give extra 1.01: alpha is
    // full for d between 8.99 and 11.01 and fades to nothing at 7.99 and 12.01.
    const float extra = thickness - 0.99f;
    int32_t firstRow, endRow, firstColumn, endColumn;
    if (!scanRange(static_cast<double>(centreY) - radius - extra, static_cast<double>(centreY) + radius + extra, 2.0,
                   clip.y, clip.height, firstRow, endRow)
        || !scanRange(static_cast<double>(centreX) - radius - extra, static_cast<double>(centreX) + radius + extra,
                      2.0, clip.x, clip.width, firstColumn, endColumn))
        return;
    for (int32_t row = firstRow; row < endRow; ++row)
    {
        const float dy = static_cast<float>(row) - centreY;
        for (int32_t column = firstColumn; column < endColumn; ++column)
        {
            const float dx = static_cast<float>(column) - centreX;
            const float d = std::sqrt(dx * dx + dy * dy);
            const float v = std::fabs(d - radius) - extra;
            // Also skips NaN distances.
            if (!(v < 1.0f))
                continue;
            uint8_t alpha = v < 0.0f ? colour.getAlpha() : scaledAlpha(colour.getAlpha(), 1.0f - v);
            if (limited)
            {
                // The angle of the vector from the pixel to the centre: 0 for a pixel left of the
                // centre and π/2 for one above it, since rows grow downward.
                double theta = std::atan2(static_cast<double>(centreY) - row, static_cast<double>(centreX) - column);
                if (theta < 0.0)
                    theta += twoPi;
                // How far inside the arc the pixel lies beyond its nearer edge (negative outside),
                // as a doubled arc length at the pixel's distance.
                double past = theta - start;
                if (past < 0.0)
                    past += twoPi;
                // past is the forward angle from start, in [0, 2π). inside is the angle to the
                // nearer arc end: positive within the arc, negative outside, and the end reached
                // by wrapping past 2π also counts.
                const double inside = past <= length ? std::min(past, length - past)
                                                     : -std::min(past - length, twoPi - past);
                // d × inside is an arc length in pixels. The edge itself gets 0.5; coverage
                // reaches 1 a quarter pixel inside and 0 a quarter pixel outside. d = 10 and
                // inside = 0.02 give 0.9.
                const double coverage = std::min(1.0, 0.5 + 2.0 * d * inside);
                if (!(coverage > 0.0))
                    continue;
                // Alpha is scaled by the square root of coverage, so coverage 0.25 keeps half the
                // alpha.
                alpha = static_cast<uint8_t>(truncateToInt(alpha * std::sqrt(coverage)) & 255);
            }
            blendColourPixel(pixelAt(column, row), colour, alpha, true);
        }
    }
}

void PaintContext::fillRoundedRect(Rectangle<int32_t> rect, int32_t radius, Colour colour) noexcept
{
    fillRoundedRectCorners(rect, radius, radius, radius, radius, colour);
}

void PaintContext::fillRoundedRectCorners(Rectangle<int32_t> rect, int32_t topLeft, int32_t topRight,
                                          int32_t bottomLeft, int32_t bottomRight, Colour colour) noexcept
{
    // Empty or negative sizes draw nothing.
    if (rect.width < 1 || rect.height < 1)
        return;
    // A negative radius is a square corner. Every piece is worked out in 64 bits and cut to the
    // clip before it is drawn in buffer coordinates, so no sum of position, size and radius wraps.
    const int64_t r0 = std::max(topLeft, 0), r1 = std::max(topRight, 0);
    const int64_t r2 = std::max(bottomLeft, 0), r3 = std::max(bottomRight, 0);
    const int64_t x = rect.x, y = rect.y, w = rect.width, h = rect.height;
    const int64_t left = x + originX, top = y + originY;
    // The clip and origin are changed below and set back at the end; no step in between returns
    // early.
    const Rectangle<int32_t> savedClip = clip;
    const int32_t savedX = originX, savedY = originY;
    const auto fill = [&](int64_t px, int64_t py, int64_t pw, int64_t ph) {
        fillRect(toClippedArea(px, py, pw, ph), colour, true);
    };
    // Each corner is a whole circle drawn with the clip set to the corner's square cut to the
    // current clip, so only the quarter facing the corner shows. A zero radius draws nothing,
    // since fillCircle refuses radii below 1.
    const auto corner = [&](int64_t cornerX, int64_t cornerY, int64_t radius, int64_t centreX, int64_t centreY) {
        clip = toClippedArea(cornerX, cornerY, radius, radius);
        if (clip.width > 0)
            fillCircle(colour, static_cast<float>(centreX), static_cast<float>(centreY), static_cast<float>(radius));
        clip = savedClip;
    };
    // Positions are already in buffer coordinates and fillCircle adds the origin itself, so the
    // origin stays zero until it is restored.
    originX = originY = 0;
    // Each circle is centred on the pixel of its square nearest the rectangle's inside: r0 = 4 at
    // left 10, top 20 gives the square [10, 14) × [20, 24) and the centre (13, 23).
    corner(left, top, r0, left + r0 - 1, top + r0 - 1);
    corner(left + w - r1, top, r1, left + w - r1, top + r1 - 1);
    corner(left, top + h - r2, r2, left + r2 - 1, top + h - r2);
    corner(left + w - r3, top + h - r3, r3, left + w - r3, top + h - r3);

    // The left side is filled in up to two pieces, then the middle band, then the right side
    // mirrored. With h = 10, r0 = 2 and r2 = 4, relative to the top-left: x [0, 2) × y [2, 6) here
    // and x [2, 4) × y [0, 6) next. The corners fill the rest, and the middle band starts at x =
    // 4.
    fill(left, top + r0, std::min(r0, r2), h - r0 - r2);
    if (r0 < r2)
        fill(left + r0, top, r2 - r0, h - r2);
    else if (r0 > r2)
        fill(left + r2, top + r0, r0 - r2, h - r0);
    const int64_t leftWidth = std::max(r0, r2);
    const int64_t rightWidth = std::max(r1, r3);
    fill(left + leftWidth, top, w - leftWidth - rightWidth, h);
    if (r1 < r3)
        fill(left + w - r3, top, r3 - r1, h - r3);
    else if (r1 > r3)
        fill(left + w - r1, top + r1, r1 - r3, h - r1);
    fill(left + w - std::min(r1, r3), top + r1, std::min(r1, r3), h - r1 - r3);
    originX = savedX;
    originY = savedY;
}
} // namespace d1framework
