#pragma once

#include <vector>

/** A few seconds of a plucked chord, stereo, for listening to the effect
    without an input file. Deterministic: the same samples on every run. */
struct StereoBuffer
{
    double sampleRate = 44100.0;
    std::vector<float> left;
    std::vector<float> right;

    int getNumFrames() const { return static_cast<int>(left.size()); }
};

StereoBuffer makePluckedChord(double sampleRate, double seconds);
