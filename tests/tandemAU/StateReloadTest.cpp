// The built chorus's own state set again on the AU side: through the AU ClassInfo
// property, and as an FXP program through the VST 2 driver. Once the glides have landed,
// a host that saves the state and loads it straight back (an undo, a preset recall, a
// session saved and restored) must hear the output go on bit for bit as without it.
// Each render runs in a child process of its own, so both start from the same chorus
// phases (the chorus draws them from a generator shared by the whole process).

#include "platform/PlatformFolder.h"
#include "tandemAU/StubBundle.h"
#include "tandemAU/WavendriftUnit.h"

#include "SampleDifference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr UInt32 blockFrames = 512;
constexpr int numBlocks = 60;
constexpr int reloadBlock = 40; // about 0.3 s after the last change: every glide has landed
constexpr size_t numFrames = static_cast<size_t>(blockFrames) * numBlocks;

/** A change of one parameter, as a 0..1 value, before the block it names. */
struct Change
{
    int block;
    std::int32_t index;
    float value;
};

struct Case
{
    const char* what;
    std::vector<Change> changes;
};
const Case cases[] = {
    {"only Low Pass Freq", {{2, 7, 0.3f}}},
    {"every parameter",
     {{2, 0, 0.8f}, {2, 7, 0.3f}, {3, 1, 0.65f}, {3, 2, 0.55f}, {4, 3, 0.7f}, {4, 4, 0.45f}, {5, 5, 0.35f},
      {5, 6, 1.0f}, {6, 8, 0.4f}, {6, 9, 0.8f}, {7, 10, 0.6f}}},
};

/** The input: a tone and a little deterministic noise, different on each side. */
float inputAt(int channel, size_t frame)
{
    return tandemtest::toneAndNoise(channel, frame, sampleRate, 0.2);
}

/** Runs render() in a child process and hands back its samples (left, then right), none
    when the render failed an expectation (one failed before the fork does not count). */
std::vector<float> inChildProcess(const std::function<std::vector<float>()>& render)
{
    return tandemtest::inChildProcess(2 * numFrames, render);
}

/** Where the first sample differs and by how much the most, or success. */
testing::AssertionResult sameSamples(const std::vector<float>& a, const std::vector<float>& b)
{
    return d1test::sameSamples(a, b, [](testing::AssertionResult& failure, size_t first) {
        failure << "frame " << (first % numFrames) << (first < numFrames ? " left" : " right");
    });
}

// ---- The AU road: a copy of the bundle registered with the host services.

/** Renders through the Audio Unit; with reload, the host reads ClassInfo before block
    reloadBlock and sets it again at once. */
std::vector<float> renderThroughAU(const std::string& bundleFolder, const std::vector<Change>& changes, bool reload)
{
    UInt32 entriesBefore = 0;
    AudioUnit unit = tandemtest::newWavendriftUnit(bundleFolder, entriesBefore);
    if (unit == nullptr)
        return {};
    return tandemtest::renderWavendrift(unit, {sampleRate, blockFrames, numBlocks, &inputAt}, [&](int block) {
        for (const Change& change : changes)
            if (change.block == block)
                tandemtest::setParameterFromNormalised(unit, change.index, change.value);
        if (reload && block == reloadBlock)
        {
            CFPropertyListRef state = nullptr;
            UInt32 stateSize = sizeof state;
            EXPECT_EQ(AudioUnitGetProperty(unit, 0, 0, 0, &state, &stateSize), 0);
            EXPECT_NE(state, nullptr);
            if (state != nullptr)
            {
                EXPECT_EQ(AudioUnitSetProperty(unit, 0, 0, 0, &state, sizeof state), 0);
                CFRelease(state);
            }
        }
    });
}

// ---- The driver's road: the chorus opened by VSTPlugIn, its program written and loaded
// as an FXP file.

std::vector<float> renderThroughDriver(const std::vector<Change>& changes, bool reload)
{
    tandemtest::RecordingHost host;
    CFBundleRef bundle = tandemtest::makeBundle(tandemtest::chorusBundleFolder());
    if (bundle == nullptr)
    {
        ADD_FAILURE() << "no bundle";
        return {};
    }
    std::vector<float> output(2 * numFrames);
    {
        d1tandem::VSTPlugIn plugIn(host, bundle, static_cast<float>(sampleRate), static_cast<std::int32_t>(blockFrames));
        plugIn.open();
        plugIn.resume();
        std::vector<float> inL(blockFrames), inR(blockFrames);
        for (int block = 0; block < numBlocks; ++block)
        {
            for (const Change& change : changes)
                if (change.block == block)
                    plugIn.setParameter(change.index, change.value);
            if (reload && block == reloadBlock)
            {
                std::size_t size = 0;
                std::uint8_t* program = plugIn.createFXP(size);
                EXPECT_TRUE(plugIn.loadFXPOrFXB(size, program));
                delete[] program;
            }
            const size_t start = static_cast<size_t>(block) * blockFrames;
            for (UInt32 i = 0; i < blockFrames; ++i)
            {
                inL[i] = inputAt(0, start + i);
                inR[i] = inputAt(1, start + i);
            }
            float* inputs[2] = {inL.data(), inR.data()};
            float* outputs[2] = {&output[start], &output[numFrames + start]};
            plugIn.processReplacing(inputs, outputs, static_cast<std::int32_t>(blockFrames));
        }
        plugIn.suspend();
    }
    CFRelease(bundle);
    return output;
}

/** The output differs from the input: the chorus did something. */
bool processed(const std::vector<float>& output)
{
    double difference = 0.0;
    for (size_t i = 0; i < numFrames && i < output.size(); ++i)
        difference += std::fabs(static_cast<double>(output[i]) - static_cast<double>(inputAt(0, i)));
    return difference > 1.0;
}
} // namespace

TEST(StateReload, ClassInfoSetBackUnchangedLeavesTheSoundBitForBit)
{
    const tandemtest::ChorusBundleCopy copy("/tmp/tandem-reload-XXXXXX");
    ASSERT_TRUE(copy.isReady());
    const std::string folder = copy.folder();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<float> reloaded = inChildProcess([&] { return renderThroughAU(folder, c.changes, true); });
        const std::vector<float> untouched = inChildProcess([&] { return renderThroughAU(folder, c.changes, false); });
        ASSERT_EQ(untouched.size(), 2 * numFrames);
        EXPECT_TRUE(processed(untouched));
        EXPECT_TRUE(sameSamples(reloaded, untouched));
    }
}

TEST(StateReload, FXPProgramLoadedBackUnchangedLeavesTheSoundBitForBit)
{
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<float> reloaded = inChildProcess([&] { return renderThroughDriver(c.changes, true); });
        const std::vector<float> untouched = inChildProcess([&] { return renderThroughDriver(c.changes, false); });
        ASSERT_EQ(untouched.size(), 2 * numFrames);
        EXPECT_TRUE(processed(untouched));
        EXPECT_TRUE(sameSamples(reloaded, untouched));
    }
}
