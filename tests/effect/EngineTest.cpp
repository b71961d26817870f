#include "effect/Engine.h"

#include "effect/ProcessorModeScope.h"
#include "effect/RandomGenerator.h"

#include "effect/TestKernels.h"
#include "effect/TestNoise.h"
#include "framework/foundation/CommaDecimalLocale.h"

#include "SampleDifference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace
{
/** Engines made one after another start from the same phases. */
std::unique_ptr<Engine> makeEngine(double sampleRate = 44100.0)
{
    getChorusRandomGenerator().setSeed(0);
    auto engine = std::make_unique<Engine>();
    engine->prepare(sampleRate);
    return engine;
}

/** Sets values as a state load does: straight to the DSP at the next block, without smoothing. */
void loadValues(Engine& engine, std::initializer_list<std::pair<int, float>> values)
{
    float newValues[Engine::numParameters] = {};
    uint32_t which = 0;
    for (const auto& [index, value] : values)
    {
        newValues[index] = value;
        which |= uint32_t { 1 } << index;
    }
    engine.setParametersAtOnce(newValues, which);
}

/** A stereo signal and the engine's output of it. */
struct StereoRun
{
    std::vector<float> inL, inR, outL, outR;

    explicit StereoRun(int numSamples, uint32_t seed = 7) : inL(numSamples), inR(numSamples), outL(numSamples), outR(numSamples)
    {
        TestNoise noise(seed);
        for (int i = 0; i < numSamples; ++i)
        {
            inL[static_cast<size_t>(i)] = 0.5f * noise.next();
            inR[static_cast<size_t>(i)] = 0.5f * noise.next();
        }
    }

    void process(Engine& engine, int start, int count)
    {
        const float* in[2] = { inL.data() + start, inR.data() + start };
        float* out[2] = { outL.data() + start, outR.data() + start };
        const ProcessorModeScope mode;
        engine.process(in, out, count);
    }

    void process(Engine& engine) { process(engine, 0, static_cast<int>(inL.size())); }

    float peakOut(int start, int count) const
    {
        float peak = 0.0f;
        for (int i = start; i < start + count; ++i)
            peak = std::max({ peak, std::fabs(outL[static_cast<size_t>(i)]), std::fabs(outR[static_cast<size_t>(i)]) });
        return peak;
    }
};

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

/** sameBits, telling where the first sample differs and by how much the most. */
testing::AssertionResult sameSamples(const std::vector<float>& a, const std::vector<float>& b)
{
    return d1test::sameSamples(a, b, [&](testing::AssertionResult& failure, size_t first) {
        failure << "sample " << first << " (" << a[first] << " against " << b[first] << ")";
    });
}

void processSilence(Engine& engine, int numSamples)
{
    std::vector<float> zeros(static_cast<size_t>(numSamples)), l(zeros.size()), r(zeros.size());
    const float* in[2] = { zeros.data(), zeros.data() };
    float* out[2] = { l.data(), r.data() };
    const ProcessorModeScope mode;
    engine.process(in, out, numSamples);
}

/** Processes sample i of run (Dry/Wet 1, Spindlewarp off, 44.1 kHz) while the high-pass
    fades, and checks it against the same sample rebuilt here: bank A's voices at their gain,
    through the low-pass, then mixed with what highPass (carried by the caller, given the
    engine's coefficients for this sample, which a glide may have redesigned) makes of it at
    the engine's fade counter. */
void processOneFadingSample(Engine& engine, StereoRun& run, int i, Biquad& highPass)
{
    Biquad lowPass = engine.getLowPassFilter();
    const int counter = engine.getHighPassFadeCounter();
    run.process(engine, i, 1);
    const ProcessorModeScope mode;
    const auto sum = [](const float* v) { return ((v[0] + v[1]) + v[2]) + v[3]; };
    float l = sum(engine.getCoreA().getOutputsLeft()) * 0.56234097f;
    float r = sum(engine.getCoreA().getOutputsRight()) * 0.56234097f;
    processBiquadStereo(lowPass, l, r);
    const float t = static_cast<float>(counter) * (1.0f / 441.0f);
    highPass.copyCoefficients(engine.getHighPassFilter());
    float hl = l, hr = r;
    processBiquadStereo(highPass, hl, hr);
    ASSERT_EQ(run.outL[static_cast<size_t>(i)], hl * t + l * (1.0f - t)) << i;
    ASSERT_EQ(run.outR[static_cast<size_t>(i)], t * hr + (1.0f - t) * r) << i;
}
} // namespace

TEST(Engine, ParameterTable)
{
    struct Case
    {
        int index;
        const char* name;
        float defaultValue;
        const char* display;
        const char* unit;
    };
    const Case cases[] = {
        { 0, "Size", 0.4f, "40.0", "%" },
        { 1, "Wrath", 0.5f, "50.0", "%" },
        { 2, "Agility", 0.4f, "40.0", "%" },
        { 3, "Strength", 0.4f, "40.0", "%" },
        { 4, "Motion", 0.3f, "30.0", "%" },
        { 5, "Speed", 0.3f, "30.0", "%" },
        { 6, "Spindlewarp Mode", 0.0f, "Off", "" },
        { 7, "Low Pass Freq", 1.0f, "22000.0", "Hz" },
        { 8, "High Pass Freq", 0.0f, "HP Off", "Hz" },
        { 9, "Dry/Wet", 0.5f, "50.0% Dry / 50.0% Wet", "" },
        { 10, "Widen", 0.1f, "10.0", "%" },
        { 11, "", 0.0f, "", "" },
        { -1, "", 0.0f, "", "" },
    };
    const auto engine = makeEngine();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        EXPECT_STREQ(Engine::getParameterName(c.index), c.name);
        EXPECT_STREQ(Engine::getParameterUnit(c.index), c.unit);
        EXPECT_EQ(getParameterDefault(c.index), c.defaultValue);
        EXPECT_EQ(engine->getParameter(c.index), c.defaultValue);
        char text[32];
        Engine::getParameterDisplay(c.index, getParameterDefault(c.index), text, sizeof(text));
        EXPECT_STREQ(text, c.display);
    }

    char text[32];
    Engine::getParameterDisplay(8, 1.0f, text, sizeof(text));
    EXPECT_STREQ(text, "1090.0");
    Engine::getParameterDisplay(8, std::numeric_limits<float>::denorm_min(), text, sizeof(text));
    EXPECT_STREQ(text, "12.0");
    Engine::getParameterDisplay(7, 0.0f, text, sizeof(text));
    EXPECT_STREQ(text, "714.0");
    Engine::getParameterDisplay(6, 0.5f, text, sizeof(text));
    EXPECT_STREQ(text, "On");
    Engine::getParameterDisplay(6, 0.4999f, text, sizeof(text));
    EXPECT_STREQ(text, "Off");
    Engine::getParameterDisplay(9, 0.25f, text, sizeof(text));
    EXPECT_STREQ(text, "75.0% Dry / 25.0% Wet");
}

