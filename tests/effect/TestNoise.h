#pragma once

#include <cstdint>

/** Deterministic test input: a uniform noise in -1..1 from a fixed seed. */
class TestNoise
{
public:
    explicit TestNoise(uint32_t seed) noexcept : state(seed) {}

    float next() noexcept
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<int32_t>(state)) * (1.0f / 2147483648.0f);
    }

private:
    uint32_t state;
};
