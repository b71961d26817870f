// Audio through the bundle's entry point.

#include "PluginUnderTest.h"

#include "effect/Engine.h"
#include "effect/ProcessorModeScope.h"
#include "effect/RandomGenerator.h"

#include <cmath>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace
{
constexpr double sampleRate = 44100.0;

struct Setting
{
    int index;
    float value;
};

// Settings that exercise every part of the engine: both banks, both filters, feedback, widening.
const std::vector<Setting> busySettings = {
    { 0, 0.7f }, { 1, 0.8f }, { 5, 0.6f }, { 6, 1.0f }, { 7, 0.6f }, { 8, 0.3f }, { 9, 0.7f }, { 10, 0.9f },
};

bool isSilent(const std::vector<float>& samples)
{
    return std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; });
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Loads the executable afresh (so the chorus voices start from the same phases),
// applies the settings as a host would and renders in the given blocks.
StereoBuffer renderFreshInstance(const StereoBuffer& input, const std::vector<Setting>& settings,
                                 const std::vector<int>& blockSizes)
{
    EXPECT_FALSE(isPluginLoaded());
    HostedPlugin plugin;
    std::string error;
    EXPECT_TRUE(plugin.load(getPluginPath(), error)) << error;
    if (plugin.getEffect() == nullptr)
        return {};
    AEffect* effect = plugin.getEffect();
    plugin.start(sampleRate, blockSizes.front());
    for (const Setting& s : settings)
        effect->setParameter(effect, s.index, s.value);
    StereoBuffer output = renderInBlocks(effect, input, blockSizes);
    plugin.unload();
    return output;
}
} // namespace

TEST_F(LoadedPlugin, SilenceInGivesZerosOut)
{
    for (const std::vector<Setting>& settings : { std::vector<Setting> {}, busySettings })
    {
        for (const Setting& s : settings)
            effect->setParameter(effect, s.index, s.value);
        plugin.start(sampleRate, 512);
        StereoBuffer silence;
        silence.left.assign(2 * 44100, 0.0f);
        silence.right.assign(2 * 44100, 0.0f);
        const StereoBuffer output = renderInBlocks(effect, silence, { 512 });
        EXPECT_TRUE(isSilent(output.left));
        EXPECT_TRUE(isSilent(output.right));
    }
}

TEST_F(LoadedPlugin, DryOnlyGivesTheInputBackBitForBit)
{
    plugin.start(sampleRate, 512);
    for (const Setting& s : busySettings)
        effect->setParameter(effect, s.index, s.value);
    effect->setParameter(effect, 9, 0.0f);
    const StereoBuffer input = makePluckedChord(sampleRate, 1.0);
    renderInBlocks(effect, input, { 512 }); // lets every glide settle
    const StereoBuffer output = renderInBlocks(effect, input, { 512 });
    EXPECT_TRUE(sameBits(output.left, input.left));
    EXPECT_TRUE(sameBits(output.right, input.right));
}

TEST_F(LoadedPlugin, LeftOnlyInputLeavesTheRightOutputSilent)
{
    for (const std::vector<Setting>& settings : { std::vector<Setting> {}, busySettings })
    {
        for (const Setting& s : settings)
            effect->setParameter(effect, s.index, s.value);
        plugin.start(sampleRate, 512);
        StereoBuffer input = makePluckedChord(sampleRate, 1.0);
        std::fill(input.right.begin(), input.right.end(), 0.0f);
        const StereoBuffer output = renderInBlocks(effect, input, { 512 });
        EXPECT_FALSE(isSilent(output.left));
        EXPECT_TRUE(isSilent(output.right));
    }
}

TEST(PluginProcessing, OutputDoesNotDependOnTheHostsBlockSplit)
{
    const StereoBuffer input = makePluckedChord(sampleRate, 1.5);
    const StereoBuffer regular = renderFreshInstance(input, busySettings, { 512 });
    const StereoBuffer irregular = renderFreshInstance(input, busySettings, { 1, 3, 17, 128, 1000, 511, 64, 4096, 7 });
    const StereoBuffer single = renderFreshInstance(input, busySettings, { input.getNumFrames() });
    EXPECT_FALSE(isSilent(regular.left));
    EXPECT_TRUE(sameBits(irregular.left, regular.left));
    EXPECT_TRUE(sameBits(irregular.right, regular.right));
    EXPECT_TRUE(sameBits(single.left, regular.left));
    EXPECT_TRUE(sameBits(single.right, regular.right));
}

TEST(PluginProcessing, EqualsTheEngineDrivenDirectly)
{
    struct Case
    {
        const char* what;
        std::vector<Setting> settings;
    };
    const Case cases[] = {
        { "defaults", {} },
        { "Spindlewarp and both filters", busySettings },
    };
    const StereoBuffer input = makePluckedChord(sampleRate, 2.0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const StereoBuffer throughHost = renderFreshInstance(input, c.settings, { 512 });

        // The same start phases as a fresh load's first instance.
        getChorusRandomGenerator().setSeed(0);
        Engine engine;
        engine.prepare(sampleRate);
        for (const Setting& s : c.settings)
            engine.setParameter(s.index, s.value);
        StereoBuffer direct;
        direct.left.assign(input.left.size(), 0.0f);
        direct.right.assign(input.right.size(), 0.0f);
        for (int start = 0; start < input.getNumFrames(); start += 512)
        {
            const int n = std::min(512, input.getNumFrames() - start);
            const float* in[2] = { input.left.data() + start, input.right.data() + start };
            float* out[2] = { direct.left.data() + start, direct.right.data() + start };
            const ProcessorModeScope mode;
            engine.process(in, out, n);
        }
        EXPECT_FALSE(isSilent(direct.left));
        EXPECT_TRUE(sameBits(throughHost.left, direct.left));
        EXPECT_TRUE(sameBits(throughHost.right, direct.right));
    }
}

#if defined(__x86_64__)
TEST_F(LoadedPlugin, HostsControlWordIsUnchangedAfterProcessing)
{
    plugin.start(sampleRate, 256);
    const StereoBuffer input = makePluckedChord(sampleRate, 0.05);
    const unsigned int original = _mm_getcsr();
    // The usual default; round-up with flush-to-zero; round-down.
    for (const unsigned int hostWord : { 0x1F80u, 0xDF80u, 0x3F80u })
    {
        SCOPED_TRACE(hostWord);
        _mm_setcsr(hostWord);
        renderInBlocks(effect, input, { 256 });
        const unsigned int after = _mm_getcsr();
        _mm_setcsr(original);
        // The exception flags (bits 0-5) are the processor's record of what happened, not a mode.
        EXPECT_EQ(after & ~0x3Fu, hostWord);
    }
}
#endif

TEST_F(LoadedPlugin, OddRatesAndBlockSizesFromTheHostAreSurvived)
{
    plugin.start(sampleRate, 512);
    const StereoBuffer input = makePluckedChord(sampleRate, 0.2);
    renderInBlocks(effect, input, { 512 });
    for (const float rate : { 0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN(), 1e30f })
        plugin.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
    for (const intptr_t blockSize : { intptr_t { 0 }, intptr_t { -1 }, intptr_t { INT32_MAX } })
        plugin.dispatch(effSetBlockSize, 0, blockSize);
    const StereoBuffer output = renderInBlocks(effect, input, { 512 });
    EXPECT_TRUE(std::all_of(output.left.begin(), output.left.end(), [](float s) { return std::isfinite(s); }));
    EXPECT_FALSE(isSilent(output.left));
}