TEST(Engine, DisplayTextsIgnoreTheHostLocale)
{
    const d1framework::CommaDecimalLocale german;
    if (!german.isActive())
        GTEST_SKIP() << "no comma-decimal locale could be set up on this machine";

    struct Case
    {
        int index;
        float value;
        const char* expected;
    };
    const Case cases[] = {
        { 0, 0.4f, "40.0" },
        { 7, 1.0f, "22000.0" },
        { 8, 1.0f, "1090.0" },
        { 9, 0.25f, "75.0% Dry / 25.0% Wet" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        char text[32];
        Engine::getParameterDisplay(c.index, c.value, text, sizeof(text));
        EXPECT_STREQ(text, c.expected);
    }
}

TEST(Engine, DryWetGains)
{
    struct Case
    {
        float v, dry, wet;
    };
    const Case cases[] = { { 0.0f, 1.0f, 0.0f }, { 0.25f, 0.9354143f, 0.35355339f }, { 0.5f, 0.70710678f, 0.70710678f }, { 1.0f, 0.0f, 1.0f } };
    for (const Case& c : cases)
    {
        float dry = -1.0f, wet = -1.0f;
        Engine::dryWetGains(c.v, dry, wet);
        EXPECT_NEAR(dry, c.dry, 1e-6f) << c.v;
        EXPECT_NEAR(wet, c.wet, 1e-6f) << c.v;
    }
}

TEST(Engine, SmoothingCoefficientFollowsTheSampleRate)
{
    const auto engine = makeEngine(44100.0);
    EXPECT_EQ(engine->getCoefficient(), 0.0010437112f);
    engine->prepare(48000.0);
    EXPECT_EQ(engine->getCoefficient(), static_cast<float>(1.0 - std::pow(1.0 - 0.9, 1.0 / 2400.0)));
}

TEST(Engine, ASingleChangeGlidesFromThePreviousValueAndLandsOnTheTarget)
{
    const auto engine = makeEngine();
    engine->setParameter(Engine::dryWetParameter, 1.0f);
    EXPECT_EQ(engine->getParameter(Engine::dryWetParameter), 1.0f) << "the store is immediate";
    EXPECT_FALSE(engine->isRamping(Engine::dryWetParameter)) << "the glide starts with the next block";

    processSilence(*engine, 1);
    EXPECT_TRUE(engine->isRamping(Engine::dryWetParameter));
    float dry = 0.0f, wet = 0.0f;
    {
        const ProcessorModeScope mode; // the ramp moved under the processing mode
        volatile float start = 0.5f, distance = 0.5f;
        Engine::dryWetGains(start + distance * engine->getCoefficient(), dry, wet);
    }
    EXPECT_EQ(engine->getWetGain(), wet);
    EXPECT_EQ(engine->getDryGain(), dry);

    processSilence(*engine, 44100);
    EXPECT_FALSE(engine->isRamping(Engine::dryWetParameter));
    EXPECT_EQ(engine->getWetGain(), 1.0f);
    EXPECT_EQ(engine->getDryGain(), 0.0f);
}

TEST(Engine, DryWetZeroReturnsTheInputBitForBit)
{
    const auto engine = makeEngine();
    loadValues(*engine, { { Engine::dryWetParameter, 0.0f }, { Engine::highPassFreqParameter, 0.6f }, { Engine::spindlewarpModeParameter, 1.0f } });
    StereoRun run(5000);
    run.process(*engine);
    EXPECT_TRUE(sameBits(run.outL, run.inL));
    EXPECT_TRUE(sameBits(run.outR, run.inR));
}

// The voices' sum reaches the filters scaled by 0.56234097, or by exactly half that with
// the second bank: rebuilt here from the banks' outputs, one sample at a time.
TEST(Engine, SpindlewarpModeAddsTheSecondBankAtHalfTheVoiceGain)
{
    for (const float modeValue : { 0.0f, 1.0f })
    {
        SCOPED_TRACE(modeValue);
        const auto engine = makeEngine();
        loadValues(*engine, { { Engine::dryWetParameter, 1.0f }, { Engine::spindlewarpModeParameter, modeValue } });
        StereoRun run(3000);
        run.process(*engine, 0, 2000);
        EXPECT_EQ(engine->isSpindlewarpOn(), modeValue >= 0.5f);
        for (int i = 2000; i < 3000; ++i)
        {
            Biquad lowPass = engine->getLowPassFilter();
            run.process(*engine, i, 1);
            const ProcessorModeScope mode;
            const auto sum = [](const float* v) { return ((v[0] + v[1]) + v[2]) + v[3]; };
            float l = sum(engine->getCoreA().getOutputsLeft());
            float r = sum(engine->getCoreA().getOutputsRight());
            float gain = 0.56234097f;
            if (modeValue >= 0.5f)
            {
                l = sum(engine->getCoreB().getOutputsLeft()) + l;
                r = sum(engine->getCoreB().getOutputsRight()) + r;
                gain = 0.28117049f;
            }
            l *= gain;
            r *= gain;
            processBiquadStereo(lowPass, l, r);
            ASSERT_EQ(run.outL[static_cast<size_t>(i)], l) << i;
            ASSERT_EQ(run.outR[static_cast<size_t>(i)], r) << i;
        }
        // The second bank stands still while it is off.
        EXPECT_EQ(engine->getCoreB().getWriteIndex(), modeValue >= 0.5f ? 3000 : 0);
    }
}

TEST(Engine, HighPassFadesInAndOutOverTenMilliseconds)
{
    struct Case
    {
        double sampleRate;
        int fadeLength;
    };
    for (const Case c : { Case { 44100.0, 441 }, Case { 48000.0, 480 } })
    {
        SCOPED_TRACE(c.sampleRate);
        const auto engine = makeEngine(c.sampleRate);
        EXPECT_EQ(engine->getHighPassFadeLength(), c.fadeLength);
        processSilence(*engine, 1000);
        EXPECT_EQ(engine->getHighPassFadeCounter(), 0) << "off from the start: no fade";

        engine->setParameter(Engine::highPassFreqParameter, 0.5f);
        processSilence(*engine, 100);
        EXPECT_EQ(engine->getHighPassFadeCounter(), 100);
        processSilence(*engine, c.fadeLength);
        EXPECT_EQ(engine->getHighPassFadeCounter(), c.fadeLength) << "fully in, and stays";

        engine->setParameter(Engine::highPassFreqParameter, 0.0f);
        processSilence(*engine, 50);
        EXPECT_EQ(engine->getHighPassFadeCounter(), c.fadeLength - 50);

        // Reversed mid-fade: it fades back in from where it stands.
        engine->setParameter(Engine::highPassFreqParameter, 0.2f);
        processSilence(*engine, 20);
        EXPECT_EQ(engine->getHighPassFadeCounter(), c.fadeLength - 30);

        engine->setParameter(Engine::highPassFreqParameter, 0.0f);
        processSilence(*engine, 2 * c.fadeLength);
        EXPECT_EQ(engine->getHighPassFadeCounter(), 0);
    }
}

TEST(Engine, FadeMixesTheFilteredAndTheDirectSignal)
{
    const auto engine = makeEngine();
    loadValues(*engine, { { Engine::dryWetParameter, 1.0f } });
    StereoRun run(1300);
    run.process(*engine, 0, 1000);
    engine->setParameter(Engine::highPassFreqParameter, 1.0f);
    for (int i = 1000; i < 1300; ++i)
    {
        Biquad highPass = engine->getHighPassFilter();
        ASSERT_NO_FATAL_FAILURE(processOneFadingSample(*engine, run, i, highPass));
    }
}

// The high-pass stands still while it is off and faded out. Switched on again from there,
// it starts from a silent state, not from what it held; switched on again while still
// fading out, it goes on from its state. Rebuilt here sample by sample.
TEST(Engine, HighPassSwitchedOnAfterItFadedOutStartsFromSilence)
{
    struct Case
    {
        const char* what;
        int samplesOff;
        bool startsFromSilence;
    };
    const Case cases[] = {
        { "mid-fade-out", 100, false },
        { "after the fade-out", 1000, true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto engine = makeEngine();
        loadValues(*engine, { { Engine::dryWetParameter, 1.0f }, { Engine::highPassFreqParameter, 0.5f } });
        StereoRun run(3000 + c.samplesOff + 300);
        run.process(*engine, 0, 3000);
        engine->setParameter(Engine::highPassFreqParameter, 0.0f);
        run.process(*engine, 3000, c.samplesOff);
        EXPECT_EQ(engine->getHighPassFadeCounter() == 0, c.startsFromSilence);
        engine->setParameter(Engine::highPassFreqParameter, 0.5f);
        Biquad highPass = engine->getHighPassFilter();
        if (c.startsFromSilence)
            highPass.clearState();
        for (int i = 3000 + c.samplesOff; i < 3000 + c.samplesOff + 300; ++i)
            ASSERT_NO_FATAL_FAILURE(processOneFadingSample(*engine, run, i, highPass));
    }
}

// Turned on again, the second bank starts from silent lines and voices; its write
// position and oscillators go on from where they stood.
TEST(Engine, SecondBankSwitchedOnAgainStartsFromSilence)
{
    const auto engine = makeEngine();
    loadValues(*engine, { { Engine::spindlewarpModeParameter, 1.0f } });
    StereoRun run(3000);
    run.process(*engine, 0, 2000);
    loadValues(*engine, { { Engine::spindlewarpModeParameter, 0.0f } });
    run.process(*engine, 2000, 1000);
    const ChorusCore& bank = engine->getCoreB();
    EXPECT_NE(bank.getOutputsLeft()[0], 0.0f);
    const uint16_t writeIndex = bank.getWriteIndex();
    float nextPhases[ChorusCore::numVoices];
    {
        const ProcessorModeScope mode;
        for (int k = 0; k < ChorusCore::numVoices; ++k)
        {
            const float next = bank.getPhasesA()[k] + bank.getRatesA()[k];
            nextPhases[k] = next - std::trunc(next);
        }
    }

    loadValues(*engine, { { Engine::spindlewarpModeParameter, 1.0f } });
    processSilence(*engine, 1);
    EXPECT_EQ(bank.getWriteIndex(), static_cast<uint16_t>(writeIndex + 1));
    for (int k = 0; k < ChorusCore::numVoices; ++k)
    {
        EXPECT_EQ(bank.getOutputsLeft()[k], 0.0f) << k;
        EXPECT_EQ(bank.getOutputsRight()[k], 0.0f) << k;
        EXPECT_EQ(bank.getPhasesA()[k], nextPhases[k]) << k;
    }
    for (int line = 0; line < ChorusCore::numLines; ++line)
        for (uint32_t position = 0; position < ChorusCore::lineLength; ++position)
            ASSERT_EQ(bank.getLineSample(line, position), 0.0f) << line << ", " << position;
}

// A reset silences every line, voice and filter: silence in is silence out from the next
// block on. The oscillators, the write positions, the values, a glide in progress and the
// high-pass fade go on as in a twin that was not reset.
TEST(Engine, ResetSilencesThePastAudioAndKeepsTheRest)
{
    for (const ChorusKernel kernel : chorusKernelsToTest(true))
    {
        SCOPED_TRACE(testing::Message() << "kernel " << static_cast<int>(kernel));
        std::unique_ptr<Engine> engines[2];
        StereoRun runs[2] = { StereoRun(4000), StereoRun(4000) };
        for (std::unique_ptr<Engine>& engine : engines)
        {
            engine = makeEngine();
            engine->setChorusKernel(kernel);
            loadValues(*engine, { { Engine::spindlewarpModeParameter, 1.0f },
                                  { Engine::wrathParameter, 0.8f },
                                  { Engine::lowPassFreqParameter, 0.6f },
                                  { Engine::highPassFreqParameter, 0.5f } });
        }
        for (int e = 0; e < 2; ++e)
        {
            runs[e].process(*engines[e], 0, 3000);
            engines[e]->setParameter(Engine::sizeParameter, 0.9f);
            engines[e]->setParameter(Engine::highPassFreqParameter, 0.0f);
            runs[e].process(*engines[e], 3000, 100); // the glide and the fade-out under way
        }
        Engine& reset = *engines[0];
        const Engine& twin = *engines[1];
        reset.reset();
        for (int i = 3100; i < 3612; ++i)
            runs[0].inL[static_cast<size_t>(i)] = runs[0].inR[static_cast<size_t>(i)] = 0.0f;
        runs[0].process(reset, 3100, 512);
        runs[1].process(*engines[1], 3100, 512);
        EXPECT_EQ(runs[0].peakOut(3100, 512), 0.0f);

        EXPECT_EQ(reset.getRampingMask(), twin.getRampingMask());
        EXPECT_TRUE(reset.isRamping(Engine::sizeParameter));
        EXPECT_EQ(reset.getHighPassFadeCounter(), twin.getHighPassFadeCounter());
        for (const auto bank : { &Engine::getCoreA, &Engine::getCoreB })
        {
            const ChorusCore& a = (reset.*bank)();
            const ChorusCore& b = (twin.*bank)();
            EXPECT_EQ(a.getWriteIndex(), b.getWriteIndex());
            for (int k = 0; k < ChorusCore::numVoices; ++k)
            {
                EXPECT_EQ(a.getPhasesA()[k], b.getPhasesA()[k]);
                EXPECT_EQ(a.getPhasesB()[k], b.getPhasesB()[k]);
                EXPECT_EQ(a.getDelays()[k], b.getDelays()[k]);
            }
            for (int line = 0; line < ChorusCore::numLines; ++line)
                for (uint32_t position = 0; position < ChorusCore::lineLength; ++position)
                    ASSERT_EQ(a.getLineSample(line, position), 0.0f) << line << ", " << position;
        }
    }
}

// A reset between blocks, then a low-pass cutoff applied at once (a state load) before
// the next block: the filter continues from the history the reset silenced, so silence
// after it stays silent.
TEST(Engine, ResetThenALowPassLoadPlaysNoPastAudio)
{
    const auto engine = makeEngine();
    loadValues(*engine, { { Engine::dryWetParameter, 1.0f }, { Engine::wrathParameter, 0.8f } });
    StereoRun run(6000);
    run.process(*engine, 0, 3000);
    ASSERT_GT(run.peakOut(2000, 1000), 0.1f) << "the chorus holds audio before the reset";

    engine->reset();
    loadValues(*engine, { { Engine::lowPassFreqParameter, 0.3f } });
    std::fill(run.inL.begin() + 3000, run.inL.end(), 0.0f);
    std::fill(run.inR.begin() + 3000, run.inR.end(), 0.0f);
    run.process(*engine, 3000, 3000);
    EXPECT_EQ(run.peakOut(3000, 3000), 0.0f);
}

namespace
{
/** The calling thread rounds in the given direction for the scope's lifetime. */
class RoundingScope
{
public:
    explicit RoundingScope(int direction) : saved(std::fegetround()) { std::fesetround(direction); }
    ~RoundingScope() { std::fesetround(saved); }

private:
    int saved;
};
} // namespace

// A load computes its coefficients and delays in the floating-point mode of the thread
// that loads, whichever thread made the engine and whichever runs the blocks: here it is
// made in this thread's mode, loaded on a thread that rounds upward and processed toward
// zero, and it must sound as its values applied at once where they were loaded.
TEST(Engine, ALoadIsAppliedInTheLoadingThreadsMode)
{
    const float loaded[Engine::numParameters] = { 0.7f, 0.3f, 0.6f, 0.8f, 0.5f, 0.7f, 0.0f, 0.6f, 0.2f, 0.7f, 0.5f };
    const auto engine = makeEngine();
    const auto applied = makeEngine();
    std::thread loader([&] {
        const RoundingScope upward(FE_UPWARD);
        engine->setParametersAtOnce(loaded, (1u << Engine::numParameters) - 1);
    });
    loader.join();
    {
        const RoundingScope upward(FE_UPWARD);
        for (int i = 0; i < Engine::numParameters; ++i)
            applied->setParameter(i, loaded[i]);
        applied->applyAllParameters();
    }

    StereoRun runs[2] = { StereoRun(3000), StereoRun(3000) };
    runs[0].process(*engine);
    runs[1].process(*applied);
    EXPECT_TRUE(sameSamples(runs[0].outL, runs[1].outL));
    EXPECT_TRUE(sameSamples(runs[0].outR, runs[1].outR));
}

// Hosts set the state the effect already has again (on undo, preset recall, session save
// and restore), and prepare an unchanged rate again. Once every glide has landed, values
// applied at once that equal those the DSP runs with leave the sound bit for bit as it
// was, although the loading thread rounds otherwise than the blocks that glided there.
TEST(Engine, ValuesAppliedAgainUnchangedLeaveTheSoundBitForBit)
{
    using Change = std::pair<int, float>;
    struct Case
    {
        const char* what;
        std::vector<Change> changes;
    };
    const Case cases[] = {
        { "only Low Pass Freq", { { Engine::lowPassFreqParameter, 0.3f } } },
        { "every parameter",
          { { Engine::sizeParameter, 0.8f }, { Engine::wrathParameter, 0.65f }, { Engine::agilityParameter, 0.55f },
            { Engine::strengthParameter, 0.7f }, { Engine::motionParameter, 0.45f }, { Engine::speedParameter, 0.35f },
            { Engine::spindlewarpModeParameter, 1.0f }, { Engine::lowPassFreqParameter, 0.3f },
            { Engine::highPassFreqParameter, 0.4f }, { Engine::dryWetParameter, 0.8f }, { Engine::widenParameter, 0.6f } } },
    };
    enum class Again
    {
        stateLoad,
        prepare
    };
    constexpr int numSamples = 24000, changeAt = 2000, againAt = 16000;
    for (const Case& c : cases)
        for (const Again again : { Again::stateLoad, Again::prepare })
        {
            SCOPED_TRACE(testing::Message() << c.what << (again == Again::stateLoad ? ", state load" : ", prepare"));
            std::unique_ptr<Engine> engines[2] = { makeEngine(), makeEngine() };
            StereoRun runs[2] = { StereoRun(numSamples), StereoRun(numSamples) };
            for (int e = 0; e < 2; ++e)
            {
                runs[e].process(*engines[e], 0, changeAt);
                for (const Change& change : c.changes)
                    engines[e]->setParameter(change.first, change.second);
                runs[e].process(*engines[e], changeAt, againAt - changeAt);
                ASSERT_EQ(engines[e]->getNumRamps(), 0) << "the glides have landed";
            }
            Engine& engine = *engines[0];
            if (again == Again::stateLoad)
            {
                float current[Engine::numParameters];
                for (int i = 0; i < Engine::numParameters; ++i)
                    current[i] = engine.getParameter(i);
                engine.setParametersAtOnce(current, (1u << Engine::numParameters) - 1);
            }
            else
            {
                engine.prepare(44100.0);
            }
            for (int e = 0; e < 2; ++e)
                runs[e].process(*engines[e], againAt, numSamples - againAt);
            EXPECT_TRUE(sameSamples(runs[0].outL, runs[1].outL));
            EXPECT_TRUE(sameSamples(runs[0].outR, runs[1].outR));
        }
}

// Only values applied at once are compared: a parameter set to the value a load applied
// glides there as any change does, and its glide's last step maps it in the blocks' mode.
TEST(Engine, ASetParameterOfTheLoadedValueStillGlides)
{
    const auto engine = makeEngine();
    loadValues(*engine, { { Engine::lowPassFreqParameter, 0.3f } });
    processSilence(*engine, 1);
    Biquad inBlocksMode;
    {
        const ProcessorModeScope mode;
        designBiquad(inBlocksMode, biquadLowPass, false, Engine::lowPassCutoff(0.3f), 0.5, 0.0, 0.0);
    }
    ASSERT_NE(engine->getLowPassFilter().getB0(), inBlocksMode.getB0()) << "the two modes must design apart here";

    engine->setParameter(Engine::lowPassFreqParameter, 0.3f);
    processSilence(*engine, 1);
    EXPECT_EQ(engine->getLowPassFilter().getB0(), inBlocksMode.getB0());
    EXPECT_EQ(engine->getLowPassFilter().getA1(), inBlocksMode.getA1());
}

// Values the engine does not run with yet are applied at once as ever: a state load in
// the middle of a glide lands it on its target, even when the state is the one stored.
TEST(Engine, AStateLoadDuringAGlideLandsItOnItsTarget)
{
    const auto engine = makeEngine();
    engine->setParameter(Engine::lowPassFreqParameter, 0.3f);
    engine->setParameter(Engine::sizeParameter, 0.9f);
    processSilence(*engine, 200);
    ASSERT_EQ(engine->getNumRamps(), 2);
    float current[Engine::numParameters];
    for (int i = 0; i < Engine::numParameters; ++i)
        current[i] = engine->getParameter(i);
    engine->setParametersAtOnce(current, (1u << Engine::numParameters) - 1);
    processSilence(*engine, 1);

    EXPECT_EQ(engine->getNumRamps(), 0);
    Biquad expected;
    designBiquad(expected, biquadLowPass, false, Engine::lowPassCutoff(0.3f), 0.5, 0.0, 0.0);
    EXPECT_EQ(engine->getLowPassFilter().getB0(), expected.getB0());
    EXPECT_EQ(engine->getLowPassFilter().getA1(), expected.getA1());
    EXPECT_EQ(engine->getLowPassFilter().getA2(), expected.getA2());
    volatile float size = 0.9f; // the delay as this thread computes it: (6.0 - 2.0) ms · 0.9 + 2.0 ms
    EXPECT_EQ(engine->getCoreA().getDelays()[0], ((6.0f - 2.0f) * size + 2.0f) * 0.001f * 44100.0f);
}

// The vector kernels, block by block, against the plain twin run one sample at a time,
// through every path of the engine: ramps of the banks' parameters, of the mode, of the
// filters and of the mix, the high-pass fade, in-place buffers and odd block sizes.
TEST(Engine, VectorKernelsMatchTheScalarEngineBitForBit)
{
    constexpr int numSamples = 80000;
    StereoRun reference(numSamples);
    const auto scalar = makeEngine();
    scalar->setChorusKernel(ChorusKernel::scalar);

    struct Change
    {
        int sample, index;
        float value;
    };
    const Change changes[] = {
        { 3000, 7, 0.2f }, { 9000, 6, 1.0f }, { 15000, 0, 0.9f }, { 15000, 4, 1.0f }, { 21000, 8, 0.7f },
        { 26000, 9, 0.9f }, { 30000, 1, 0.95f }, { 34000, 10, 1.0f }, { 40000, 6, 0.0f }, { 40100, 8, 0.0f },
        { 46000, 2, 1.0f }, { 46000, 5, 1.0f }, { 52000, 3, 1.0f }, { 60000, 6, 0.7f }, { 60000, 7, 1.0f },
        { 66000, 8, 0.1f }, { 72000, 9, 0.2f },
    };
    const auto runWithChanges = [&](Engine& engine, StereoRun& run, const std::vector<int>& blockSizes, bool inPlace) {
        int position = 0;
        size_t nextChange = 0;
        for (size_t b = 0; position < numSamples; ++b)
        {
            int count = std::min(blockSizes[b % blockSizes.size()], numSamples - position);
            while (nextChange < std::size(changes) && changes[nextChange].sample <= position)
            {
                engine.setParameter(changes[nextChange].index, changes[nextChange].value);
                ++nextChange;
            }
            if (nextChange < std::size(changes))
                count = std::min(count, changes[nextChange].sample - position);
            if (inPlace)
            {
                std::copy_n(run.inL.begin() + position, count, run.outL.begin() + position);
                std::copy_n(run.inR.begin() + position, count, run.outR.begin() + position);
                float* io[2] = { run.outL.data() + position, run.outR.data() + position };
                const ProcessorModeScope mode;
                engine.process(io, io, count);
            }
            else
            {
                run.process(engine, position, count);
            }
            position += count;
        }
    };
    runWithChanges(*scalar, reference, { 1 }, false);

    for (ChorusKernel kernel : chorusKernelsToTest(false))
    {
        if (!isChorusKernelSupported(kernel))
            continue;
        for (const bool inPlace : { false, true })
        {
            SCOPED_TRACE(testing::Message() << "kernel " << static_cast<int>(kernel) << (inPlace ? ", in place" : ""));
            const auto engine = makeEngine();
            engine->setChorusKernel(kernel);
            StereoRun run(numSamples);
            runWithChanges(*engine, run, { 512, 1, 333, 128, 7, 4096 }, inPlace);
            EXPECT_TRUE(sameBits(run.outL, reference.outL));
            EXPECT_TRUE(sameBits(run.outR, reference.outR));
        }
    }
}

// Settled settings: no ramp moves, the high-pass is out or fully in, so the vector
// engines finish whole chunks four samples at a time, both banks and both filters.
TEST(Engine, SettledVectorEnginesMatchTheScalarEngineBitForBit)
{
    struct Case
    {
        float mode, highPass, dryWet;
    };
    constexpr Case cases[] = {
        { 0.0f, 0.0f, 0.5f },
        { 0.0f, 0.6f, 0.7f },
        { 1.0f, 0.0f, 1.0f },
        { 1.0f, 0.3f, 0.25f },
    };
    constexpr int numSamples = 6000;
    const int blockSizes[] = { 512, 3, 128, 1, 333, 4096 };
    for (const Case& c : cases)
    {
        const auto settle = [&c](Engine& engine) {
            loadValues(engine, { { Engine::spindlewarpModeParameter, c.mode },
                                 { Engine::highPassFreqParameter, c.highPass },
                                 { Engine::dryWetParameter, c.dryWet } });
        };
        const auto scalar = makeEngine();
        scalar->setChorusKernel(ChorusKernel::scalar);
        settle(*scalar);
        StereoRun reference(numSamples);
        reference.process(*scalar);

        for (ChorusKernel kernel : chorusKernelsToTest(false))
            for (const bool inPlace : { false, true })
            {
                SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", high-pass " << c.highPass << ", kernel "
                                                << static_cast<int>(kernel) << (inPlace ? ", in place" : ""));
                const auto engine = makeEngine();
                engine->setChorusKernel(kernel);
                settle(*engine);
                StereoRun run(numSamples);
                if (inPlace)
                {
                    run.outL = run.inL;
                    run.outR = run.inR;
                }
                for (int position = 0, b = 0; position < numSamples; ++b)
                {
                    const int count = std::min(blockSizes[b % std::size(blockSizes)], numSamples - position);
                    if (inPlace)
                    {
                        float* io[2] = { run.outL.data() + position, run.outR.data() + position };
                        const ProcessorModeScope mode;
                        engine->process(io, io, count);
                    }
                    else
                    {
                        run.process(*engine, position, count);
                    }
                    position += count;
                }
                EXPECT_TRUE(sameBits(run.outL, reference.outL));
                EXPECT_TRUE(sameBits(run.outR, reference.outR));
            }
    }
}

TEST(Engine, LowPassDesignStaysBelowNyquist)
{
    // At 44.1 kHz and above the 22000 Hz default is designed as it is.
    const auto engine = makeEngine(44100.0);
    Biquad expected;
    designBiquad(expected, biquadLowPass, false, Engine::lowPassCutoff(1.0f), 0.5, 0.0, 0.0);
    EXPECT_EQ(engine->getLowPassFilter().getB0(), expected.getB0());
    EXPECT_EQ(engine->getLowPassFilter().getA1(), expected.getA1());

    // Below it, the default used to lie above Nyquist and the filter diverged.
    for (const double sampleRate : { 32000.0, 22050.0, 8000.0 })
    {
        SCOPED_TRACE(sampleRate);
        engine->prepare(sampleRate);
        StereoRun run(static_cast<int>(sampleRate));
        run.process(*engine);
        EXPECT_LT(run.peakOut(0, static_cast<int>(sampleRate)), 2.0f);
    }
}

// A prepare drops the running glides and hands every stored value to the DSP at once,
// mapped at the new rate.
TEST(Engine, PrepareAppliesEveryValueAtTheNewRate)
{
    const auto engine = makeEngine(44100.0);
    engine->setParameter(Engine::dryWetParameter, 1.0f);
    engine->setParameter(Engine::sizeParameter, 1.0f);
    processSilence(*engine, 10);
    ASSERT_EQ(engine->getNumRamps(), 2);

    engine->prepare(96000.0);
    EXPECT_EQ(engine->getNumRamps(), 0);
    EXPECT_EQ(engine->getWetGain(), 1.0f);
    EXPECT_EQ(engine->getDryGain(), 0.0f);
    // Size 1: the table's upper delays, 6.0 and 16.6 ms, at 96 kHz.
    EXPECT_FLOAT_EQ(engine->getCoreA().getDelays()[0], 6.0f * 0.001f * 96000.0f);
    EXPECT_FLOAT_EQ(engine->getCoreB().getDelays()[0], 16.6f * 0.001f * 96000.0f);
    EXPECT_FLOAT_EQ(engine->getCoreA().getRatesA()[0], ((2.47f - 1.5f) * 0.4f + 1.5f) / 96000.0f);
    Biquad expected;
    expected.setSampleRate(96000.0);
    designBiquad(expected, biquadLowPass, false, Engine::lowPassCutoff(1.0f), 0.5, 0.0, 0.0);
    EXPECT_EQ(engine->getLowPassFilter().getB0(), expected.getB0());
    EXPECT_EQ(engine->getLowPassFilter().getA2(), expected.getA2());
}

TEST(Engine, PrepareClampsTheHighPassFadeToTheNewLength)
{
    const auto engine = makeEngine(96000.0);
    loadValues(*engine, { { Engine::highPassFreqParameter, 0.5f } });
    processSilence(*engine, 2000);
    EXPECT_EQ(engine->getHighPassFadeCounter(), 960);
    engine->prepare(44100.0);
    EXPECT_EQ(engine->getHighPassFadeCounter(), 441);

    // Fading out now starts at t = 1, never beyond: the output stays at the signal's level.
    loadValues(*engine, { { Engine::highPassFreqParameter, 0.0f }, { Engine::dryWetParameter, 1.0f } });
    StereoRun run(2000);
    run.process(*engine);
    EXPECT_LT(run.peakOut(0, 2000), 1.5f);
    EXPECT_EQ(engine->getHighPassFadeCounter(), 0);
}

TEST(Engine, InvalidSampleRatesAreIgnored)
{
    const auto engine = makeEngine(48000.0);
    const double invalid[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), 0.0, -44100.0, 1e-300, 1e12 };
    for (const double sampleRate : invalid)
    {
        engine->prepare(sampleRate);
        EXPECT_EQ(engine->getSampleRate(), 48000.0) << sampleRate;
        EXPECT_EQ(engine->getHighPassFadeLength(), 480) << sampleRate;
        EXPECT_EQ(engine->getCoreA().getSampleRate(), 48000.0) << sampleRate;
    }
    StereoRun run(4000);
    run.process(*engine);
    EXPECT_TRUE(std::isfinite(run.peakOut(0, 4000)));
}

