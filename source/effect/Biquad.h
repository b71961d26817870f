#pragma once

#include <cstdint>

/** A second-order (or first-order) IIR filter for one stereo pair, with a
    mono path on the left state. Designed by designBiquad(); used by one thread
    at a time (the engine's mutex covers it). Redesigning keeps the state. */
class Biquad
{
public:
    /** 44100 Hz, every coefficient and both channel states zero. */
    Biquad() noexcept = default;

    /** Stores the rate only; design again afterwards. */
    void setSampleRate(double newSampleRate) noexcept { sampleRate = newSampleRate; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** Copies the five coefficients, not the sample rate or the state. */
    void copyCoefficients(const Biquad& other) noexcept;

    /** Filters one sample through the left channel's state. */
    float processMono(float x) noexcept { return left.process(x, *this); }

    /** Whether either channel's state holds a NaN or an infinity. */
    bool hasNonFiniteState() const noexcept;
    /** Zeroes both channels' state; the coefficients stay. */
    void clearState() noexcept { left = right = ChannelState(); }

    float getB0() const noexcept { return b0; }
    float getB1() const noexcept { return b1; }
    float getB2() const noexcept { return b2; }
    /** The feedback coefficients carry the sign that makes the recurrence a sum. */
    float getA1() const noexcept { return a1; }
    float getA2() const noexcept { return a2; }

private:
    struct ChannelState
    {
        float y1 = 0.0f, y2 = 0.0f, x1 = 0.0f, x2 = 0.0f;

        float process(float x, const Biquad& f) noexcept
        {
            // The order of the additions is part of the sound: keep it.
            const float y = ((f.b1 * x1 + f.b0 * x) + f.b2 * x2) + f.a1 * y1 + f.a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };

    friend void designBiquad(Biquad&, int, bool, double, double, double, double) noexcept;
    friend void processBiquadStereo(Biquad&, float&, float&) noexcept;
    friend class VoiceMix; // runs both channels in the lanes of one vector

    double sampleRate = 44100.0;
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    ChannelState left;
    ChannelState right;
};

/** Filter types of designBiquad(). */
enum BiquadType : int
{
    biquadPass = 0,
    biquadLowPass = 1,
    biquadHighPass = 2,
    biquadPeaking = 3,
    biquadLowShelf = 4,
    biquadHighShelf = 5,
    biquadBandPassPeakGainQ = 6,
    biquadBandPassZeroDbPeak = 7,
    biquadNotch = 8,
    biquadAllPass = 9,
    biquadFirstOrderLowPass = 10,
    biquadFirstOrderHighPass = 11,
    biquadFirstOrderAllPass = 12,
};

/** Designs the filter's coefficients for its current sample rate. frequency in Hz;
    q is a quality factor, or a bandwidth in octaves when useBandwidth is set (the
    shelves always read it as q); gains in dB. A type outside 0..12 designs a pass.
    The filter state is not touched. */
void designBiquad(Biquad& filter, int type, bool useBandwidth, double frequency, double q, double gainDb,
                  double outputGainDb) noexcept;

/** Filters one stereo sample pair in place, each channel with its own state. */
inline void processBiquadStereo(Biquad& filter, float& l, float& r) noexcept
{
    l = filter.left.process(l, filter);
    r = filter.right.process(r, filter);
}
