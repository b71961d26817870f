#pragma once

#include <string>

/** Where the command-line host takes its stereo input from, a block at a time:
    an audio file or the built-in test signal. Used on the host's one thread. */
class StereoSource
{
public:
    virtual ~StereoSource() = default;

    virtual double getSampleRate() const = 0;
    /** Fills up to maxFrames frames of each side and answers how many: fewer
        only at the end, 0 once it has ended, -1 on a read error (see getError). */
    virtual int read(float* left, float* right, int maxFrames) = 0;
    /** Why the last read failed; empty if none did. */
    virtual std::string getError() const { return {}; }
};
