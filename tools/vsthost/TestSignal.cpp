/*
 * Renders the built-in chord into one StereoBuffer by reading it in a single call into buffers
 * sized to its frame count.
 */
#include "TestSignal.h"

#include "PluckedChord.h"

StereoBuffer makePluckedChord(double sampleRate, double seconds)
{
    PluckedChord chord(sampleRate, seconds);
    StereoBuffer buffer;
    buffer.sampleRate = sampleRate;
    buffer.left.resize(static_cast<size_t>(chord.getNumFrames()));
    buffer.right.resize(buffer.left.size());
    // One call fills every frame, because the chord starts at position zero and answers as many
    // frames as are asked, up to its end.
    chord.read(buffer.left.data(), buffer.right.data(), buffer.getNumFrames());
    return buffer;
}
