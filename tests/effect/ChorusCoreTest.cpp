#include "effect/ChorusCore.h"

#include "effect/ChorusCoreScalar.h"
#include "effect/ProcessorModeScope.h"
#include "effect/RandomGenerator.h"

#include "effect/TestKernels.h"
#include "effect/TestNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr float sizeDefault = 0.4f;

/** A core with the engine's default parameter values applied. */
std::unique_ptr<ChorusCore> makeCore(int mode, double sampleRate = 44100.0)
{
    auto core = std::make_unique<ChorusCore>();
    core->init(mode);
    core->setSampleRate(sampleRate);
    const float defaults[11] = { sizeDefault, 0.5f, 0.4f, 0.4f, 0.3f, 0.3f, 0.0f, 1.0f, 0.0f, 0.5f, 0.1f };
    for (int index = 0; index < 11; ++index)
        core->setParameter(index, defaults[index]);
    return core;
}

bool sameBits(const float* a, const float* b, int count)
{
    return std::memcmp(a, b, sizeof(float) * static_cast<size_t>(count)) == 0;
}

/** Outputs, phases, write position and every sample of every line. */
bool sameState(const ChorusCore& a, const ChorusCore& b)
{
    if (!sameBits(a.getOutputsLeft(), b.getOutputsLeft(), 4) || !sameBits(a.getOutputsRight(), b.getOutputsRight(), 4)
        || !sameBits(a.getPhasesA(), b.getPhasesA(), 4) || !sameBits(a.getPhasesB(), b.getPhasesB(), 4)
        || a.getWriteIndex() != b.getWriteIndex())
        return false;
    for (int line = 0; line < ChorusCore::numLines; ++line)
        for (uint32_t position = 0; position < ChorusCore::lineLength; ++position)
        {
            const float x = a.getLineSample(line, position);
            const float y = b.getLineSample(line, position);
            if (!sameBits(&x, &y, 1))
                return false;
        }
    return true;
}

std::vector<ChorusKernel> supportedVectorKernels()
{
    return chorusKernelsToTest(false);
}

/** Runs numSamples of noise through the core with the kernel in one block, and through a
    copy of it with the twin; both must give the same samples and end in the same state. */
void expectKernelMatchesTwin(ChorusCore& core, ChorusKernel kernel, int numSamples, uint32_t noiseSeed)
{
    const auto twin = std::make_unique<ChorusCore>(core);
    TestNoise noise(noiseSeed);
    std::vector<float> inL(static_cast<size_t>(numSamples)), inR(static_cast<size_t>(numSamples));
    for (size_t i = 0; i < inL.size(); ++i)
    {
        inL[i] = noise.next();
        inR[i] = noise.next();
    }
    std::vector<float> a(inL.size() * ChorusCore::outputsPerSample), b(a.size());
    core.processBlock(inL.data(), inR.data(), a.data(), numSamples, kernel);
    ChorusCoreScalar::processBlock(*twin, inL.data(), inR.data(), b.data(), numSamples);
    EXPECT_TRUE(sameBits(a.data(), b.data(), static_cast<int>(a.size())));
    EXPECT_TRUE(sameState(core, *twin));
}
} // namespace

TEST(ChorusCore, SizeMapsToBaseDelaysInSamples)
{
    const auto core = makeCore(0);
    const float expected[4] = { 158.76f, 238.14f, 348.39f, 358.09f };
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(core->getDelays()[k], expected[k], 0.01f) << "voice " << k;
}

TEST(ChorusCore, ParameterMappingsPerLane)
{
    const auto core = makeCore(4, 48000.0);
    core->setParameter(3, 0.0f);
    core->setParameter(1, 1.0f);
    core->setParameter(4, 1.0f);
    core->setParameter(10, 1.0f);
    core->setParameter(2, 1.0f);
    core->setParameter(5, 0.0f);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_FLOAT_EQ(core->getDepths()[k], 0.02f) << "Strength 0 keeps the table's 20 %";
        EXPECT_FLOAT_EQ(core->getFeedbacks()[k], 0.7f);
        EXPECT_FLOAT_EQ(core->getMotions()[k], 0.499f);
        EXPECT_FLOAT_EQ(core->getWidens()[k], 0.25f);
    }
    // Spindlewarp rows: Agility high of voice 0 is 5.03 Hz, Speed low of voice 3 is 0.41 Hz.
    EXPECT_FLOAT_EQ(core->getRatesA()[0], 5.03f / 48000.0f);
    EXPECT_FLOAT_EQ(core->getRatesB()[3], 0.41f / 48000.0f);

    // Indices the core does not own change nothing.
    const auto reference = makeCore(4, 48000.0);
    std::memcpy(reference.get(), core.get(), sizeof(ChorusCore));
    for (int index : { 6, 7, 8, 9, 11, -1 })
        core->setParameter(index, 0.77f);
    EXPECT_EQ(std::memcmp(reference.get(), core.get(), sizeof(ChorusCore)), 0);
}

