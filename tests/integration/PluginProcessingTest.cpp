// Audio through the bundle's entry point.

#include "PluginUnderTest.h"

#include "effect/Engine.h"
#include "effect/ProcessorModeScope.h"
#include "effect/RandomGenerator.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include <sys/mman.h>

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

/** A fresh load of the executable (so the chorus voices start from the same phases),
    started at the given rate and block size, with the settings applied as a host
    applies them. Made only inside inFreshProcess, one per process. */
struct FreshInstance
{
    FreshInstance(double rate, int blockSize, const std::vector<Setting>& settings, bool rateBeforeBlockSize = true)
    {
        EXPECT_FALSE(isPluginLoaded());
        std::string error;
        EXPECT_TRUE(plugin.load(getPluginPath(), error)) << error;
        effect = plugin.getEffect();
        if (effect == nullptr)
            return;
        if (rateBeforeBlockSize)
        {
            plugin.start(rate, blockSize);
        }
        else
        {
            plugin.dispatch(effSetBlockSize, 0, blockSize);
            plugin.dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
            plugin.dispatch(effMainsChanged, 0, 1);
        }
        for (const Setting& s : settings)
            effect->setParameter(effect, s.index, s.value);
    }
    ~FreshInstance() { plugin.unload(); }

    HostedPlugin plugin;
    AEffect* effect = nullptr;
};

StereoBuffer renderFreshInstance(const StereoBuffer& input, const std::vector<Setting>& settings,
                                 const std::vector<int>& blockSizes, double rate = sampleRate,
                                 bool rateBeforeBlockSize = true)
{
    std::vector<StereoBuffer> outputs = inFreshProcess([&] {
        FreshInstance instance(rate, blockSizes.front(), settings, rateBeforeBlockSize);
        if (instance.effect == nullptr)
            return std::vector<StereoBuffer> {};
        return std::vector<StereoBuffer> { renderInBlocks(instance.effect, input, blockSizes) };
    });
    return outputs.empty() ? StereoBuffer {} : std::move(outputs.front());
}

/** Which of its buffers a host leaves out. */
enum class Missing
{
    nothing,
    inputArray,
    leftInput,
    rightInput,
    rightOutput,
    outputArray,
};

/** A part of a signal and how the host hands it over: in blocks of blockSize, with
    some buffers missing. */
struct Part
{
    const StereoBuffer& signal;
    Missing missing = Missing::nothing;
    int blockSize = 512;
};

constexpr float untouched = 7.0f; // in the host's output buffers before each call

/** Renders the parts one after another through one fresh instance. */
std::vector<StereoBuffer> renderPartsInThisProcess(const std::vector<Part>& parts)
{
    FreshInstance instance(sampleRate, 512, busySettings);
    std::vector<StereoBuffer> outputs;
    for (const Part& part : parts)
    {
        StereoBuffer output;
        output.left.assign(part.signal.left.size(), untouched);
        output.right.assign(part.signal.right.size(), untouched);
        for (int start = 0; instance.effect != nullptr && start < part.signal.getNumFrames(); start += part.blockSize)
        {
            const int n = std::min(part.blockSize, part.signal.getNumFrames() - start);
            // Copies, so every block has buffers of its own, freed after the call.
            std::vector<float> inL(part.signal.left.begin() + start, part.signal.left.begin() + start + n);
            std::vector<float> inR(part.signal.right.begin() + start, part.signal.right.begin() + start + n);
            std::vector<float> outL(static_cast<size_t>(n), untouched), outR(outL);
            float* inputs[2] = { part.missing == Missing::leftInput ? nullptr : inL.data(),
                                 part.missing == Missing::rightInput ? nullptr : inR.data() };
            float* outputs[2] = { outL.data(), part.missing == Missing::rightOutput ? nullptr : outR.data() };
            instance.effect->processReplacing(instance.effect, part.missing == Missing::inputArray ? nullptr : inputs,
                                              part.missing == Missing::outputArray ? nullptr : outputs, n);
            std::copy(outL.begin(), outL.end(), output.left.begin() + start);
            std::copy(outR.begin(), outR.end(), output.right.begin() + start);
        }
        outputs.push_back(std::move(output));
    }
    return outputs;
}

