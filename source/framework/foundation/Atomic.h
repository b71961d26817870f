#pragma once

#include <cstdint>

namespace d1framework
{
/** Adds delta with a full barrier; returns the new value. */
int32_t atomicAdd32(int32_t* value, int32_t delta) noexcept;
/** Stores value; returns the previous one. */
uint32_t atomicExchange32(uint32_t* target, uint32_t value) noexcept;
uint64_t atomicExchange64(uint64_t* target, uint64_t value) noexcept;
/** Exchanges the 64-bit pattern of a double. */
double atomicExchangeDouble(double* target, double value) noexcept;
} // namespace d1framework