// Oscillator B moves the balance: the left line takes sqrt(1 - m), the right line sqrt(m),
// each times 1.4144272, with m = S(phaseB) · Motion · 0.499 + 0.5. Motion 0 gives both
// sqrt(0.5) · 1.4144272, about 1.00015.
TEST(ChorusCore, BalanceFollowsOscillatorBAndMotion)
{
    const ProcessorModeScope mode;
    for (ChorusKernel kernel : chorusKernelsToTest(true))
        for (const float motion : { 0.0f, 1.0f })
        {
            if (!isChorusKernelSupported(kernel))
                continue;
            SCOPED_TRACE(testing::Message() << "kernel " << static_cast<int>(kernel) << ", motion " << motion);
            const auto core = makeCore(0);
            core->setSampleRate(10.0); // oscillators moving a tenth of a cycle or more per sample
            core->setParameter(2, 0.5f);
            core->setParameter(5, 0.5f);
            core->setSampleRate(44100.0);
            core->setParameter(4, motion);
            core->setParameter(1, 0.0f); // no feedback: the line holds the weighted input alone
            float phasesA[4], phasesB[4];
            std::copy_n(core->getPhasesA(), 4, phasesA);
            std::copy_n(core->getPhasesB(), 4, phasesB);
            double expectedLeft[4], expectedRight[4];
            for (int k = 0; k < 4; ++k)
            {
                const double p = core->getPhasesB()[k]; // as it stands before the sample
                const double a = std::min(2.0 * p, 1.0), b = std::max(2.0 * p, 1.0) - 1.0;
                const double m = ((a - a * a) - (b - b * b)) * 4.0 * motion * 0.499 + 0.5;
                expectedLeft[k] = motion == 0.0f ? 1.00015 : std::sqrt(1.0 - m) * 1.4144272;
                expectedRight[k] = motion == 0.0f ? 1.00015 : std::sqrt(m) * 1.4144272;
            }
            const float one = 1.0f;
            float outputs[ChorusCore::outputsPerSample];
            core->processBlock(&one, &one, outputs, 1, kernel);
            for (int k = 0; k < 4; ++k)
            {
                EXPECT_NEAR(core->getLineSample(k, 0), expectedLeft[k], 1e-5) << "voice " << k;
                EXPECT_NEAR(core->getLineSample(4 + k, 0), expectedRight[k], 1e-5) << "voice " << k;
                // The phases move on only after the sample, by their rates, wrapped to 0..1.
                const float nextA = phasesA[k] + core->getRatesA()[k];
                const float nextB = phasesB[k] + core->getRatesB()[k];
                EXPECT_EQ(core->getPhasesA()[k], nextA - std::trunc(nextA)) << "voice " << k;
                EXPECT_EQ(core->getPhasesB()[k], nextB - std::trunc(nextB)) << "voice " << k;
            }
        }
}

