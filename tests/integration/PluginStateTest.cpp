// The effect's state chunk through effGetChunk and effSetChunk.

#include "PluginUnderTest.h"
#include "ThreadCpuTime.h"

#include "effect/Engine.h"
#include "effect/ProcessorModeScope.h"
#include "effect/RandomGenerator.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

namespace
{
// Every value differs from its default and from 0, so a value that is wrongly
// reset, defaulted or zeroed shows.
const std::vector<double> startValues = { 0.61, 0.62, 0.63, 0.64, 0.65, 0.66, 0.67, 0.68, 0.69, 0.71, 0.72 };

std::vector<float> asFloats(const std::vector<double>& values)
{
    return std::vector<float>(values.begin(), values.end());
}
} // namespace

TEST_F(LoadedPlugin, DefaultChunkIsTheDocumentedNinetySixBytes)
{
    const std::vector<unsigned char> expected = {
        0x01, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0xA0, 0x99, 0x99, 0xD9, 0x3F, // 0.4f
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F, // 0.5
        0x00, 0x00, 0x00, 0xA0, 0x99, 0x99, 0xD9, 0x3F, // 0.4f
        0x00, 0x00, 0x00, 0xA0, 0x99, 0x99, 0xD9, 0x3F, // 0.4f
        0x00, 0x00, 0x00, 0x40, 0x33, 0x33, 0xD3, 0x3F, // 0.3f
        0x00, 0x00, 0x00, 0x40, 0x33, 0x33, 0xD3, 0x3F, // 0.3f
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F, // 1
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F, // 0.5
        0x00, 0x00, 0x00, 0xA0, 0x99, 0x99, 0xB9, 0x3F, // 0.1f
    };
    void* data = nullptr;
    const intptr_t size = plugin.dispatch(effGetChunk, 0, 0, &data);
    ASSERT_EQ(size, 96);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + 96),
              expected);
    // Asked again for an unchanged effect: the same bytes; the preset flag changes nothing.
    EXPECT_EQ(plugin.getChunk(), expected);
    void* presetData = nullptr;
    ASSERT_EQ(plugin.dispatch(effGetChunk, 1, 0, &presetData), 96);
    EXPECT_EQ(std::memcmp(presetData, expected.data(), 96), 0);
}

// A host copies the chunk after effGetChunk returns. Another thread saving meanwhile (an
// autosave beside a preset save) must neither free nor overwrite it.
TEST_F(LoadedPlugin, EachThreadsChunkStaysValidUntilItsNextRequest)
{
    effect->setParameter(effect, 0, 0.25f);
    void* first = nullptr;
    ASSERT_EQ(plugin.dispatch(effGetChunk, 0, 0, &first), 96);
    ASSERT_NE(first, nullptr);
    const std::vector<unsigned char> firstBytes(static_cast<unsigned char*>(first), static_cast<unsigned char*>(first) + 96);

    std::vector<unsigned char> otherBytes;
    std::thread other([&] {
        effect->setParameter(effect, 0, 0.75f);
        otherBytes = plugin.getChunk();
    });
    other.join();
    ASSERT_EQ(otherBytes.size(), 96u);
    EXPECT_NE(otherBytes, firstBytes);
    EXPECT_EQ(std::memcmp(first, firstBytes.data(), 96), 0);

    // This thread's next request replaces its own chunk.
    EXPECT_EQ(plugin.getChunk(), otherBytes);
}

TEST_F(LoadedPlugin, ChunksAreSavedOnSeveralThreadsAtOnce)
{
    std::atomic<int> damaged { 0 };
    auto save = [&] {
        for (int i = 0; i < 500; ++i)
        {
            void* data = nullptr;
            const intptr_t size = plugin.dispatch(effGetChunk, 0, 0, &data);
            if (size != 96 || data == nullptr)
            {
                ++damaged;
                continue;
            }
            const std::vector<unsigned char> bytes(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + 96);
            const std::vector<unsigned char> header = { 1, 0, 0, 0, 11, 0, 0, 0 };
            double firstValue = 0.0;
            std::memcpy(&firstValue, bytes.data() + 8, 8);
            if (!std::equal(header.begin(), header.end(), bytes.begin()) || !(firstValue == 0.25 || firstValue == 0.75))
                ++damaged;
        }
    };
    effect->setParameter(effect, 0, 0.25f);
    std::atomic<bool> saving { true };
    std::thread changer([&] {
        for (int i = 0; saving; ++i)
            effect->setParameter(effect, 0, i % 2 == 0 ? 0.75f : 0.25f);
    });
    std::thread first(save), second(save);
    save();
    first.join();
    second.join();
    saving = false;
    changer.join();
    EXPECT_EQ(damaged.load(), 0);
}

