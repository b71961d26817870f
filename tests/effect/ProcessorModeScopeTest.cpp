/*
 * Checks that ProcessorModeScope, while alive, rounds toward zero and flushes denormals, and that
 * it restores the caller's floating-point mode when it ends, nested scopes included.
 */
#include "effect/ProcessorModeScope.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(ProcessorModeScope, RoundsTowardZeroFlushesDenormalsAndRestoresTheCallersMode)
{
    // volatile makes each operation run at run time under the mode then in force.
    volatile float three = 3.0f;
    volatile float tiny = 1e-38f;
    volatile float denormal = 1e-40f;
    volatile float almostThree = 2.9f;
    const float nearest = 1.0f / three;
    float towardZero = 0.0f;
    {
        const ProcessorModeScope mode;
        towardZero = 1.0f / three;
        EXPECT_EQ(tiny * 0.001f, 0.0f) << "denormal results flush to zero";
        EXPECT_EQ(denormal * 1.0f, 0.0f) << "denormal inputs read as zero";
        EXPECT_EQ(std::lrint(almostThree), 2) << "conversions in the current mode truncate";
#if defined(__x86_64__) || defined(__i386__)
        // 0xE040 holds the MXCSR flush-to-zero, round-toward-zero and denormals-are-zero bits.
        EXPECT_EQ(_mm_getcsr() & 0xE040u, 0xE040u);
#endif
    }
    // 1/3 rounded to nearest is one step above 1/3 rounded toward zero.
    EXPECT_EQ(std::nextafter(towardZero, 1.0f), nearest);
    // Outside the scope, the same division rounds to nearest again.
    EXPECT_EQ(1.0f / three, nearest);
    EXPECT_NE(denormal * 1.0f, 0.0f);
    EXPECT_EQ(std::lrint(almostThree), 3);
}

TEST(ProcessorModeScope, NestsAndUnwindsInOrder)
{
#if defined(__x86_64__) || defined(__i386__)
    const unsigned int callers = _mm_getcsr();
    {
        const ProcessorModeScope outer;
        // This is read inside the outer scope, and the inner scope must find and leave this same
        // mode.
        const unsigned int processing = _mm_getcsr();
        {
            const ProcessorModeScope inner;
            EXPECT_EQ(_mm_getcsr(), processing);
        }
        EXPECT_EQ(_mm_getcsr(), processing);
    }
    EXPECT_EQ(_mm_getcsr(), callers);
#else
    GTEST_SKIP() << "the control word is read directly only on x86";
#endif
}
