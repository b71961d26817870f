#pragma once

#include "framework/foundation/Point.h"

#include <cstdint>

namespace d1framework
{
/** index / (count - 1) in double: where frame index sits among count frames, 0..1.
    count 1 divides by zero (0/0 gives NaN, a larger index infinity); no caller asks for it. */
double indexToProportion(uint32_t index, uint32_t count) noexcept;

/** The nearest of count frames (0..count - 1) to a proportion 0..1:
    trunc((count - 1) * proportion + 0.5). A proportion outside 0..1 gives an index outside the range. */
int32_t proportionToIndex(int32_t count, double proportion) noexcept;

/** (1 - t) * a + t * b. */
double lerp(double a, double b, double t) noexcept;

/** Real roots of a x^2 + b x + c = 0: roots[0] = (-b + sqrt(d)) / 2a, roots[1] = (-b - sqrt(d)) / 2a.
    Answers 0 (nothing written) when the discriminant is negative, 1 when it is 0 (both roots equal), else 2.
    a = 0 is not treated as a linear equation: the roots are then infinities or NaN; no caller passes it. */
int solveSecondOrder(double roots[2], double a, double b, double c) noexcept;

/** Intersections of the infinite line through p1 and p2 with a circle; out receives x1, y1, x2, y2.
    Answers 0 (out untouched) when they miss, 1 when the line touches (both points equal), else 2. */
int intersectLineCircle(double out[4], Point<double> p1, Point<double> p2, Point<double> centre, double radius) noexcept;

/** The point at distances r1, r2, r3 from p1, p2, p3.
    Collinear centres, or p1 and p2 at equal y, are not tested for: the divisions then give
    infinities or NaN; no caller passes them. */
Point<double> trilaterate(Point<double> p1, Point<double> p2, Point<double> p3, float r1, float r2, float r3) noexcept;

/** Smallest power of two >= n. 0 gives 0, and so does any n above 2^31 (no such power fits in 32 bits). */
uint32_t nextPowerOfTwo(uint32_t n) noexcept;
} // namespace d1framework