TEST_F(LoadedPlugin, ChunkRestoresEveryValue)
{
    for (int i = 0; i < effect->numParams; ++i)
        effect->setParameter(effect, i, static_cast<float>(startValues[static_cast<size_t>(i)]));
    const std::vector<unsigned char> saved = plugin.getChunk();
    const std::string savedDisplay = plugin.getParameterDisplay(9);

    for (int i = 0; i < effect->numParams; ++i)
        effect->setParameter(effect, i, 0.05f);
    std::vector<unsigned char> copy = saved;
    EXPECT_EQ(plugin.dispatch(effSetChunk, 0, static_cast<intptr_t>(copy.size()), copy.data()), 1);
    std::fill(copy.begin(), copy.end(), 0xEE); // the effect kept its own copy

    EXPECT_EQ(getAllParameters(), asFloats(startValues));
    EXPECT_EQ(plugin.getParameterDisplay(9), savedDisplay);
    EXPECT_EQ(plugin.getChunk(), saved);
}

TEST_F(LoadedPlugin, ChunkCases)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        std::vector<unsigned char> chunk;
        std::vector<double> expected;
        bool isAccepted = true;
    };
    auto withValues = [](std::initializer_list<std::pair<int, double>> changes) {
        std::vector<double> values = startValues;
        for (const auto& [index, value] : changes)
            values[static_cast<size_t>(index)] = value;
        return values;
    };
    auto cut = [](std::vector<unsigned char> bytes, size_t size) {
        bytes.resize(size);
        return bytes;
    };
    const std::vector<double> eleven = { 0.11, 0.12, 0.13, 0.14, 0.15, 0.16, 0.17, 0.18, 0.19, 0.21, 0.22 };
    std::vector<double> thirteen = eleven;
    thirteen.push_back(0.5);
    thirteen.push_back(0.5);

    const Case cases[] = {
        { "fewer values", makeChunk(1, 2, { 0.9, 0.8 }), withValues({ { 0, 0.9 }, { 1, 0.8 } }) },
        // Version 1 is the only format the effect has ever written.
        { "an unknown version", makeChunk(7, 2, { 0.9, 0.8 }), startValues, false },
        { "version 0", makeChunk(0, 11, eleven), startValues, false },
        { "version 2", makeChunk(2, 11, eleven), startValues, false },
        { "three bytes", { 1, 0, 0 }, startValues, false },
        { "random bytes", { 0x9d, 0x41, 0xe2, 0x07, 0x33, 0xc8, 0x5a, 0x10, 0x6f, 0xb1, 0x02, 0xee }, startValues, false },
        { "count 0", makeChunk(1, 0, {}), startValues },
        { "a full chunk", makeChunk(1, 11, eleven), eleven },
        { "surplus values are dropped", makeChunk(1, 13, thirteen), eleven },
        { "a huge count applies what is there", makeChunk(1, 0xFFFFFFFFu, { 0.3, 0.2, 0.1 }),
          withValues({ { 0, 0.3 }, { 1, 0.2 }, { 2, 0.1 } }) },
        { "a truncated chunk applies only whole values",
          cut(makeChunk(1, 11, eleven), 8 + 5 * 8 + 4),
          withValues({ { 0, 0.11 }, { 1, 0.12 }, { 2, 0.13 }, { 3, 0.14 }, { 4, 0.15 } }) },
        { "shorter than its header", cut(makeChunk(1, 11, eleven), 7), startValues, false },
        { "a header only, count 11", makeChunk(1, 11, {}), startValues },
        { "NaN ignored, others clamped", makeChunk(1, 4, { nan, 2.0, -1.0, 0.5 }),
          withValues({ { 1, 1.0 }, { 2, 0.0 }, { 3, 0.5 } }) },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> start = makeChunk(1, 11, startValues);
        plugin.dispatch(effSetChunk, 0, static_cast<intptr_t>(start.size()), start.data());
        ASSERT_EQ(getAllParameters(), asFloats(startValues));

        std::vector<unsigned char> chunk = c.chunk;
        // Processor time, not the wall clock: a huge count must not be walked, and a busy
        // machine must not fail the test.
        const double before = d1test::threadCpuSeconds();
        // 1 for a chunk the effect took, 0 for one it refused.
        EXPECT_EQ(plugin.dispatch(effSetChunk, 0, static_cast<intptr_t>(chunk.size()), chunk.data()),
                  c.isAccepted ? 1 : 0);
        EXPECT_LT(d1test::threadCpuSeconds() - before, 1.0);
        EXPECT_EQ(getAllParameters(), asFloats(c.expected));
    }
}