// An impulse comes out of each line as the interpolation kernel centred on the modulated
// delay plus one (the sample just written is delay 0, and the read lies between the taps
// one and two back). The kernel reproduces straight lines, so its centre is exact.
TEST(ChorusCore, ImpulseLeavesEachLineAfterItsModulatedDelayPlusOne)
{
    const ProcessorModeScope mode;
    for (ChorusKernel kernel : chorusKernelsToTest(true))
    {
        if (!isChorusKernelSupported(kernel))
            continue;
        for (const float widen : { 0.1f, 1.0f }) // at 1 the right lines' oscillator runs a quarter cycle ahead
        {
            SCOPED_TRACE(testing::Message() << "kernel " << static_cast<int>(kernel) << ", widen " << widen);
            const auto core = makeCore(0);
            core->setParameter(10, widen);
            core->setSampleRate(1e12); // oscillator rates of about 1e-12: the phases stand still
            core->setParameter(2, 0.5f);
            core->setParameter(5, 0.5f);
            core->setSampleRate(44100.0);
            core->setParameter(1, 0.0f); // no feedback
            core->setParameter(4, 0.0f); // equal input gains

            constexpr int numSamples = 700;
            std::vector<float> inL(numSamples), inR(numSamples);
            inL[0] = 1.0f;
            inR[0] = 1.0f;
            std::vector<float> outputs(numSamples * ChorusCore::outputsPerSample);
            const auto shape = [](double p) {
                const double a = std::min(2.0 * p, 1.0), b = std::max(2.0 * p, 1.0) - 1.0;
                return ((a - a * a) - (b - b * b)) * 4.0;
            };
            double expectedDelay[ChorusCore::outputsPerSample];
            for (int k = 0; k < 4; ++k)
            {
                const double phaseA = core->getPhasesA()[k];
                const double q = std::fmod(phaseA + core->getWidens()[k], 1.0);
                const double modulation = static_cast<double>(core->getDepths()[k]) * core->getDelays()[k];
                expectedDelay[k] = shape(phaseA) * modulation + core->getDelays()[k] + 1.0;
                expectedDelay[4 + k] = shape(q) * modulation + core->getDelays()[k] + 1.0;
            }
            core->processBlock(inL.data(), inR.data(), outputs.data(), numSamples, kernel);
            for (int line = 0; line < ChorusCore::outputsPerSample; ++line)
            {
                double sum = 0.0, moment = 0.0;
                for (int n = 0; n < numSamples; ++n)
                {
                    const double y = outputs[static_cast<size_t>(n * ChorusCore::outputsPerSample + line)];
                    sum += y;
                    moment += y * n;
                }
                EXPECT_NEAR(sum, 1.00015, 1e-4) << "line " << line;
                EXPECT_NEAR(moment / sum, expectedDelay[line], 1e-3) << "line " << line;

                // The four samples are the third-order (Catmull-Rom) Hermite weights of
                // the taps, newest first, at the fraction of the delay.
                const double delay = expectedDelay[line] - 1.0;
                const int whole = static_cast<int>(delay);
                const double f = delay - whole;
                const double weights[4] = { -0.5 * f + f * f - 0.5 * f * f * f, 1.0 - 2.5 * f * f + 1.5 * f * f * f,
                                            0.5 * f + 2.0 * f * f - 1.5 * f * f * f, -0.5 * f * f + 0.5 * f * f * f };
                for (int j = 0; j < 4; ++j)
                {
                    const double y = outputs[static_cast<size_t>((whole + j) * ChorusCore::outputsPerSample + line)];
                    EXPECT_NEAR(y, 1.00015 * weights[j], 5e-4) << "line " << line << ", tap " << j;
                }
            }
        }
    }
}

// Each line is fed back its own output of the sample before, scaled by the feedback: an
// impulse on the left comes back a second time, Wrath · 0.7 as loud, one sample later
// than twice its first delay D (the write of the next sample carries it). The right lines,
// fed by the right input and their own outputs only, stay silent.
TEST(ChorusCore, FeedbackReturnsEachLinesOwnPreviousOutput)
{
    const ProcessorModeScope mode;
    for (ChorusKernel kernel : chorusKernelsToTest(true))
    {
        if (!isChorusKernelSupported(kernel))
            continue;
        SCOPED_TRACE(static_cast<int>(kernel));
        const auto core = makeCore(0);
        core->setSampleRate(1e12); // the phases stand still
        core->setParameter(2, 0.5f);
        core->setParameter(5, 0.5f);
        core->setSampleRate(44100.0);
        core->setParameter(4, 0.0f);  // equal input gains
        core->setParameter(1, 0.75f); // feedback 0.525

        constexpr int numSamples = 1200;
        std::vector<float> inL(numSamples), inR(numSamples);
        inL[0] = 1.0f;
        std::vector<float> outputs(numSamples * ChorusCore::outputsPerSample);
        core->processBlock(inL.data(), inR.data(), outputs.data(), numSamples, kernel);

        for (int k = 0; k < 4; ++k)
        {
            const auto output = [&](int line, int n) {
                return static_cast<double>(outputs[static_cast<size_t>(n * ChorusCore::outputsPerSample + line)]);
            };
            // The first return lies near the base delay, the second near twice it.
            const float delay = core->getDelays()[k];
            double firstSum = 0.0, firstMoment = 0.0, echoSum = 0.0, echoMoment = 0.0;
            for (int n = 0; n < numSamples; ++n)
            {
                const double y = output(k, n);
                if (n < static_cast<int>(delay * 1.5f))
                {
                    firstSum += y;
                    firstMoment += y * n;
                }
                else if (n < static_cast<int>(delay * 2.5f))
                {
                    echoSum += y;
                    echoMoment += y * n;
                }
            }
            const double feedback = 0.75 * 0.7;
            const double first = firstMoment / firstSum;
            EXPECT_NEAR(firstSum, 1.00015, 1e-4) << "voice " << k;
            EXPECT_NEAR(echoSum, 1.00015 * feedback, 1e-4) << "voice " << k;
            EXPECT_NEAR(echoMoment / echoSum, 2.0 * first + 1.0, 1e-3) << "voice " << k;
            for (int n = 0; n < numSamples; ++n)
                ASSERT_EQ(output(4 + k, n), 0.0) << "right line of voice " << k << ", sample " << n;
        }
    }
}

