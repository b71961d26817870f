#pragma once

#include <vector>

/** A stereo signal held whole in memory, for tests that compare renderings. */
struct StereoBuffer
{
    double sampleRate = 44100.0;
    std::vector<float> left;
    std::vector<float> right;

    int getNumFrames() const { return static_cast<int>(left.size()); }
};

/** The built-in plucked chord (see PluckedChord) in one buffer. */
StereoBuffer makePluckedChord(double sampleRate, double seconds);