TEST_F(LoadedPlugin, EmptyOrMissingChunkChangesNothing)
{
    std::vector<unsigned char> start = makeChunk(1, 11, startValues);
    plugin.dispatch(effSetChunk, 0, static_cast<intptr_t>(start.size()), start.data());

    std::vector<unsigned char> someBytes = makeChunk(1, 11, { 0.0, 0.0 });
    EXPECT_EQ(plugin.dispatch(effSetChunk, 0, 96, nullptr), 0);
    EXPECT_EQ(plugin.dispatch(effSetChunk, 0, 0, someBytes.data()), 0);
    EXPECT_EQ(plugin.dispatch(effSetChunk, 0, -5, someBytes.data()), 0);
    EXPECT_EQ(plugin.dispatch(effGetChunk, 0, 0, nullptr), 0);
    EXPECT_EQ(getAllParameters(), asFloats(startValues));
}

TEST_F(LoadedPlugin, LoadedValuesReachTheSoundAtOnce)
{
    // Dry/Wet 0 from a chunk needs no glide: the very first block is the dry input.
    std::vector<double> values = { 0.4, 0.5, 0.4, 0.4, 0.3, 0.3, 0.0, 1.0, 0.0, 0.0, 0.1 };
    std::vector<unsigned char> chunk = makeChunk(1, 11, values);
    plugin.start(44100.0, 64);
    plugin.dispatch(effSetChunk, 0, static_cast<intptr_t>(chunk.size()), chunk.data());
    const StereoBuffer input = makePluckedChord(44100.0, 0.05);
    const StereoBuffer output = renderInBlocks(effect, input, { 64 });
    EXPECT_EQ(output.left, input.left);
    EXPECT_EQ(output.right, input.right);
}

TEST_F(LoadedPlugin, LoadingStateLeavesNoGlideHalfway)
{
    // A glide towards Dry/Wet 0 has just begun when a chunk arrives that does not set
    // Dry/Wet: the effect reports 0, so from the next sample on it must sound dry only.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> defaults = { 0.4, 0.5, 0.4, 0.4, 0.3, 0.3, 0.0, 1.0, 0.0, 0.5, 0.1 };
    std::vector<double> defaultsWithNaNForDryWet = defaults;
    defaultsWithNaNForDryWet[9] = nan;
    struct Case
    {
        const char* what;
        std::vector<unsigned char> chunk;
    };
    const Case cases[] = {
        { "count 0", makeChunk(1, 0, {}) },
        { "only another parameter", makeChunk(1, 1, { 0.7 }) },
        { "a NaN for the gliding parameter", makeChunk(1, 11, defaultsWithNaNForDryWet) },
    };
    const StereoBuffer input = makePluckedChord(44100.0, 0.05);
    plugin.start(44100.0, 64);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> start = makeChunk(1, 11, defaults);
        plugin.dispatch(effSetChunk, 0, static_cast<intptr_t>(start.size()), start.data());
        renderInBlocks(effect, input, { 64 });

        effect->setParameter(effect, 9, 0.0f);
        std::vector<unsigned char> chunk = c.chunk;
        plugin.dispatch(effSetChunk, 0, static_cast<intptr_t>(chunk.size()), chunk.data());
        EXPECT_EQ(effect->getParameter(effect, 9), 0.0f);
        const StereoBuffer output = renderInBlocks(effect, input, { 64 });
        EXPECT_EQ(output.left, input.left);
        EXPECT_EQ(output.right, input.right);
    }
}

