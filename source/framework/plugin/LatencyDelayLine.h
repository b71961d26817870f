#pragma once

#include <cstdint>

namespace d1framework
{
/** Delays one or two channels by a whole number of samples, to line up a signal with one that
    passed through a plug-in with latency. Each audio bus owns one. setDelay allocates (only
    when the ring must change size); the process calls neither allocate nor lock. */
class LatencyDelayLine
{
public:
    /** Larger delays are cut to this (about 95 s at 44.1 kHz): the ring, a power of two above the
        delay, then stays at 16 MiB per channel and its size cannot overflow. */
    static constexpr uint32_t maxDelay = (1u << 22) - 1;

    LatencyDelayLine() noexcept = default;
    ~LatencyDelayLine();

    LatencyDelayLine(const LatencyDelayLine&) = delete;
    LatencyDelayLine& operator=(const LatencyDelayLine&) = delete;

    /** Sets the delay in samples (cut to maxDelay) for 1 or 2 channels. The ring is the smallest
        power of two above the delay; when its size or the channel count changes it is
        reallocated, silent, and writing restarts at 0. False when memory ran out: the line is
        then empty and passes its input through undelayed. */
    [[nodiscard]] bool setDelay(uint32_t newDelay, int numChannels);

    uint32_t getDelay() const noexcept { return delay; }
    /** Samples in the ring of each channel; 0 before the first setDelay. */
    uint32_t getSize() const noexcept { return size; }

    /** Each variant writes the delayed signal into the destination, or adds it when add is true.
        Sources and destinations hold numSamples samples. Without a ring the input passes undelayed. */
    void processMono(const float* source, float* destination, int numSamples, bool add) noexcept;
    /** The input is (left + right) * 0.5 through the first ring. */
    void processStereoToMono(const float* left, const float* right, float* destination, int numSamples, bool add) noexcept;
    /** Needs a line set for 2 channels; with one ring only the left channel is delayed. */
    void processStereo(const float* left, const float* right, float* leftDestination, float* rightDestination, int numSamples,
                       bool add) noexcept;

private:
    void freeBuffers() noexcept;

    uint32_t delay = 0;
    uint32_t size = 0;
    uint32_t mask = 0;
    uint32_t writeIndex = 0;
    float* buffers[2] = { nullptr, nullptr };
};
} // namespace d1framework
