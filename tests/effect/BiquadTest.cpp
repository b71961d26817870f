/*
 * Checks the Biquad filter against its design and processing functions: designBiquad fills five
 * coefficients from a type index, a frequency, a q (or bandwidth), a gain and an output gain at
 * the filter's sample rate, and processMono and processBiquadStereo run samples through the
 * recurrence those coefficients define. The design table is compared coefficient by coefficient;
 * the other tests check behaviour that exact values cannot show: scaling with the sample rate, the
 * fallback for unknown types, filter state that outlives a redesign, separate stereo states,
 * stability at extreme settings and removal of a steady offset.
 */
#include "effect/Biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace
{
struct DesignCase
{
    int type;
    // When true the trace reports q as octaves, so designBiquad reads it as a bandwidth rather
    // than a quality factor.
    bool useBandwidth;
    double frequency;
    double q;
    double gainDb;
    // Scales only the numerator. In the first row, -6 dB gives b0 = 10^(-6/20) = 0.501187. Between
    // the third and fourth rows, +6 dB multiplies each b by about 1.995 and leaves a1 and a2
    // unchanged.
    double outputGainDb;
    // Under this sign convention each output adds a1 and a2 times the previous two outputs, so a
    // stable low-pass has a positive a1 and a negative a2.
    float expected[5]; // b0, b1, b2, a1, a2 with a1 and a2 signed for a summed recurrence
};

// Expected values worked out separately from the cookbook formulas at 44100 Hz,
// each normalised by a0 and rounded to float (the output gain applied in float).
constexpr DesignCase designCases[] = {
    { 0, false, 1000, 0.7, 0, -6, { 0.501187205f, 0.0f, 0.0f, 0.0f, 0.0f } },
    { 1, false, 22000, 0.5, 0, 0, { 0.992914081f, 1.98582816f, 0.992914081f, -1.98580289f, -0.985853314f } },
    { 1, false, 1000, 0.7071, 0, 0, { 0.00460399454f, 0.00920798909f, 0.00460399454f, 1.7990948f, -0.817510784f } },
    { 1, false, 1000, 0.7071, 0, 6, { 0.00918617658f, 0.0183723532f, 0.00918617658f, 1.7990948f, -0.817510784f } },
    { 2, false, 12, 0.5, 0, 0, { 0.998292506f, -1.99658501f, 0.998292506f, 1.99658346f, -0.996586442f } },
    { 2, false, 5000, 2, 0, 0, { 0.755026281f, -1.51005256f, 0.755026281f, 1.30101931f, -0.719085813f } },
    { 3, false, 2500, 1.5, 6, 0, { 1.07567143f, -1.73194587f, 0.772265077f, 1.73194587f, -0.847936571f } },
    { 3, true, 800, 1, -9, 0, { 0.959113836f, -1.8611027f, 0.91414398f, 1.8611027f, -0.873257816f } },
    { 4, false, 200, 0.8, 6, 0, { 1.00623095f, -1.9696269f, 0.964525878f, 1.96990871f, -0.970475018f } },
    { 4, true, 200, 0.8, -12, 0, { 0.987467766f, -1.94994926f, 0.962878346f, 1.94935775f, -0.950937688f } },
    { 5, false, 6000, 0.7, -4.5, 0, { 0.691191614f, -0.502966344f, 0.181650713f, 0.969918609f, -0.339794606f } },
    { 6, false, 1500, 3, 0, 0, { 0.102424771f, 0.0f, -0.102424771f, 1.8877703f, -0.9317168f } },
    { 7, true, 1500, 2, 0, 0, { 0.138285056f, 0.0f, -0.138285056f, 1.68422186f, -0.723429859f } },
    { 8, false, 60, 10, 0, 0, { 0.999572754f, -1.99907243f, 0.999572754f, 1.99907243f, -0.999145508f } },
    { 9, false, 3000, 0.9, 0, 0, { 0.625626266f, -1.47937691f, 1.0f, 1.47937691f, -0.625626266f } },
    { 10, false, 4000, 0.7, 0, 0, { 0.226558834f, 0.226558834f, 0.0f, 0.546882331f, 0.0f } },
    { 11, false, 250, 0.7, 0, 0, { 0.982500315f, -0.982500315f, 0.0f, 0.965000629f, 0.0f } },
    { 12, false, 1000, 0.7, 0, 0, { -0.866788447f, 1.0f, 0.0f, 0.866788447f, 0.0f } },
};

// EXPECT_FLOAT_EQ allows a few units in the last place, so the table's rounding need not match the
// design's float steps exactly.
void expectCoefficients(const Biquad& filter, const float (&expected)[5])
{
    EXPECT_FLOAT_EQ(filter.getB0(), expected[0]);
    EXPECT_FLOAT_EQ(filter.getB1(), expected[1]);
    EXPECT_FLOAT_EQ(filter.getB2(), expected[2]);
    EXPECT_FLOAT_EQ(filter.getA1(), expected[3]);
    EXPECT_FLOAT_EQ(filter.getA2(), expected[4]);
}

// Poles of z^2 - a1 z - a2 inside the unit circle (the stability triangle).
bool polesInsideUnitCircle(const Biquad& f)
{
    // For z^2 + c1 z + c2 the triangle is |c2| < 1 and |c1| < 1 + c2, here with c1 = -a1 and c2 =
    // -a2. The 22000 Hz low-pass row passes narrowly: 1 - a2 = 1.9858533 against |a1| = 1.9858029.
    return std::fabs(f.getA2()) < 1.0f && std::fabs(f.getA1()) < 1.0f - f.getA2();
}
} // namespace