TEST(ChorusCore, StartPhasesOfTheFirstCoreFromAFreshGenerator)
{
    getChorusRandomGenerator().setSeed(0);
    const auto core = makeCore(0);
    const float phaseA[4] = { 0.21132490f, 0.61497718f, 0.95723331f, 0.96483201f };
    const float phaseB[4] = { 0.26807904f, 0.26651040f, 0.57488757f, 0.08887725f };
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_NEAR(core->getPhasesA()[k], phaseA[k], 1e-7f) << "voice " << k;
        EXPECT_NEAR(core->getPhasesB()[k], phaseB[k], 1e-7f) << "voice " << k;
    }
}

using ChorusCoreVectorKernels = EachVectorChorusKernel;

// Every vector kernel against the lane-by-lane twin, sample for sample, over more than a
// whole turn of the lines, with the parameters moving as a ramp would move them.
TEST_P(ChorusCoreVectorKernels, MatchTheScalarTwinBitForBit)
{
    const ChorusKernel kernel = GetParam();
    const ProcessorModeScope mode;
    constexpr int numSamples = 70000;
    constexpr int blockSize = 61; // odd, so blocks end at every phase of the sum's groups of four

    for (int coreMode : { 0, 4 })
    {
        SCOPED_TRACE(testing::Message() << "mode " << coreMode);
        const auto vector = makeCore(coreMode);
        vector->setWriteIndex(65000); // wraps early and once more near the end
        const auto single = std::make_unique<ChorusCore>(*vector);
        const auto scalar = std::make_unique<ChorusCore>(*vector);

        TestNoise noise(1234);
        std::vector<float> inL(blockSize), inR(blockSize);
        alignas(16) float vectorOut[blockSize * ChorusCore::outputsPerSample];
        alignas(16) float scalarOut[blockSize * ChorusCore::outputsPerSample];
        for (int start = 0, block = 0; start < numSamples; start += blockSize, ++block)
        {
            // Every parameter moves, a different one each block.
            const int index = (block % 7 == 6) ? 10 : block % 7;
            const float value = static_cast<float>((block * 37) % 101) / 100.0f;
            for (ChorusCore* core : { vector.get(), single.get(), scalar.get() })
                core->setParameter(index, value);
            for (int i = 0; i < blockSize; ++i)
            {
                inL[static_cast<size_t>(i)] = noise.next();
                inR[static_cast<size_t>(i)] = (i % 3 == 0) ? 0.0f : noise.next();
            }
            vector->processBlock(inL.data(), inR.data(), vectorOut, blockSize, kernel);
            ChorusCoreScalar::processBlock(*scalar, inL.data(), inR.data(), scalarOut, blockSize);
            for (int i = 0; i < blockSize; ++i)
            {
                single->process(inL[static_cast<size_t>(i)], inR[static_cast<size_t>(i)]);
                const float* expected = scalarOut + i * ChorusCore::outputsPerSample;
                ASSERT_TRUE(sameBits(single->getOutputsLeft(), expected, 4)) << "sample " << start + i;
                ASSERT_TRUE(sameBits(single->getOutputsRight(), expected + 4, 4)) << "sample " << start + i;
            }
            ASSERT_TRUE(sameBits(vectorOut, scalarOut, blockSize * ChorusCore::outputsPerSample))
                << "block starting at " << start;
        }
        EXPECT_TRUE(sameState(*vector, *scalar));
        EXPECT_TRUE(sameState(*single, *scalar));
    }
}

INSTANTIATE_TEST_SUITE_P(ChorusCore, ChorusCoreVectorKernels, testing::ValuesIn(allVectorChorusKernels()),
                         chorusKernelTestName);

