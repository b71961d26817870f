#include "PluckedChord.h"

#include <algorithm>
#include <cmath>

PluckedChord::PluckedChord(double newSampleRate, double seconds)
    : sampleRate(newSampleRate), numFrames(static_cast<int64_t>(static_cast<size_t>(newSampleRate * seconds)))
{
    // E minor 9 strummed downwards over a quarter of a second, then once more
    // halfway through; each string leans a little to one side. The noise bursts
    // are drawn in this order from one generator, so every ring is filled here.
    const double frequencies[] = { 82.41, 123.47, 164.81, 196.00, 246.94, 369.99 };
    const int numStrings = static_cast<int>(sizeof frequencies / sizeof frequencies[0]);
    uint32_t noiseState = 12345u;
    for (int strum = 0; strum < 2; ++strum)
    {
        const int64_t strumStart = strum * numFrames / 2;
        for (int i = 0; i < numStrings; ++i)
        {
            const int64_t start = strumStart + static_cast<int>(i * 0.05 * sampleRate);
            if (start >= numFrames)
                continue;
            const float pan = static_cast<float>(i) / static_cast<float>(numStrings - 1);
            for (const bool isLeft : { true, false })
            {
                PluckedString string;
                // At least one sample, however low the rate.
                const int period = std::max(1, static_cast<int>(std::lround(sampleRate / frequencies[i])));
                string.ring.resize(static_cast<size_t>(period));
                for (float& s : string.ring)
                {
                    noiseState = noiseState * 1664525u + 1013904223u;
                    s = static_cast<float>(noiseState >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
                }
                string.startFrame = start;
                string.gain = isLeft ? 0.18f * (1.0f - 0.4f * pan) : 0.18f * (0.6f + 0.4f * pan);
                string.isLeft = isLeft;
                strings.push_back(std::move(string));
            }
        }
    }
}

int PluckedChord::read(float* left, float* right, int maxFrames)
{
    const int n = static_cast<int>(std::min<int64_t>(std::max(0, maxFrames), numFrames - position));
    std::fill_n(left, n, 0.0f);
    std::fill_n(right, n, 0.0f);
    // String by string, as a whole buffer would be summed: every frame adds
    // the same products in the same order, wherever the chunks are cut.
    for (PluckedString& string : strings)
        addString(string, string.isLeft ? left : right, position, n);
    position += n;
    return n;
}

void PluckedChord::addString(PluckedString& string, float* out, int64_t firstFrame, int numOut)
{
    const float decay = 0.996f;
    std::vector<float>& ring = string.ring;
    for (int64_t frame = std::max(firstFrame, string.startFrame); frame < firstFrame + numOut; ++frame)
    {
        const size_t next = (string.index + 1) % ring.size();
        const float value = ring[string.index];
        ring[string.index] = decay * 0.5f * (value + ring[next]);
        out[frame - firstFrame] += string.gain * value;
        string.index = next;
    }
}
