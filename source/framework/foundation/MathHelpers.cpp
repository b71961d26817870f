/*
 * Small numeric helpers: mapping between indices and proportions, linear interpolation, quadratic
 * roots, line-circle intersection, locating a point from three distances, and rounding up to a
 * power of two.
 */
#include "framework/foundation/MathHelpers.h"

#include "framework/foundation/FloatToInt.h"

#include <cmath>

namespace d1framework
{
double indexToProportion(uint32_t index, uint32_t count) noexcept
{
    // The first index maps to 0 and the last to 1. For example, index 2 of count 5 gives 2 / 4 =
    // 0.5.
    return static_cast<double>(index) / static_cast<double>(count - 1);
}

int32_t proportionToIndex(int32_t count, double proportion) noexcept
{
    // This is the inverse of indexToProportion. The 0.5 turns a truncating conversion into
    // rounding: count 5 with proportion 0.6 gives 4 × 0.6 + 0.5 = 2.9, which becomes index 2.
    return truncateToInt(static_cast<double>(count - 1) * proportion + 0.5);
}

double lerp(double a, double b, double t) noexcept
{
    // This form gives a at t = 0 and b at t = 1 (for finite a and b).
    return (1.0 - t) * a + t * b;
}

int solveSecondOrder(double roots[2], double a, double b, double c) noexcept
{
    const double discriminant = b * b - 4.0 * a * c;
    if (discriminant < 0.0)
        return 0;
    const double s = std::sqrt(discriminant);
    roots[0] = (-b + s) / (2.0 * a);
    roots[1] = (-b - s) / (2.0 * a);
    // The result counts distinct roots; at a zero discriminant both entries hold the same root.
    // For example, a = 1, b = −3, c = 2 gives roots 2 and 1 and returns 2. The roots are left
    // untouched when 0 is returned.
    return discriminant == 0.0 ? 1 : 2;
}

int intersectLineCircle(double out[4], Point<double> p1, Point<double> p2, Point<double> centre, double radius) noexcept
{
    const double x1 = p1.x - centre.x, y1 = p1.y - centre.y;
    const double x2 = p2.x - centre.x, y2 = p2.y - centre.y;
    Point<double> first, second;

    if (x1 == x2)
    {
        // Vertical: the slope form below would divide by zero.
        if (x1 < -radius || x1 > radius)
            return 0;
        const double h = std::sqrt(radius * radius - x1 * x1);
        first = { x1, h };
        second = { x1, -h };
    }
    else
    {
        // The line through the two points is extended beyond them. y = mx + c is substituted into
        // x² + y² = r² in circle-centred coordinates. With radius 5 and the line from (−10, 0) to
        // (10, 0), this gives x² − 25 = 0, so the points are (5, 0) and (−5, 0).
        const double m = (y2 - y1) / (x2 - x1);
        const double c = y1 - m * x1;
        const double qa = m * m + 1.0;
        const double qb = 2.0 * m * c;
        const double qc = c * c - radius * radius;
        const double discriminant = qb * qb - 4.0 * qa * qc;
        if (discriminant < 0.0)
            return 0;
        const double s = std::sqrt(discriminant);
        const double xa = (-qb + s) / (2.0 * qa);
        const double xb = (-qb - s) / (2.0 * qa);
        first = { xa, c + m * xa };
        second = { xb, c + m * xb };
    }

    out[0] = first.x + centre.x;
    out[1] = first.y + centre.y;
    out[2] = second.x + centre.x;
    out[3] = second.y + centre.y;
    // Coinciding points (a tangent) count as one.
    return out[0] == out[2] && out[1] == out[3] ? 1 : 2;
}

Point<double> trilaterate(Point<double> p1, Point<double> p2, Point<double> p3, float r1, float r2, float r3) noexcept
{
    // Subtracting the circle equations pairwise cancels the squared unknowns, leaving two linear
    // equations in x and y that the next lines solve.
    const double b1 = static_cast<double>(r1 * r1 - r2 * r2) + (p2.x * p2.x - p1.x * p1.x) + (p2.y * p2.y - p1.y * p1.y);
    const double b2 = static_cast<double>(r2 * r2 - r3 * r3) + (p3.x * p3.x - p2.x * p2.x) + (p3.y * p3.y - p2.y * p2.y);
    const double e = 2.0 * p3.y - 2.0 * p2.y;
    const double d = 2.0 * p2.y - 2.0 * p1.y;
    const double x = (e * b1 - d * b2) / ((2.0 * p2.x - 2.0 * p3.x) * d - (2.0 * p1.x - 2.0 * p2.x) * e);
    const double y = (b1 + (2.0 * p1.x - 2.0 * p2.x) * x) / d;
    return { x, y };
}

uint32_t nextPowerOfTwo(uint32_t n) noexcept
{
    uint32_t v = n - 1;
    // The shifts copy the top set bit into every lower bit. For n = 5, v is 4 (100) and becomes 7
    // (111), so 8 is returned. An n that is already a power of two comes back unchanged.
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1;
}
} // namespace d1framework