TEST(Engine, ParameterValuesAreCheckedBeforeTheyReachTheDsp)
{
    struct Case
    {
        float value, stored;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = { { -0.5f, 0.0f }, { 1.5f, 1.0f }, { inf, 1.0f }, { -inf, 0.0f }, { nan, 0.3f }, { 0.75f, 0.75f } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        const auto engine = makeEngine();
        loadValues(*engine, { { Engine::motionParameter, 0.3f } });
        engine->setParameter(Engine::motionParameter, c.value);
        EXPECT_EQ(engine->getParameter(Engine::motionParameter), c.stored);
        processSilence(*engine, 20000);
        EXPECT_FLOAT_EQ(engine->getCoreA().getMotions()[0], c.stored * 0.499f);
    }

    // Outside 0..10 nothing changes, and a NaN never reaches the lines.
    const auto engine = makeEngine();
    std::vector<float> before;
    for (int i = 0; i < Engine::numParameters; ++i)
        before.push_back(engine->getParameter(i));
    for (const int index : { -1, 11, 1000, -1000 })
        engine->setParameter(index, 0.9f);
    engine->setParameter(Engine::wrathParameter, nan);
    EXPECT_EQ(engine->getNumRamps(), 0);
    for (int i = 0; i < Engine::numParameters; ++i)
        EXPECT_EQ(engine->getParameter(i), before[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(engine->getParameter(-1), 0.0f);
    EXPECT_EQ(engine->getParameter(11), 0.0f);
    StereoRun run(3000);
    run.process(*engine);
    EXPECT_TRUE(std::isfinite(run.peakOut(0, 3000)));
}

// Hosts and editors read the values from their own threads while another thread stores
// them; ThreadSanitizer reports any access of the two that is not atomic.
TEST(Engine, ValuesAreReadWhileAnotherThreadStoresThem)
{
    const auto engine = makeEngine();
    std::atomic<bool> finished { false };
    std::thread writer([&] {
        for (int i = 0; i < 5000; ++i)
            engine->setParameter(Engine::sizeParameter, i % 2 == 0 ? 0.25f : 0.75f);
        finished = true;
    });
    int unexpected = 0;
    while (!finished)
    {
        const float v = engine->getParameter(Engine::sizeParameter);
        unexpected += v != 0.4f && v != 0.25f && v != 0.75f ? 1 : 0;
    }
    writer.join();
    EXPECT_EQ(unexpected, 0);
    EXPECT_EQ(engine->getParameter(Engine::sizeParameter), 0.75f);
}

// A state load or a prepare hands the low-pass a new cutoff without a glide. From the
// lowest to the highest cutoff, the old state used to ring out near Nyquist at 10 to 25
// times the signal's level; the filter now continues from the signal.
TEST(Engine, UnsmoothedLowPassJumpsAreFreeOfBursts)
{
    struct Case
    {
        double sampleRate;
        float from, to;
        double newSampleRate;
    };
    const Case cases[] = {
        { 44100.0, 0.0f, 1.0f, 44100.0 },
        { 48000.0, 0.1f, 1.0f, 48000.0 },
        { 44100.0, 1.0f, 0.0f, 44100.0 },
        { 96000.0, 1.0f, 1.0f, 44100.0 }, // a prepare that moves the default cutoff next to Nyquist
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.sampleRate << " Hz, " << c.from << " -> " << c.to);
        const auto engine = makeEngine(c.sampleRate);
        loadValues(*engine, { { Engine::lowPassFreqParameter, c.from }, { Engine::dryWetParameter, 1.0f }, { Engine::wrathParameter, 0.0f } });
        // A low, loud signal: what the voices carry mostly.
        constexpr int numSamples = 12000;
        StereoRun run(numSamples);
        for (int i = 0; i < numSamples; ++i)
        {
            run.inL[static_cast<size_t>(i)] = 0.8f * std::sin(static_cast<float>(i) * 0.01f);
            run.inR[static_cast<size_t>(i)] = 0.8f * std::cos(static_cast<float>(i) * 0.013f);
        }
        run.process(*engine, 0, 6000);
        const float before = run.peakOut(3000, 3000);
        if (c.newSampleRate != c.sampleRate)
            engine->prepare(c.newSampleRate);
        else
            loadValues(*engine, { { Engine::lowPassFreqParameter, c.to } });
        run.process(*engine, 6000, 6000);
        EXPECT_LT(run.peakOut(6000, 6000), 1.3f * before) << "before the jump the peak was " << before;
    }
}

// A NaN, an infinite or a huge sample (2^100 or more in magnitude) from the host is taken
// as silence: the output is, bit for bit, what the same signal with a zero in its place
// gives, in either mode and fully dry, with every kernel, into separate buffers and in place.
// A sample just below 2^100 is signal, if absurd, and is not zeroed.
TEST(Engine, NonFiniteAndHugeInputSamplesAreTakenAsSilence)
{
    constexpr int numSamples = 3000;
    constexpr int blockSize = 256;
    const int badLeft[] = { 1000, 2040 };
    const int badRight[] = { 1001, 2040, 2999 };
    struct Setting
    {
        const char* what;
        float mode, dryWet;
    };
    const Setting settings[] = { { "normal", 0.0f, 0.5f }, { "Spindlewarp", 1.0f, 0.7f }, { "fully dry", 0.0f, 0.0f } };
    const float badValues[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(), 0x1p100f,
                                -0x1p100f };
    const auto render = [&](ChorusKernel kernel, const Setting& setting, StereoRun& run, bool inPlace) {
        const auto engine = makeEngine();
        engine->setChorusKernel(kernel);
        loadValues(*engine, { { Engine::spindlewarpModeParameter, setting.mode }, { Engine::dryWetParameter, setting.dryWet } });
        if (inPlace)
        {
            run.outL = run.inL;
            run.outR = run.inR;
        }
        for (int start = 0; start < numSamples; start += blockSize)
        {
            const int count = std::min(blockSize, numSamples - start);
            if (inPlace)
            {
                float* io[2] = { run.outL.data() + start, run.outR.data() + start };
                const ProcessorModeScope mode;
                engine->process(io, io, count);
            }
            else
            {
                run.process(*engine, start, count);
            }
        }
    };
    for (const ChorusKernel kernel : chorusKernelsToTest(true))
        for (const Setting& setting : settings)
        {
            StereoRun reference(numSamples);
            for (const int i : badLeft)
                reference.inL[static_cast<size_t>(i)] = 0.0f;
            for (const int i : badRight)
                reference.inR[static_cast<size_t>(i)] = 0.0f;
            render(kernel, setting, reference, false);
            for (const float bad : badValues)
                for (const bool inPlace : { false, true })
                {
                    SCOPED_TRACE(testing::Message() << "kernel " << static_cast<int>(kernel) << ", " << setting.what
                                                    << ", " << bad << (inPlace ? ", in place" : ""));
                    StereoRun run(numSamples);
                    for (const int i : badLeft)
                        run.inL[static_cast<size_t>(i)] = bad;
                    for (const int i : badRight)
                        run.inR[static_cast<size_t>(i)] = bad;
                    render(kernel, setting, run, inPlace);
                    EXPECT_TRUE(sameBits(run.outL, reference.outL));
                    EXPECT_TRUE(sameBits(run.outR, reference.outR));
                }
            StereoRun belowTheLimit(numSamples);
            belowTheLimit.inL = reference.inL;
            belowTheLimit.inR = reference.inR;
            belowTheLimit.inL[static_cast<size_t>(badLeft[0])] = std::nextafter(0x1p100f, 0.0f);
            render(kernel, setting, belowTheLimit, false);
            EXPECT_FALSE(sameBits(belowTheLimit.outL, reference.outL));
        }
}

// A run of the largest samples a host can send, with the most feedback, which would make
// the voices' feedback overflow if it reached the lines (under the chorus's processor mode
// an overflow stops at the largest float; under the usual rounding to nearest, as a caller
// without that mode runs it, it becomes infinite, and infinities meeting make NaNs). No
// infinite or NaN value is left in the lines by the end of the block, none reaches the
// output, and the chorus sounds again with the next signal.
TEST(Engine, StateThatOverflowsIsClearedByTheEndOfTheBlock)
{
    constexpr int numSamples = 8192;
    constexpr int blockSize = 512;
    for (const ChorusKernel kernel : chorusKernelsToTest(true))
        for (const float mode : { 0.0f, 1.0f })
            for (const bool inProcessorMode : { true, false })
        {
            SCOPED_TRACE(testing::Message() << "kernel " << static_cast<int>(kernel) << ", mode " << mode
                                            << (inProcessorMode ? "" : ", rounding to nearest"));
            const auto engine = makeEngine();
            engine->setChorusKernel(kernel);
            loadValues(*engine, { { Engine::spindlewarpModeParameter, mode },
                                  { Engine::wrathParameter, 1.0f },
                                  { Engine::highPassFreqParameter, 0.5f } });
            StereoRun run(numSamples);
            for (int i = 1030; i < 1060; ++i)
            {
                run.inL[static_cast<size_t>(i)] = (i % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::max();
                run.inR[static_cast<size_t>(i)] = std::numeric_limits<float>::max();
            }
            for (int start = 0; start < numSamples; start += blockSize)
            {
                if (inProcessorMode)
                {
                    run.process(*engine, start, blockSize);
                    continue;
                }
                const float* in[2] = { run.inL.data() + start, run.inR.data() + start };
                float* out[2] = { run.outL.data() + start, run.outR.data() + start };
                engine->process(in, out, blockSize);
            }
            for (int i = 0; i < numSamples; ++i)
            {
                ASSERT_TRUE(std::isfinite(run.outL[static_cast<size_t>(i)])) << i;
                ASSERT_TRUE(std::isfinite(run.outR[static_cast<size_t>(i)])) << i;
            }
            EXPECT_GT(run.peakOut(numSamples - 2048, 2048), 0.01f);
            for (int line = 0; line < ChorusCore::numLines; ++line)
                for (uint32_t position = 0; position < ChorusCore::lineLength; ++position)
                {
                    ASSERT_TRUE(std::isfinite(engine->getCoreA().getLineSample(line, position))) << line << ", " << position;
                    ASSERT_TRUE(std::isfinite(engine->getCoreB().getLineSample(line, position))) << line << ", " << position;
                }
        }
}
