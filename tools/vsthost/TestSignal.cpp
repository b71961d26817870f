#include "TestSignal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
// A plucked string by the Karplus-Strong method: a burst of noise circulating
// in a delay line one period long, softened a little on every pass.
void addPluckedString(std::vector<float>& out, double sampleRate, double frequencyHz, int startFrame,
                      float gain, uint32_t& noiseState)
{
    // At least one sample, however low the rate.
    const int period = std::max(1, static_cast<int>(std::lround(sampleRate / frequencyHz)));
    std::vector<float> ring(static_cast<size_t>(period));
    for (float& s : ring)
    {
        noiseState = noiseState * 1664525u + 1013904223u;
        s = static_cast<float>(noiseState >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
    }

    const float decay = 0.996f;
    size_t index = 0;
    for (size_t frame = static_cast<size_t>(startFrame); frame < out.size(); ++frame)
    {
        const size_t next = (index + 1) % ring.size();
        const float value = ring[index];
        ring[index] = decay * 0.5f * (value + ring[next]);
        out[frame] += gain * value;
        index = next;
    }
}
} // namespace

StereoBuffer makePluckedChord(double sampleRate, double seconds)
{
    StereoBuffer buffer;
    buffer.sampleRate = sampleRate;
    const size_t numFrames = static_cast<size_t>(sampleRate * seconds);
    buffer.left.assign(numFrames, 0.0f);
    buffer.right.assign(numFrames, 0.0f);

    // E minor 9 strummed downwards over a quarter of a second, then once more
    // halfway through; each string leans a little to one side.
    const double frequencies[] = { 82.41, 123.47, 164.81, 196.00, 246.94, 369.99 };
    const int numStrings = static_cast<int>(sizeof frequencies / sizeof frequencies[0]);
    uint32_t noiseState = 12345u;
    for (int strum = 0; strum < 2; ++strum)
    {
        const int strumStart = static_cast<int>(strum * numFrames / 2);
        for (int i = 0; i < numStrings; ++i)
        {
            const int start = strumStart + static_cast<int>(i * 0.05 * sampleRate);
            if (start >= static_cast<int>(numFrames))
                continue;
            const float pan = static_cast<float>(i) / static_cast<float>(numStrings - 1);
            addPluckedString(buffer.left, sampleRate, frequencies[i], start, 0.18f * (1.0f - 0.4f * pan), noiseState);
            addPluckedString(buffer.right, sampleRate, frequencies[i], start, 0.18f * (0.6f + 0.4f * pan), noiseState);
        }
    }
    return buffer;
}