TEST(Biquad, StartsAt44100WithZeroCoefficients)
{
    Biquad filter;
    EXPECT_EQ(filter.getSampleRate(), 44100.0);
    expectCoefficients(filter, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f });
    // With every coefficient zero, any input gives zero output.
    EXPECT_EQ(filter.processMono(1.0f), 0.0f);
}

TEST(Biquad, DesignsEveryTypeFromTheCookbook)
{
    for (const DesignCase& c : designCases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << c.frequency << " Hz, q " << c.q
                                        << (c.useBandwidth ? " (octaves)" : "") << ", gain " << c.gainDb
                                        << " dB, output " << c.outputGainDb << " dB");
        Biquad filter;
        designBiquad(filter, c.type, c.useBandwidth, c.frequency, c.q, c.gainDb, c.outputGainDb);
        expectCoefficients(filter, c.expected);
    }
}

TEST(Biquad, AppliesTheOutputGainToTheFloatCoefficient)
{
    // Here float(b / a0) * float(G) lands one float step away from float(b / a0 * G).
    Biquad filter;
    // Expected b0 is 1.07567143 (the 6 dB peaking row) times 10^(-12/20) = 0.2511886, giving
    // 0.2701964. The exact EXPECT_EQ checks catch the one-step difference that EXPECT_FLOAT_EQ
    // would let through.
    designBiquad(filter, biquadPeaking, false, 2500.0, 1.5, 6.0, -12.0);
    EXPECT_EQ(filter.getB0(), 0.270196438f);
    EXPECT_EQ(filter.getB1(), -0.435045123f);
    EXPECT_EQ(filter.getB2(), 0.19398421f);
    EXPECT_EQ(filter.getA1(), 1.73194587f);
}

TEST(Biquad, UnknownTypeDesignsAPass)
{
    for (const int type : { -1, 13, 1000 })
    {
        SCOPED_TRACE(type);
        Biquad filter;
        // The low-pass is designed first so that an unknown type must overwrite existing
        // coefficients; the zero defaults alone could not show that.
        designBiquad(filter, biquadLowPass, false, 1000.0, 0.7, 0.0, 0.0);
        designBiquad(filter, type, false, 1000.0, 0.7, 0.0, 0.0);
        expectCoefficients(filter, { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f });
    }
}

TEST(Biquad, DesignFollowsTheSampleRate)
{
    Biquad at44100;
    designBiquad(at44100, biquadLowPass, false, 1000.0, 0.7071, 0.0, 0.0);

    Biquad at88200;
    at88200.setSampleRate(88200.0);
    EXPECT_EQ(at88200.getB0(), 0.0f); // the rate alone designs nothing
    // 2000 Hz at 88200 Hz is the same fraction of the rate as 1000 Hz at 44100 Hz, so the
    // coefficients must match bit for bit.
    designBiquad(at88200, biquadLowPass, false, 2000.0, 0.7071, 0.0, 0.0);

    EXPECT_EQ(at88200.getB0(), at44100.getB0());
    EXPECT_EQ(at88200.getA1(), at44100.getA1());
    EXPECT_EQ(at88200.getA2(), at44100.getA2());
}