namespace
{
/** Pink noise (white noise from a fixed seed through Paul Kellet's economy filter). */
StereoBuffer makePinkNoise(int numFrames, uint32_t seed)
{
    StereoBuffer noise;
    noise.left.resize(static_cast<size_t>(numFrames));
    noise.right.resize(static_cast<size_t>(numFrames));
    for (std::vector<float>* channel : { &noise.left, &noise.right })
    {
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
        for (float& sample : *channel)
        {
            seed = seed * 1664525u + 1013904223u;
            const float white = static_cast<float>(static_cast<int32_t>(seed)) * (1.0f / 2147483648.0f);
            b0 = 0.99765f * b0 + white * 0.0990460f;
            b1 = 0.96300f * b1 + white * 0.2965164f;
            b2 = 0.57000f * b2 + white * 1.0526913f;
            sample = (b0 + b1 + b2 + white * 0.1848f) * 0.2f;
        }
    }
    return noise;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

constexpr int loadBlockSize = 512;
const std::vector<double> loadedValues = { 0.7, 0.3, 0.6, 0.8, 0.5, 0.7, 0.0, 0.6, 0.2, 0.7, 0.5 };

/** Renders input through the bundle, loaded afresh and started at 44.1 kHz, in
    loadBlockSize-frame blocks, calling beforeBlock(plugin, block) before each. */
StereoBuffer renderInLoadBlocks(const StereoBuffer& input, const std::function<void(HostedPlugin&, int)>& beforeBlock)
{
    return renderWithFreshLoad([&](HostedPlugin& plugin, AEffect* effect) {
        plugin.start(44100.0, loadBlockSize);
        StereoBuffer output = input;
        for (int block = 0; block * loadBlockSize < input.getNumFrames(); ++block)
        {
            beforeBlock(plugin, block);
            const int start = block * loadBlockSize;
            const int n = std::min(loadBlockSize, input.getNumFrames() - start);
            float* inputs[2] = { const_cast<float*>(input.left.data()) + start, const_cast<float*>(input.right.data()) + start };
            float* outputsOfBlock[2] = { output.left.data() + start, output.right.data() + start };
            effect->processReplacing(effect, inputs, outputsOfBlock, n);
        }
        return output;
    });
}

/** Renders input through the bundle started at 44.1 kHz in 512-frame blocks, with a chunk
    of loadedValues set before block loadBeforeBlock. */
StereoBuffer renderWithLoad(const StereoBuffer& input, int loadBeforeBlock)
{
    return renderInLoadBlocks(input, [&](HostedPlugin& plugin, int block) {
        if (block == loadBeforeBlock)
        {
            std::vector<unsigned char> chunk = makeChunk(1, 11, loadedValues);
            EXPECT_EQ(plugin.dispatch(effSetChunk, 0, static_cast<intptr_t>(chunk.size()), chunk.data()), 1);
        }
    });
}

/** The same through the chorus's plain scalar engine in this process, the loaded values
    handed to its DSP at once, in index order and without a glide, between two blocks. */
StereoBuffer renderWithLoadDirectly(const StereoBuffer& input, int loadBeforeBlock)
{
    getChorusRandomGenerator().setSeed(0); // the start phases of a fresh load's first instance
    Engine engine;
    engine.setChorusKernel(ChorusKernel::scalar);
    engine.prepare(44100.0);
    StereoBuffer output = input;
    for (int block = 0; block * loadBlockSize < input.getNumFrames(); ++block)
    {
        if (block == loadBeforeBlock)
        {
            engine.clearRamps();
            for (int i = 0; i < Engine::numParameters; ++i)
                engine.setParameter(i, static_cast<float>(loadedValues[static_cast<size_t>(i)]));
            engine.applyAllParameters();
        }
        const int start = block * loadBlockSize;
        const int n = std::min(loadBlockSize, input.getNumFrames() - start);
        const float* in[2] = { input.left.data() + start, input.right.data() + start };
        float* out[2] = { output.left.data() + start, output.right.data() + start };
        const ProcessorModeScope mode;
        engine.process(in, out, n);
    }
    return output;
}
} // namespace

// A state loaded before the first block, or between two blocks of a running stream,
// reaches the sound at once: the output is bit for bit what the values handed to the
// DSP together at that point give.
TEST(PluginState, LoadedStateSoundsAsTheValuesAppliedAtOnce)
{
    const StereoBuffer input = makePinkNoise(40 * loadBlockSize, 40);
    for (const int loadBeforeBlock : { 0, 7 })
    {
        SCOPED_TRACE(loadBeforeBlock);
        const StereoBuffer throughHost = renderWithLoad(input, loadBeforeBlock);
        const StereoBuffer direct = renderWithLoadDirectly(input, loadBeforeBlock);
        ASSERT_EQ(throughHost.getNumFrames(), input.getNumFrames());
        EXPECT_TRUE(sameBits(throughHost.left, direct.left));
        EXPECT_TRUE(sameBits(throughHost.right, direct.right));
    }
}

namespace
{
/** A host's setParameter before a block. */
struct HostChange
{
    int block;
    int index;
    float value;
};

/** Renders input through the bundle started at 44.1 kHz in 512-frame blocks, the changes
    set before their blocks; before block reloadBeforeBlock (when not negative) the host
    gets the effect's chunk and sets those same bytes again, as on an undo or a preset
    recall. */
StereoBuffer renderWithReload(const StereoBuffer& input, const std::vector<HostChange>& changes, int reloadBeforeBlock)
{
    return renderInLoadBlocks(input, [&](HostedPlugin& plugin, int block) {
        AEffect* effect = plugin.getEffect();
        for (const HostChange& change : changes)
            if (change.block == block)
                effect->setParameter(effect, change.index, change.value);
        if (block == reloadBeforeBlock)
        {
            void* data = nullptr;
            const intptr_t size = plugin.dispatch(effGetChunk, 0, 0, &data);
            EXPECT_EQ(size, 96);
            std::vector<unsigned char> chunk(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
            EXPECT_EQ(plugin.dispatch(effSetChunk, 0, size, chunk.data()), 1);
        }
    });
}
} // namespace

// Once the glides have landed, a host that sets the chunk it just got changes nothing:
// the output goes on bit for bit as without it.
TEST(PluginState, ReloadingTheCurrentChunkLeavesTheSoundBitForBit)
{
    struct Case
    {
        const char* what;
        std::vector<HostChange> changes;
    };
    const Case cases[] = {
        { "only Low Pass Freq", { { 2, 7, 0.3f } } },
        { "every parameter",
          { { 2, 0, 0.8f }, { 2, 7, 0.3f }, { 3, 1, 0.65f }, { 3, 2, 0.55f }, { 4, 3, 0.7f }, { 4, 4, 0.45f },
            { 5, 5, 0.35f }, { 5, 6, 1.0f }, { 6, 8, 0.4f }, { 6, 9, 0.8f }, { 7, 10, 0.6f } } },
    };
    const StereoBuffer input = makePinkNoise(60 * loadBlockSize, 45);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const StereoBuffer reloaded = renderWithReload(input, c.changes, 40);
        const StereoBuffer untouched = renderWithReload(input, c.changes, -1);
        ASSERT_EQ(reloaded.getNumFrames(), input.getNumFrames());
        ASSERT_EQ(untouched.getNumFrames(), input.getNumFrames());
        EXPECT_NE(untouched.left, input.left) << "the effect does something";
        EXPECT_TRUE(sameBits(reloaded.left, untouched.left));
        EXPECT_TRUE(sameBits(reloaded.right, untouched.right));
    }
}
