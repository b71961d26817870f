#pragma once

#include "StereoSource.h"

#include <cstdint>
#include <vector>

/** A few seconds of a strummed, plucked chord, stereo, for listening to an
    effect without an input file. Made a chunk at a time, so any length takes
    the same memory; deterministic: the same samples on every run, however it
    is cut into chunks. Used on one thread. */
class PluckedChord final : public StereoSource
{
public:
    PluckedChord(double sampleRate, double seconds);

    double getSampleRate() const override { return sampleRate; }
    /** Frames in the whole signal. */
    int64_t getNumFrames() const { return numFrames; }
    int read(float* left, float* right, int maxFrames) override;

private:
    // One string by the Karplus-Strong method: a burst of noise circulating in
    // a delay line one period long, softened a little on every pass.
    struct PluckedString
    {
        std::vector<float> ring;
        size_t index = 0;
        int64_t startFrame = 0;
        float gain = 0.0f;
        bool isLeft = true;
    };

    void addString(PluckedString& string, float* out, int64_t firstFrame, int numFrames);

    double sampleRate;
    int64_t numFrames;
    int64_t position = 0;
    // In the order their samples are summed: each side adds its strings in this order.
    std::vector<PluckedString> strings;
};