// The vector kernels work on groups of four samples and prepare the next group while
// finishing one: blocks of one or two groups, with and without a remainder, must carry
// the phases and outputs on exactly and must read no input past the block's end (the
// buffers are sized to the block, for the address sanitiser).
TEST(ChorusCore, KernelsMatchTheTwinInShortBlocks)
{
    const ProcessorModeScope mode;
    const int blockLengths[] = { 4, 5, 7, 8, 9, 11, 12, 13, 1, 16, 3, 6 };
    for (ChorusKernel kernel : supportedVectorKernels())
    {
        SCOPED_TRACE(testing::Message() << "kernel " << static_cast<int>(kernel));
        const auto vector = makeCore(4);
        const auto scalar = std::make_unique<ChorusCore>(*vector);
        TestNoise noise(77);
        for (int round = 0; round < 40; ++round)
            for (const int length : blockLengths)
            {
                std::vector<float> inL(static_cast<size_t>(length)), inR(static_cast<size_t>(length));
                for (int i = 0; i < length; ++i)
                {
                    inL[static_cast<size_t>(i)] = noise.next();
                    inR[static_cast<size_t>(i)] = noise.next();
                }
                std::vector<float> a(static_cast<size_t>(length * ChorusCore::outputsPerSample)), b(a.size());
                vector->processBlock(inL.data(), inR.data(), a.data(), length, kernel);
                ChorusCoreScalar::processBlock(*scalar, inL.data(), inR.data(), b.data(), length);
                ASSERT_TRUE(sameBits(a.data(), b.data(), static_cast<int>(a.size())))
                    << "round " << round << ", block of " << length;
            }
        EXPECT_TRUE(sameState(*vector, *scalar));
    }
}

// Both banks in one pass must give each bank what it gives alone: banks at different
// write positions (one wraps first), one bank that cannot go in fours beside one that can,
// blocks that end between groups of four.
TEST(ChorusCore, TwoBanksInOnePassMatchTheTwin)
{
    const ProcessorModeScope mode;
    struct Case
    {
        const char* name;
        double secondSampleRate; // a low rate makes the delays too short for fours
        uint16_t firstWriteIndex, secondWriteIndex;
    };
    const Case cases[] = {
        { "in step", 44100.0, 0, 0 },
        { "apart, the first wrapping", 44100.0, 65530, 100 },
        { "apart, the second wrapping", 44100.0, 7, 65533 },
        { "second too short for fours", 300.0, 65534, 3 },
    };
    const int blockLengths[] = { 128, 61, 4, 7, 1, 8, 3, 130 };
    for (ChorusKernel kernel : supportedVectorKernels())
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "kernel " << static_cast<int>(kernel) << ", " << c.name);
            const auto first = makeCore(0);
            const auto second = makeCore(4, c.secondSampleRate);
            first->setWriteIndex(c.firstWriteIndex);
            second->setWriteIndex(c.secondWriteIndex);
            const auto firstTwin = std::make_unique<ChorusCore>(*first);
            const auto secondTwin = std::make_unique<ChorusCore>(*second);
            TestNoise noise(5);
            for (int round = 0; round < 30; ++round)
                for (const int length : blockLengths)
                {
                    const size_t count = static_cast<size_t>(length);
                    std::vector<float> inL(count), inR(count);
                    for (size_t i = 0; i < count; ++i)
                    {
                        inL[i] = noise.next();
                        inR[i] = noise.next();
                    }
                    std::vector<float> a(count * ChorusCore::outputsPerSample), b(a.size());
                    std::vector<float> aTwin(a.size()), bTwin(a.size());
                    ChorusCore::processBanks(*first, *second, inL.data(), inR.data(), a.data(), b.data(), length,
                                             kernel);
                    ChorusCoreScalar::processBlock(*firstTwin, inL.data(), inR.data(), aTwin.data(), length);
                    ChorusCoreScalar::processBlock(*secondTwin, inL.data(), inR.data(), bTwin.data(), length);
                    ASSERT_TRUE(sameBits(a.data(), aTwin.data(), static_cast<int>(a.size())))
                        << "first bank, round " << round << ", block of " << length;
                    ASSERT_TRUE(sameBits(b.data(), bTwin.data(), static_cast<int>(b.size())))
                        << "second bank, round " << round << ", block of " << length;
                }
            EXPECT_TRUE(sameState(*first, *firstTwin));
            EXPECT_TRUE(sameState(*second, *secondTwin));
        }
}