TEST(Biquad, StateSurvivesRedesignAndCopyingCoefficients)
{
    Biquad filter;
    designBiquad(filter, biquadLowPass, false, 1000.0, 0.7071, 0.0, 0.0);
    Biquad reference;
    // The reference shares the coefficients but is never redesigned. Any state lost when filter is
    // redesigned would therefore show up as a difference between the two.
    reference.copyCoefficients(filter);
    EXPECT_EQ(reference.getSampleRate(), 44100.0);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(filter.processMono(1.0f), reference.processMono(1.0f));

    // A redesign to the same coefficients mid-stream keeps the ringing going.
    designBiquad(filter, biquadLowPass, false, 1000.0, 0.7071, 0.0, 0.0);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(filter.processMono(0.0f), reference.processMono(0.0f));
    // Twenty-one samples after the step, a second-order low-pass has not yet settled, so a state
    // cleared to zero would show here.
    EXPECT_NE(filter.processMono(0.0f), 0.0f);
}

TEST(Biquad, StereoChannelsKeepSeparateStatesAndMonoIsTheLeft)
{
    Biquad stereo;
    designBiquad(stereo, biquadHighPass, false, 300.0, 0.9, 0.0, 0.0);
    Biquad mono;
    mono.copyCoefficients(stereo);

    std::mt19937 noise(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (int i = 0; i < 1000; ++i)
    {
        float l = uniform(noise);
        // The right channel gets silence. It stays exactly zero only if its state is kept apart
        // from the left's.
        float r = 0.0f;
        // The mono filter has the same coefficients, so its output is what the stereo left channel
        // must match exactly.
        const float expectedLeft = mono.processMono(l);
        processBiquadStereo(stereo, l, r);
        ASSERT_EQ(l, expectedLeft) << "sample " << i;
        ASSERT_EQ(r, 0.0f) << "sample " << i;
    }
}

TEST(Biquad, ExtremeLowAndHighPassAreStable)
{
    struct StabilityCase
    {
        int type;
        double frequency;
        float dcGain;
        float nyquistGain;
    };
    // The low-pass near Nyquist is almost a pass; the 12 Hz high-pass blocks only the lowest tones.
    constexpr StabilityCase cases[] = {
        { biquadLowPass, 22000.0, 1.0f, 0.0f },
        { biquadHighPass, 12.0, 0.0f, 1.0f },
    };

    for (const StabilityCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << c.frequency << " Hz");
        Biquad filter;
        designBiquad(filter, c.type, false, c.frequency, 0.5, 0.0, 0.0);
        EXPECT_TRUE(polesInsideUnitCircle(filter));

        const float b0 = filter.getB0(), b1 = filter.getB1(), b2 = filter.getB2();
        const float a1 = filter.getA1(), a2 = filter.getA2();
        // The gains at DC (z = 1) and at Nyquist (z = -1) come from the transfer function, using
        // the summed sign convention for a1 and a2.
        EXPECT_NEAR((b0 + b1 + b2) / (1.0f - a1 - a2), c.dcGain, 1e-3f);
        EXPECT_NEAR((b0 - b1 + b2) / (1.0f + a1 - a2), c.nyquistGain, 1e-3f);

        // Ten seconds of full-scale noise stay bounded...
        std::mt19937 noise(12345);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        float peak = 0.0f;
        // 441000 samples are ten seconds at 44100 Hz, long enough for slow growth from poles near
        // the unit circle to show.
        for (int i = 0; i < 441000; ++i)
        {
            // The right channel gets the negated input, so both states are driven, although only
            // the left channel's peak is measured.
            float l = uniform(noise), r = -l;
            processBiquadStereo(filter, l, r);
            ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << "sample " << i;
            peak = std::max(peak, std::fabs(l));
        }
        EXPECT_LT(peak, 4.0f);

        // ...and once the input stops, the ringing dies away.
        float l = 0.0f, r = 0.0f;
        // One second of silence; a pole near the circle decays slowly, yet must fall below 1e-6 in
        // that time.
        for (int i = 0; i < 44100; ++i)
        {
            l = r = 0.0f;
            processBiquadStereo(filter, l, r);
        }
        EXPECT_LT(std::fabs(l), 1e-6f);
        EXPECT_LT(std::fabs(r), 1e-6f);
    }
}

TEST(Biquad, HighPassRemovesSteadyOffset)
{
    Biquad filter;
    designBiquad(filter, biquadHighPass, false, 12.0, 0.5, 0.0, 0.0);
    float out = 0.0f;
    // Two seconds of a constant 0.5 into the 12 Hz high-pass must leave less than 1e-4 of it.
    for (int i = 0; i < 2 * 44100; ++i)
        out = filter.processMono(0.5f);
    EXPECT_LT(std::fabs(out), 1e-4f);
}
