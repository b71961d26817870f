/*
 * Sequentially consistent atomic operations on plain 32- and 64-bit values and on doubles, built
 * on the GCC/Clang __atomic builtins.
 */
#include "framework/foundation/Atomic.h"

#include <cstring>

namespace d1framework
{
int32_t atomicAdd32(int32_t* value, int32_t delta) noexcept
{
    // add_fetch returns the value after the addition, not the one before.
    return __atomic_add_fetch(value, delta, __ATOMIC_SEQ_CST);
}

uint32_t atomicExchange32(uint32_t* target, uint32_t value) noexcept
{
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

uint64_t atomicExchange64(uint64_t* target, uint64_t value) noexcept
{
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

double atomicExchangeDouble(double* target, double value) noexcept
{
    static_assert(sizeof(double) == sizeof(uint64_t), "double must be 64 bits");
    uint64_t newBits;
    std::memcpy(&newBits, &value, sizeof newBits);
    uint64_t oldBits;
    // The double is swapped as its raw 64-bit pattern. The memcpy copies on either side keep the
    // value's bits exact and avoid reading a double through an integer type.
    __atomic_exchange(reinterpret_cast<uint64_t*>(target), &newBits, &oldBits, __ATOMIC_SEQ_CST);
    double previous;
    std::memcpy(&previous, &oldBits, sizeof previous);
    return previous;
}
} // namespace d1framework
