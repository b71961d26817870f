#include "effect/RandomGenerator.h"

#include "framework/foundation/Atomic.h"
#include "framework/foundation/Time.h"

#include <cmath>

namespace
{
// Constant-initialised: the chorus generator has taken seed 0 before any code runs,
// and the seed has moved on once, whatever order the files initialise in.
RandomGenerator chorusRandomGenerator { 0u };
uint32_t globalSeed = RandomGenerator::advance(0u);

struct GlobalRandomSeeder
{
    GlobalRandomSeeder() noexcept { seedGlobalRandom(); }
};
const GlobalRandomSeeder globalRandomSeeder;
} // namespace

RandomGenerator::RandomGenerator() noexcept : state(__atomic_load_n(&globalSeed, __ATOMIC_SEQ_CST))
{
    d1framework::atomicExchange32(&globalSeed, advance(state));
}

uint32_t RandomGenerator::next() noexcept
{
    state = advance(state);
    return state;
}

double RandomGenerator::nextFloat() noexcept
{
    return static_cast<float>(static_cast<double>(next()) * (1.0 / 4294967296.0));
}

uint32_t randomSeedFromMilliseconds(double milliseconds) noexcept
{
    constexpr double twoPow64 = 18446744073709551616.0;
    const double product = milliseconds * 4294967296.0;
    if (!std::isfinite(product))
        return 0;
    double scaled = std::fmod(product, twoPow64);
    if (scaled < 0.0)
        scaled += twoPow64;
    if (scaled >= twoPow64) // a tiny negative remainder can round up to 2^64 itself
        scaled = 0.0;
    return static_cast<uint32_t>(static_cast<uint64_t>(scaled));
}

void seedGlobalRandom() noexcept
{
    d1framework::atomicExchange32(&globalSeed, randomSeedFromMilliseconds(d1framework::getMillisecondCounterHiRes()));
}

RandomGenerator& getChorusRandomGenerator() noexcept
{
    return chorusRandomGenerator;
}
