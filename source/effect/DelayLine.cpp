/*
 * Keeps a power-of-two ring of floats: write stores at writeIndex and then advances it, and reads
 * count back from writeIndex through the mask. An empty buffer, or one whose allocation failed,
 * turns both into no-ops.
 */
#include "effect/DelayLine.h"

#include <new>

DelayLine::DelayLine(uint32_t initialSize)
{
    setSize(initialSize);
}

void DelayLine::setSize(uint32_t newSize)
{
    buffer.reset();
    size = 0;
    mask = 0;
    writeIndex = 0;

    if (newSize == 0)
        return;
    // The buffer is value-initialized to zeros; if allocation fails, size stays 0.
    buffer.reset(new (std::nothrow) float[newSize]());
    if (buffer == nullptr)
        return;
    size = newSize;
    mask = newSize - 1;
}

void DelayLine::clear() noexcept
{
    for (uint32_t i = 0; i < size; ++i)
        buffer[i] = 0.0f;
}

void DelayLine::write(float x) noexcept
{
    if (size == 0)
        return;
    buffer[writeIndex] = x;
    writeIndex = (writeIndex + 1) & mask;
}

float DelayLine::read(uint32_t delay) const noexcept
{
    if (size == 0)
        return 0.0f;
    // read(0) wraps to the slot written size writes ago, which is the next one to be overwritten.
    return buffer[(writeIndex - delay) & mask];
}

float DelayLine::readHermite(float delay) const noexcept
{
    if (size == 0)
        return 0.0f;
    // The float-to-integer conversion truncates toward zero whatever the rounding mode;
    // it is only defined inside the int32 range.
    if (!(delay > -2147483648.0f && delay < 2147483648.0f))
        delay = 0.0f;
    // The conversion truncates: delay 2.5 gives i = 2 and f = 0.5, interpolating between read(3)
    // and read(4).
    const uint32_t i = static_cast<uint32_t>(static_cast<int32_t>(delay));
    const float f = delay - static_cast<float>(static_cast<int32_t>(delay));

    const float s0 = buffer[(writeIndex - i) & mask];
    const float s1 = buffer[(writeIndex - i - 1) & mask];
    const float s2 = buffer[(writeIndex - i - 2) & mask];
    const float s3 = buffer[(writeIndex - i - 3) & mask];

    const float c = (s2 - s0) * 0.5f;
    const float v = s1 - s2;
    const float a = (s3 - s1) * 0.5f + (v + (v + c));
    return ((a * f - (v + c + a)) * f + c) * f + s1;
}
