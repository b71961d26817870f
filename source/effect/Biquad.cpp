/*
 * Turns a filter type, frequency, q and gains into the five float coefficients of a Biquad's
 * recurrence, and checks or copies a filter's numbers. designBiquad works in double: it derives
 * the angle per sample, alpha and the amplitude, and builds unnormalised b and a terms for the
 * chosen type. It then divides them by a0 and stores them with the feedback terms negated, so the
 * header's process() only adds products.
 */
#include "effect/Biquad.h"

#include "effect/FiniteSamples.h"

#include <cmath>

bool Biquad::hasNonFiniteState() const noexcept
{
    // A NaN or an infinity makes the sum one too (a sum that overflows also shows, and is
    // then looked at value by value).
    const float sum = ((left.y1 + left.y2) + (left.x1 + left.x2)) + ((right.y1 + right.y2) + (right.x1 + right.x2));
    // A finite sum minus itself is 0, but NaN or infinity gives NaN. Two finite states of 3e38
    // overflow the sum to infinity, so that case falls through to the value-by-value check, which
    // then finds nothing.
    if (sum - sum == 0.0f)
        return false;
    const float states[] = { left.y1, left.y2, left.x1, left.x2, right.y1, right.y2, right.x1, right.x2 };
    return finitesamples::anyNonFinite(states, 8);
}

void Biquad::copyCoefficients(const Biquad& other) noexcept
{
    b0 = other.b0;
    b1 = other.b1;
    b2 = other.b2;
    a1 = other.a1;
    a2 = other.a2;
}