// Oscillator rates far beyond any the parameters give (set at an absurd sample rate, the
// delays kept at a usable one): at 1e-10 Hz the phases pass the range of a 32-bit integer,
// no longer wrap and swing the delays anywhere, so the kernels must go one by one; at
// 1e-3 Hz they still wrap, from sums in the thousands.
TEST(ChorusCore, KernelsMatchTheTwinWithRatesFarOutOfRange)
{
    const ProcessorModeScope mode;
    for (ChorusKernel kernel : supportedVectorKernels())
        for (const double rateSampleRate : { 1e-10, 1e-3 })
        {
            SCOPED_TRACE(testing::Message() << "kernel " << static_cast<int>(kernel) << ", rates set at "
                                            << rateSampleRate << " Hz");
            const auto vector = makeCore(4);
            vector->setSampleRate(rateSampleRate);
            vector->setParameter(2, 0.7f); // oscillator A
            vector->setParameter(5, 0.2f); // oscillator B
            vector->setSampleRate(44100.0);
            expectKernelMatchesTwin(*vector, kernel, 256, 8);
        }
}

TEST(ChorusCore, WriteIndexWrapLeavesTheOutputUnchanged)
{
    const ProcessorModeScope mode;
    for (ChorusKernel kernel : chorusKernelsToTest(true))
    {
        if (!isChorusKernelSupported(kernel))
            continue;
        SCOPED_TRACE(static_cast<int>(kernel));
        const auto atStart = makeCore(0);
        atStart->setParameter(1, 0.9f); // strong feedback, so old samples keep mattering
        const auto nearEnd = std::make_unique<ChorusCore>(*atStart);
        nearEnd->setWriteIndex(65536 - 700);

        TestNoise noise(99);
        constexpr int numSamples = 3000;
        std::vector<float> inL(numSamples), inR(numSamples);
        for (int i = 0; i < numSamples; ++i)
        {
            inL[static_cast<size_t>(i)] = noise.next();
            inR[static_cast<size_t>(i)] = noise.next();
        }
        std::vector<float> a(numSamples * ChorusCore::outputsPerSample), b(a.size());
        atStart->processBlock(inL.data(), inR.data(), a.data(), numSamples, kernel);
        nearEnd->processBlock(inL.data(), inR.data(), b.data(), numSamples, kernel);
        EXPECT_TRUE(sameBits(a.data(), b.data(), static_cast<int>(a.size())));
        EXPECT_EQ(nearEnd->getWriteIndex(), 3000 - 700);
    }
}

// Samples go to the lines one by one or, where every tap lies four samples back, in fours;
// both ways must cross the end of the lines at every alignment, and short delays (here
// from a low sample rate) must fall back to one by one.
TEST(ChorusCore, KernelsMatchTheTwinAcrossTheWrapAtEveryAlignment)
{
    const ProcessorModeScope mode;
    for (ChorusKernel kernel : supportedVectorKernels())
        for (const double sampleRate : { 44100.0, 1500.0 })
            for (int offset = 0; offset < 8; ++offset)
            {
                SCOPED_TRACE(testing::Message() << "kernel " << static_cast<int>(kernel) << ", " << sampleRate
                                                << " Hz, offset " << offset);
                const auto vector = makeCore(0, sampleRate);
                vector->setParameter(3, 1.0f); // deepest modulation
                vector->setWriteIndex(static_cast<uint16_t>(65536 - 40 + offset));
                // Long enough for the reads to cross the wrap too.
                expectKernelMatchesTwin(*vector, kernel, 640, static_cast<uint32_t>(offset));
            }
}

TEST(ChorusCore, VoiceSumsKeepTheirOrder)
{
    constexpr int numSamples = 7; // one group of four and a tail
    alignas(16) float outputs[numSamples * ChorusCore::outputsPerSample];
    TestNoise noise(5);
    for (float& x : outputs)
        x = noise.next() * 1e4f;
    float sumL[numSamples], sumR[numSamples];
    ChorusCore::sumVoiceOutputs(outputs, numSamples, sumL, sumR);
    for (int i = 0; i < numSamples; ++i)
    {
        const float* v = outputs + i * ChorusCore::outputsPerSample;
        const float left = ((v[0] + v[1]) + v[2]) + v[3];
        const float right = ((v[4] + v[5]) + v[6]) + v[7];
        EXPECT_TRUE(sameBits(&sumL[i], &left, 1)) << i;
        EXPECT_TRUE(sameBits(&sumR[i], &right, 1)) << i;
    }
}
