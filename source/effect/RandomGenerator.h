#pragma once

#include <cstdint>

/** A 32-bit linear congruential generator. A default-constructed generator
    starts from the process-wide seed, which it moves on atomically. The effect
    keeps one process-wide instance for the chorus voices' start phases. */
class RandomGenerator
{
public:
    /** Takes the process-wide seed as the state and advances the seed. */
    RandomGenerator() noexcept;

    /** Starts from the given state and leaves the process-wide seed alone. Constant,
        so a global instance holds its state before any static initialiser runs. */
    constexpr explicit RandomGenerator(uint32_t initialState) noexcept : state(initialState) {}

    void setSeed(uint32_t newState) noexcept { state = newState; }

    /** Advances the state and returns it. */
    uint32_t next() noexcept;

    /** Advances the state and returns it scaled to 0..1, rounded to float (it can reach 1.0). */
    double nextFloat() noexcept;

    /** The state that follows the given one. */
    static constexpr uint32_t advance(uint32_t state) noexcept { return state * 196314165u + 907633515u; }

private:
    uint32_t state;
};

/** Seeds new generators from the millisecond clock. Runs once at load; callable again. */
void seedGlobalRandom() noexcept;

/** The seed a clock reading in milliseconds gives: the low 32 bits of ms * 2^32,
    reduced modulo 2^64 so that any uptime converts without overflow. */
uint32_t randomSeedFromMilliseconds(double milliseconds) noexcept;

/** The effect's process-wide generator for the chorus start phases. Starts at state 0
    on every load; its sequence continues across all effect instances. No lock:
    draw from it only where chorus cores are constructed. */
RandomGenerator& getChorusRandomGenerator() noexcept;
