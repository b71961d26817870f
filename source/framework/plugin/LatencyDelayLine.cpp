/*
 * Delays audio by a whole number of samples through one or two power-of-two ring buffers that
 * share a single write index. setDelay sizes the rings and must run before processing. Each
 * process call writes an input sample at the write index and reads the one delay slots behind it.
 * A null first ring means the input passes through.
 */
#include "framework/plugin/LatencyDelayLine.h"

#include "framework/foundation/MathHelpers.h"

#include <algorithm>
#include <cstdlib>

namespace d1framework
{
LatencyDelayLine::~LatencyDelayLine()
{
    freeBuffers();
}

void LatencyDelayLine::freeBuffers() noexcept
{
    for (float*& buffer : buffers)
    {
        std::free(buffer);
        buffer = nullptr;
    }
    size = mask = writeIndex = 0;
}

bool LatencyDelayLine::setDelay(uint32_t newDelay, int numChannels)
{
    newDelay = std::min(newDelay, maxDelay);
    const bool wantsTwoChannels = numChannels == 2;
    const bool hasTwoChannels = buffers[1] != nullptr;
    // With no ring yet and an unchanged delay, nothing is allocated, so a delay of 0 set on a
    // fresh line stays pass-through and uses no memory.
    if (newDelay == delay && (size == 0 || hasTwoChannels == wantsTwoChannels))
        return true;

    delay = newDelay;
    // The write comes before the read at the same index, so a delay of d needs d + 1 slots. For
    // example, a delay of 100 needs 101 slots and gets a 128-sample ring.
    const uint32_t newSize = nextPowerOfTwo(newDelay + 1);
    // With the same ring size and channel count, the buffers and write index stay and only the
    // read distance changes.
    if (newSize == size && hasTwoChannels == wantsTwoChannels)
        return true;

    freeBuffers();
    buffers[0] = static_cast<float*>(std::calloc(newSize, sizeof(float)));
    if (wantsTwoChannels)
        buffers[1] = static_cast<float*>(std::calloc(newSize, sizeof(float)));
    if (buffers[0] == nullptr || (wantsTwoChannels && buffers[1] == nullptr))
    {
        freeBuffers();
        delay = 0;
        return false;
    }
    size = newSize;
    mask = newSize - 1;
    return true;
}

void LatencyDelayLine::processMono(const float* source, float* destination, int numSamples, bool add) noexcept
{
    float* const ring = buffers[0];
    for (int i = 0; i < numSamples; ++i)
    {
        float delayed = source[i];
        if (ring != nullptr)
        {
            ring[writeIndex] = source[i];
            // Unsigned wraparound plus the mask keeps the read in range: with mask 7, writeIndex 2
            // and delay 5 it reads slot 5. With delay 0 it reads the sample just written.
            delayed = ring[(writeIndex - delay) & mask];
            writeIndex = (writeIndex + 1) & mask;
        }
        destination[i] = add ? destination[i] + delayed : delayed;
    }
}

void LatencyDelayLine::processStereoToMono(const float* left, const float* right, float* destination, int numSamples,
                                           bool add) noexcept
{
    float* const ring = buffers[0];
    for (int i = 0; i < numSamples; ++i)
    {
        float delayed = (left[i] + right[i]) * 0.5f;
        if (ring != nullptr)
        {
            ring[writeIndex] = delayed;
            delayed = ring[(writeIndex - delay) & mask];
            writeIndex = (writeIndex + 1) & mask;
        }
        destination[i] = add ? destination[i] + delayed : delayed;
    }
}

void LatencyDelayLine::processStereo(const float* left, const float* right, float* leftDestination, float* rightDestination,
                                     int numSamples, bool add) noexcept
{
    float* const leftRing = buffers[0];
    float* const rightRing = buffers[1];
    for (int i = 0; i < numSamples; ++i)
    {
        float delayedLeft = left[i];
        float delayedRight = right[i];
        if (leftRing != nullptr)
        {
            // The read index is taken before the writes. Both rings share it and the write index,
            // so the two channels stay aligned sample for sample.
            const uint32_t readIndex = (writeIndex - delay) & mask;
            leftRing[writeIndex] = left[i];
            delayedLeft = leftRing[readIndex];
            if (rightRing != nullptr)
            {
                rightRing[writeIndex] = right[i];
                delayedRight = rightRing[readIndex];
            }
            writeIndex = (writeIndex + 1) & mask;
        }
        leftDestination[i] = add ? leftDestination[i] + delayedLeft : delayedLeft;
        rightDestination[i] = add ? rightDestination[i] + delayedRight : delayedRight;
    }
}
} // namespace d1framework