void designBiquad(Biquad& filter, int type, bool useBandwidth, double frequency, double q, double gainDb,
                  double outputGainDb) noexcept
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double halfLn2 = 0.34657359027997264;

    // Angle per sample in radians: 1000 Hz at 44100 Hz gives about 0.1425.
    const double w0 = 2.0 * pi * frequency / filter.sampleRate;
    const double sinW0 = std::sin(w0);
    const double cosW0 = std::cos(w0);
    // With q = 0.7071 at that angle, alpha = 0.1420 / 1.4142, about 0.100; in bandwidth mode q
    // counts octaves, scaled by ln 2 / 2.
    const double alpha = useBandwidth ? sinW0 * std::sinh(halfLn2 * q * w0 / sinW0) : sinW0 / (2.0 * q);
    // amplitude is the square root of the linear gain (+6 dB gives about 1.41), used by the
    // peaking and shelf designs; outputGain is the full linear gain (-6 dB gives about 0.50).
    const double amplitude = std::pow(10.0, gainDb / 40.0);
    const double outputGain = std::pow(10.0, outputGainDb / 20.0);

    // b0 = a0 = 1 with the rest 0 gives y = x, the design the default case keeps.
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;

    switch (type)
    {
        case biquadLowPass:
            b0 = (1.0 - cosW0) / 2.0;
            b1 = 1.0 - cosW0;
            b2 = (1.0 - cosW0) / 2.0;
            a0 = 1.0 + alpha;
            a1 = -2.0 * cosW0;
            a2 = 1.0 - alpha;
            break;
        case biquadHighPass:
            b0 = (1.0 + cosW0) / 2.0;
            b1 = -(1.0 + cosW0);
            b2 = (1.0 + cosW0) / 2.0;
            a0 = 1.0 + alpha;
            a1 = -2.0 * cosW0;
            a2 = 1.0 - alpha;
            break;
        case biquadPeaking:
            b0 = 1.0 + alpha * amplitude;
            b1 = -2.0 * cosW0;
            b2 = 1.0 - alpha * amplitude;
            a0 = 1.0 + alpha / amplitude;
            a1 = -2.0 * cosW0;
            a2 = 1.0 - alpha / amplitude;
            break;
        case biquadLowShelf:
        case biquadHighShelf:
        {
            const double A = amplitude;
            // The shelves build their own slope term from q and never read alpha, so useBandwidth
            // has no effect on them.
            const double s = std::sqrt(A) / q * sinW0;
            if (type == biquadLowShelf)
            {
                b0 = A * ((A + 1.0) - (A - 1.0) * cosW0 + s);
                b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cosW0);
                b2 = A * ((A + 1.0) - (A - 1.0) * cosW0 - s);
                a0 = (A + 1.0) + (A - 1.0) * cosW0 + s;
                a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cosW0);
                a2 = (A + 1.0) + (A - 1.0) * cosW0 - s;
            }
            else
            {
                b0 = A * ((A + 1.0) + (A - 1.0) * cosW0 + s);
                b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cosW0);
                b2 = A * ((A + 1.0) + (A - 1.0) * cosW0 - s);
                a0 = (A + 1.0) - (A - 1.0) * cosW0 + s;
                a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cosW0);
                a2 = (A + 1.0) - (A - 1.0) * cosW0 - s;
            }
            break;
        }
        case biquadBandPassPeakGainQ:
            b0 = sinW0 / 2.0;
            b1 = 0.0;
            b2 = -sinW0 / 2.0;
            a0 = 1.0 + alpha;
            a1 = -2.0 * cosW0;
            a2 = 1.0 - alpha;
            break;
        case biquadBandPassZeroDbPeak:
            b0 = alpha;
            b1 = 0.0;
            b2 = -alpha;
            a0 = 1.0 + alpha;
            a1 = -2.0 * cosW0;
            a2 = 1.0 - alpha;
            break;
        case biquadNotch:
            b0 = 1.0;
            b1 = -2.0 * cosW0;
            b2 = 1.0;
            a0 = 1.0 + alpha;
            a1 = -2.0 * cosW0;
            a2 = 1.0 - alpha;
            break;
        case biquadAllPass:
            b0 = 1.0 - alpha;
            b1 = -2.0 * cosW0;
            b2 = 1.0 + alpha;
            a0 = 1.0 + alpha;
            a1 = -2.0 * cosW0;
            a2 = 1.0 - alpha;
            break;
        case biquadFirstOrderLowPass:
        case biquadFirstOrderHighPass:
        {
            // A quarter of the sample rate gives t = 1, so the low-pass becomes b0 = b1 = 1, a0 =
            // 2, a1 = 0, stored as y = 0.5 x + 0.5 x1. b2 and a2 are zero, so the older state
            // terms add nothing.
            const double t = std::tan(pi * frequency / filter.sampleRate);
            b0 = type == biquadFirstOrderLowPass ? t : 1.0;
            b1 = type == biquadFirstOrderLowPass ? t : -1.0;
            b2 = 0.0;
            a0 = t + 1.0;
            a1 = t - 1.0;
            a2 = 0.0;
            break;
        }
        case biquadFirstOrderAllPass:
        {
            const double t = std::tan(pi * frequency / filter.sampleRate);
            // With t = 1, k = 0 and the filter is a one-sample delay, y = x1; a0 is 1, so
            // normalising leaves k as it is.
            const double k = (t - 1.0) / (t + 1.0);
            b0 = k;
            b1 = 1.0;
            b2 = 0.0;
            a0 = 1.0;
            a1 = k;
            a2 = 0.0;
            break;
        }
        default: // biquadPass, and any unknown type
            break;
    }

    // The output gain multiplies the already-rounded coefficient in float.
    const float gain = static_cast<float>(outputGain);
    filter.b0 = static_cast<float>(b0 / a0) * gain;
    filter.b1 = static_cast<float>(b1 / a0) * gain;
    filter.b2 = static_cast<float>(b2 / a0) * gain;
    // The feedback terms are negated so process() can add them, and they are not scaled by the
    // output gain, so the gain changes the level but not the poles.
    filter.a1 = -static_cast<float>(a1 / a0);
    filter.a2 = -static_cast<float>(a2 / a0);
}
