#include "effect/RandomGenerator.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// Taken before main() and before any test draws: the chorus generator's state at load.
const RandomGenerator chorusGeneratorAtLoad = getChorusRandomGenerator();

constexpr double firstValuesFromZero[] = { 0.21132490, 0.61497718, 0.95723331, 0.96483201 };
} // namespace

TEST(RandomGenerator, FirstValuesFromStateZero)
{
    RandomGenerator generator(0);
    for (const double expected : firstValuesFromZero)
        EXPECT_NEAR(generator.nextFloat(), expected, 1e-7);
}

TEST(RandomGenerator, ChorusGeneratorStartsAtStateZeroOnLoad)
{
    RandomGenerator copy = chorusGeneratorAtLoad;
    for (const double expected : firstValuesFromZero)
        EXPECT_NEAR(copy.nextFloat(), expected, 1e-7);
}

TEST(RandomGenerator, NextStepsTheCongruence)
{
    RandomGenerator generator(0);
    EXPECT_EQ(generator.next(), 907633515u);
    EXPECT_EQ(generator.next(), 2641306770u);
    generator.setSeed(0);
    EXPECT_EQ(generator.next(), 907633515u);
}

TEST(RandomGenerator, NextFloatCanReachOne)
{
    RandomGenerator generator(1933857988u); // steps to 0xFFFFFFFF, which rounds up to 1.0f
    EXPECT_EQ(generator.nextFloat(), 1.0);
}

TEST(RandomGenerator, EachNewGeneratorMovesTheSharedSeedOn)
{
    RandomGenerator first;
    RandomGenerator second;
    // The seed the first one left behind is the state after its own first step.
    RandomGenerator expectedSecond(first.next());
    EXPECT_EQ(second.next(), expectedSecond.next());
}

TEST(RandomGenerator, SeedingFromTheClockGivesANewSequence)
{
    seedGlobalRandom();
    RandomGenerator a;
    seedGlobalRandom();
    RandomGenerator b;
    // Without the second reseed b would start where a's successor does.
    RandomGenerator successorOfA(a.next());
    EXPECT_NE(b.next(), successorOfA.next());
}

TEST(RandomGenerator, SeedIsTheFractionOfTheMillisecondsForAnyUptime)
{
    struct SeedCase
    {
        double milliseconds;
        uint32_t seed;
    };
    constexpr double inf = std::numeric_limits<double>::infinity();
    const SeedCase cases[] = {
        { 0.0, 0u },
        { 1.5, 0x80000000u },
        { 1000.0 + 1.0 / 4294967296.0, 1u },
        { 2147483648.25, 0x40000000u }, // ~25 days: ms * 2^32 passes 2^63
        { 5e9 + 0.75, 0xC0000000u }, // ~58 days: ms * 2^32 passes 2^64
        { 1e15 + 0.5, 0x80000000u }, // ~31700 years
        { -0.25, 0xC0000000u },
        { inf, 0u },
        { std::numeric_limits<double>::quiet_NaN(), 0u },
        { 1e300, 0u },
    };
    for (const SeedCase& c : cases)
    {
        SCOPED_TRACE(c.milliseconds);
        EXPECT_EQ(randomSeedFromMilliseconds(c.milliseconds), c.seed);
    }
}
