#pragma once

#include <cstdint>
#include <memory>

/** A ring buffer of floats with whole-sample and third-order Hermite reads.
    The size must be a power of two; a size of 0 (or a failed allocation) leaves
    no buffer, and then writes do nothing and reads give 0. One thread at a time. */
class DelayLine
{
public:
    explicit DelayLine(uint32_t size);

    DelayLine(const DelayLine&) = delete;
    DelayLine& operator=(const DelayLine&) = delete;

    /** Frees and reallocates the buffer, zeroed, and restarts writing at 0. Not while processing. */
    void setSize(uint32_t newSize);
    uint32_t getSize() const noexcept { return size; }

    /** Zeroes the buffer; the write position stays. */
    void clear() noexcept;

    void write(float x) noexcept;

    /** The sample written delay writes ago: read(1) is the newest. */
    float read(uint32_t delay) const noexcept;

    /** Interpolated read between whole delays: readHermite(d) at a whole d equals read(d + 1).
        A delay that is not a number or beyond 2^31 reads as 0. */
    float readHermite(float delay) const noexcept;

private:
    std::unique_ptr<float[]> buffer;
    uint32_t size = 0;
    uint32_t writeIndex = 0;
    uint32_t mask = 0;
};