std::vector<StereoBuffer> renderParts(const std::vector<Part>& parts)
{
    return inFreshProcess([&] { return renderPartsInThisProcess(parts); });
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

// The host's sample rate must reach the chorus (every delay, rate and filter depends on
// it), whether the host sets it before or after the block size.
TEST(PluginProcessing, EqualsTheEngineDrivenDirectlyAtTheHostsRate)
{
    struct Case
    {
        const char* what;
        std::vector<Setting> settings;
        bool rateBeforeBlockSize;
    };
    const Case cases[] = {
        { "defaults", {}, true },
        { "Spindlewarp and both filters", busySettings, true },
        { "Spindlewarp and both filters, block size set first", busySettings, false },
    };
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(rate);
            const StereoBuffer input = makePluckedChord(rate, 1.0);
            const StereoBuffer throughHost = renderFreshInstance(input, c.settings, { 512 }, rate, c.rateBeforeBlockSize);

            // The same start phases as a fresh load's first instance.
            getChorusRandomGenerator().setSeed(0);
            Engine engine;
            engine.prepare(rate);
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
}

// A host may pass null buffer arrays or null channels. A missing input is silence, a
// missing output's samples go nowhere, and without outputs the block is skipped; every
// sample the host does receive is exactly what complete buffers would have given.
TEST(PluginProcessing, MissingHostBuffersActAsSilenceOrAreSkipped)
{
    const StereoBuffer chord = makePluckedChord(sampleRate, 0.25);
    StereoBuffer silence = chord;
    std::fill(silence.left.begin(), silence.left.end(), 0.0f);
    std::fill(silence.right.begin(), silence.right.end(), 0.0f);
    StereoBuffer leftOnly = chord;
    leftOnly.right = silence.right;
    StereoBuffer rightOnly = chord;
    rightOnly.left = silence.left;

    // What complete buffers give: the chord, then the second part, then the chord again.
    const std::vector<StereoBuffer> thenSilence = renderParts({ { chord }, { silence }, { chord } });
    const std::vector<StereoBuffer> thenLeftOnly = renderParts({ { chord }, { leftOnly }, { chord } });
    const std::vector<StereoBuffer> thenRightOnly = renderParts({ { chord }, { rightOnly }, { chord } });
    const std::vector<StereoBuffer> thenChord = renderParts({ { chord }, { chord }, { chord } });
    const std::vector<StereoBuffer> chordTwice = renderParts({ { chord }, { chord } });
    ASSERT_EQ(thenSilence.size(), 3u);
    EXPECT_FALSE(isSilent(thenSilence[1].left)); // the chorus's tail

    struct Case
    {
        const char* what;
        Part second;
        const std::vector<StereoBuffer>& expected;
        bool rightArrives;
    };
    const Case cases[] = {
        { "null input array", { chord, Missing::inputArray }, thenSilence, true },
        { "null input array, one call longer than any buffer", { chord, Missing::inputArray, chord.getNumFrames() },
          thenSilence, true },
        { "null left input", { chord, Missing::leftInput }, thenRightOnly, true },
        { "null right input", { chord, Missing::rightInput }, thenLeftOnly, true },
        { "null right output", { chord, Missing::rightOutput }, thenChord, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<StereoBuffer> output = renderParts({ { chord }, c.second, { chord } });
        ASSERT_EQ(output.size(), 3u);
        EXPECT_TRUE(sameBits(output[1].left, c.expected[1].left));
        if (c.rightArrives)
        {
            EXPECT_TRUE(sameBits(output[1].right, c.expected[1].right));
        }
        else
        {
            EXPECT_TRUE(std::all_of(output[1].right.begin(), output[1].right.end(), [](float s) { return s == untouched; }));
        }
        EXPECT_TRUE(sameBits(output[2].left, c.expected[2].left));
        EXPECT_TRUE(sameBits(output[2].right, c.expected[2].right));
    }

    // Without outputs nothing is processed: the chorus goes on as if the part never came.
    const std::vector<StereoBuffer> skipped = renderParts({ { chord }, { chord, Missing::outputArray }, { chord } });
    ASSERT_EQ(skipped.size(), 3u);
    EXPECT_TRUE(std::all_of(skipped[1].left.begin(), skipped[1].left.end(), [](float s) { return s == untouched; }));
    EXPECT_TRUE(sameBits(skipped[2].left, chordTwice[1].left));
    EXPECT_TRUE(sameBits(skipped[2].right, chordTwice[1].right));
}

// One NaN, infinite or huge (2^100 or more in magnitude) sample from the host (another
// plug-in's fault upstream) is taken as silence: every output sample is finite, and exactly
// what a zero in its place gives, in either mode and fully dry (where NaN times the wet gain
// of 0 would still be NaN), also with the most feedback.
TEST(PluginProcessing, NonFiniteAndHugeInputSamplesAreTakenAsSilence)
{
    struct Case
    {
        const char* what;
        std::vector<Setting> settings;
    };
    const Case cases[] = {
        { "defaults", {} },
        { "Spindlewarp and both filters", busySettings },
        { "fully dry", { { 9, 0.0f } } },
        { "Wrath 1", { { 1, 1.0f } } },
    };
    const float badValues[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), 3e38f, 0x1p100f, -0x1p100f };
    constexpr int badFrame = 5000; // inside the tenth block of 512
    StereoBuffer withZero = makePluckedChord(sampleRate, 0.5);
    withZero.left[badFrame] = 0.0f;
    withZero.right[badFrame + 1] = 0.0f;
    for (const Case& c : cases)
    {
        const StereoBuffer expected = renderFreshInstance(withZero, c.settings, { 512 });
        ASSERT_EQ(expected.getNumFrames(), withZero.getNumFrames());
        for (const float bad : badValues)
        {
            SCOPED_TRACE(testing::Message() << c.what << ", " << bad);
            StereoBuffer input = withZero;
            input.left[badFrame] = bad;
            input.right[badFrame + 1] = bad;
            const StereoBuffer output = renderFreshInstance(input, c.settings, { 512 });
            const auto finite = [](const std::vector<float>& samples) {
                return std::all_of(samples.begin(), samples.end(), [](float s) { return std::isfinite(s); });
            };
            EXPECT_TRUE(finite(output.left));
            EXPECT_TRUE(finite(output.right));
            EXPECT_TRUE(sameBits(output.left, expected.left));
            EXPECT_TRUE(sameBits(output.right, expected.right));
        }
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

namespace
{
/** Full-scale white noise from a fixed seed. */
StereoBuffer makeLoudNoise(double seconds)
{
    StereoBuffer noise;
    const auto numFrames = static_cast<size_t>(seconds * sampleRate);
    noise.left.resize(numFrames);
    noise.right.resize(numFrames);
    uint32_t state = 12345;
    for (size_t i = 0; i < numFrames; ++i)
        for (std::vector<float>* channel : { &noise.left, &noise.right })
        {
            state = state * 1664525u + 1013904223u;
            (*channel)[i] = static_cast<float>(static_cast<int32_t>(state)) * (1.0f / 2147483648.0f);
        }
    return noise;
}

StereoBuffer makeSilence(double seconds)
{
    StereoBuffer silence;
    silence.left.assign(static_cast<size_t>(seconds * sampleRate), 0.0f);
    silence.right = silence.left;
    return silence;
}

float peakFrom(const StereoBuffer& buffer, int firstFrame)
{
    float peak = 0.0f;
    for (const std::vector<float>* channel : { &buffer.left, &buffer.right })
        for (size_t i = static_cast<size_t>(firstFrame); i < channel->size(); ++i)
            peak = std::max(peak, std::fabs((*channel)[i]));
    return peak;
}
} // namespace

// The second bank stands still while Spindlewarp Mode is off, and the high-pass while it
// is off and faded out: switched on again later, neither plays the audio it held from
// before. Silence in after the switch is silence out once the first block is through.
TEST_F(LoadedPlugin, SectionsSwitchedOnAgainPlayNoAudioFromBefore)
{
    struct Case
    {
        const char* what;
        int index;
        float on;
        bool throughChunk;
    };
    const Case cases[] = {
        { "Spindlewarp Mode through setParameter", 6, 1.0f, false },
        { "Spindlewarp Mode through a chunk", 6, 1.0f, true },
        { "High Pass Freq through setParameter", 8, 0.6f, false },
    };
    const StereoBuffer noise = makeLoudNoise(1.0);
    const StereoBuffer longSilence = makeSilence(3.0);
    const StereoBuffer silence = makeSilence(1.0);
    plugin.start(sampleRate, 512);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto set = [&](float value) {
            if (!c.throughChunk)
            {
                effect->setParameter(effect, c.index, value);
                return;
            }
            std::vector<float> values = getAllParameters();
            values[static_cast<size_t>(c.index)] = value;
            ASSERT_TRUE(plugin.setChunk(makeChunk(1, 11, std::vector<double>(values.begin(), values.end()))));
        };
        set(c.on);
        EXPECT_GT(peakFrom(renderInBlocks(effect, noise, { 512 }), 0), 0.3f);
        set(0.0f);
        renderInBlocks(effect, longSilence, { 512 });
        set(c.on);
        EXPECT_LT(peakFrom(renderInBlocks(effect, silence, { 512 }), 512), 1e-6f);
        set(0.0f);
        renderInBlocks(effect, longSilence, { 512 });
    }
}

// A reset (suspend, then resume) forgets the audio the chorus holds: silence in after it
// is silence out at once.
TEST_F(LoadedPlugin, ResumeAfterSuspendPlaysNoAudioFromBefore)
{
    for (const Setting& s : busySettings)
        effect->setParameter(effect, s.index, s.value);
    plugin.start(sampleRate, 512);
    EXPECT_GT(peakFrom(renderInBlocks(effect, makeLoudNoise(1.0), { 512 }), 0), 0.3f);
    plugin.dispatch(effMainsChanged, 0, 0);
    plugin.dispatch(effMainsChanged, 0, 1);
    EXPECT_EQ(peakFrom(renderInBlocks(effect, makeSilence(1.0), { 512 }), 0), 0.0f);
}

// A fresh instance holds no audio yet: its first resume changes nothing, bit for bit,
// against a host that processes without ever resuming.
TEST(PluginProcessing, FirstResumeOfAFreshInstanceChangesNothing)
{
    const StereoBuffer input = makePluckedChord(sampleRate, 1.0);
    const auto render = [&input](bool resume) {
        return renderWithFreshLoad([&](HostedPlugin& plugin, AEffect* effect) {
            plugin.dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
            plugin.dispatch(effSetBlockSize, 0, 512);
            for (const Setting& s : busySettings)
                effect->setParameter(effect, s.index, s.value);
            if (resume)
                plugin.dispatch(effMainsChanged, 0, 1);
            return renderInBlocks(effect, input, { 512 });
        });
    };
    const StereoBuffer resumed = render(true);
    const StereoBuffer neverResumed = render(false);
    EXPECT_FALSE(isSilent(resumed.left));
    EXPECT_TRUE(sameBits(resumed.left, neverResumed.left));
    EXPECT_TRUE(sameBits(resumed.right, neverResumed.right));
}

namespace
{
/** A page of memory that cannot be read: what a host answers after freeing it. */
class UnreadablePage
{
public:
    UnreadablePage()
    {
        void* mapped = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        page = mapped != MAP_FAILED ? mapped : nullptr;
    }
    ~UnreadablePage()
    {
        if (page != nullptr)
            munmap(page, size);
    }
    UnreadablePage(const UnreadablePage&) = delete;
    UnreadablePage& operator=(const UnreadablePage&) = delete;

    void* get() const { return page; }

private:
    static constexpr size_t size = 4096;
    void* page = nullptr;
};
} // namespace

// A host that closes the effect from inside the time request of a block (audioMasterGetTime,
// on its audio thread) and answers with its time record freed: the block is finished on a
// live effect, whose output is written and finite, nothing more reaches the host once it has
// closed the effect, and the host's answer is not read. Also when another instance lives on,
// and a new instance then processes as usual.
TEST(PluginProcessing, EffCloseInsideTheTimeRequestOfABlockFinishesTheBlockFirst)
{
    for (const bool anotherInstance : { false, true })
    {
        SCOPED_TRACE(anotherInstance ? "another instance lives on" : "the only instance");
        HostedPlugin other;
        std::string error;
        if (anotherInstance)
        {
            ASSERT_TRUE(other.load(getPluginPath(), error)) << error;
        }
        HostedPlugin subject;
        ASSERT_TRUE(subject.load(getPluginPath(), error)) << error;
        subject.start(sampleRate, 512);
        AEffect* const effect = subject.getEffect();
        for (const Setting& s : busySettings)
            effect->setParameter(effect, s.index, s.value);

        const UnreadablePage unreadable;
        ASSERT_NE(unreadable.get(), nullptr);
        std::atomic<bool> isClosed { false };
        std::vector<int32_t> callsAfterClose;
        subject.setHostCallObserver([&](const HostedPlugin::HostCall& call) -> std::optional<intptr_t> {
            if (isClosed.load())
            {
                callsAfterClose.push_back(call.opcode);
                return 0;
            }
            if (call.opcode != audioMasterGetTime)
                return std::nullopt;
            isClosed = true;
            subject.unload();
            // The host's time record went with the instance: what it answers must not be read.
            return reinterpret_cast<intptr_t>(unreadable.get());
        });
        const StereoBuffer input = makePluckedChord(sampleRate, 0.05);
        std::vector<float> outL(512, std::numeric_limits<float>::quiet_NaN());
        std::vector<float> outR(512, std::numeric_limits<float>::quiet_NaN());
        std::vector<float> inL(input.left.begin(), input.left.begin() + 512);
        std::vector<float> inR(input.right.begin(), input.right.begin() + 512);
        float* inputs[2] = { inL.data(), inR.data() };
        float* outputs[2] = { outL.data(), outR.data() };
        std::thread audio([&] { effect->processReplacing(effect, inputs, outputs, 512); });
        audio.join();

        EXPECT_TRUE(isClosed.load()) << "the block asked for no time";
        EXPECT_TRUE(callsAfterClose.empty()) << "the host heard " << callsAfterClose.size()
                                             << " calls after effClose, the first "
                                             << (callsAfterClose.empty() ? 0 : callsAfterClose[0]);
        EXPECT_TRUE(std::all_of(outL.begin(), outL.end(), [](float v) { return std::isfinite(v); }))
            << "the block was left unwritten";
        EXPECT_TRUE(std::all_of(outR.begin(), outR.end(), [](float v) { return std::isfinite(v); }));

        HostedPlugin next;
        ASSERT_TRUE(next.load(getPluginPath(), error)) << error;
        next.start(sampleRate, 512);
        const StereoBuffer output = renderInBlocks(next.getEffect(), input, { 512 });
        EXPECT_FALSE(isSilent(output.left));
        next.unload();
        other.unload();
    }
}
