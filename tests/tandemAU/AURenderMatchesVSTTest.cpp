// The built bundle rendered twice, each time in a child process of its own: once as an
// Audio Unit through the host services, once through its VST 2 entry as a plain VST
// host drives it. With the same input and the same parameter changes between blocks,
// both must give the same samples, bit for bit.

#include "framework/plugin/vst2/AEffect.h"
#include "framework/plugin/vst2/VstTimeInfo.h"
#include "platform/PlatformFolder.h"
#include "tandemAU/StubBundle.h"
#include "tandemAU/WavendriftUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr UInt32 blockFrames = 512;
constexpr int numBlocks = 240; // about 2.5 s
constexpr size_t numFrames = static_cast<size_t>(blockFrames) * numBlocks;

/** A change of one parameter, as a 0..1 value, before the block it names. */
struct Change
{
    int block;
    std::int32_t index;
    float value;
};
// Values that a range of whole numbers carries to the AU side and back without rounding.
const Change changes[] = {
    {0, 0, 0.75f},   {0, 3, 0.5f},    {0, 9, 0.5f},   {40, 5, 0.25f},  {40, 6, 1.0f},
    {80, 1, 0.875f}, {80, 7, 0.25f},  {120, 6, 0.0f}, {120, 10, 1.0f}, {160, 2, 0.125f},
    {160, 4, 0.75f}, {200, 8, 0.375f}, {200, 9, 1.0f},
};

/** The input: two tones and a little deterministic noise, different on each side. */
float inputAt(int channel, size_t frame)
{
    return tandemtest::toneAndNoise(channel, frame, sampleRate, 0.05);
}

/** Runs render() in a child process and hands back its samples (left, then right).
    Both roads start from the state this process has at the fork, so a plug-in state
    shared by the whole process (the chorus's modulation generator) starts alike. */
std::vector<float> inChildProcess(const std::function<std::vector<float>()>& render)
{
    return tandemtest::inChildProcess(2 * numFrames, render);
}

// ---- The VST road: the executable's entry, as a VST 2 host calls it.

VstTimeInfo vstTime{};

std::intptr_t vstHost(AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float)
{
    switch (opcode)
    {
    case audioMasterVersion:
        return 2400;
    case audioMasterGetTime:
        // What the AU road tells the effect without host callbacks: position and rate.
        return reinterpret_cast<std::intptr_t>(&vstTime);
    default:
        return 0;
    }
}

std::vector<float> renderThroughVST(const std::string& executable)
{
    void* module = ::dlopen(executable.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
    {
        ADD_FAILURE() << ::dlerror();
        return {};
    }
    const auto entry = reinterpret_cast<AEffect* (*)(AudioMasterCallback)>(::dlsym(module, "VSTPluginMain"));
    AEffect* effect = entry != nullptr ? entry(vstHost) : nullptr;
    if (effect == nullptr)
    {
        ADD_FAILURE() << "VSTPluginMain gave no effect";
        return {};
    }
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    effect->dispatcher(effect, effSetBlockSize, 0, blockFrames, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);

    std::vector<float> output(2 * numFrames);
    std::vector<float> inL(blockFrames), inR(blockFrames), outL(blockFrames), outR(blockFrames);
    for (int block = 0; block < numBlocks; ++block)
    {
        for (const Change& change : changes)
            if (change.block == block)
                effect->setParameter(effect, change.index, change.value);
        const size_t start = static_cast<size_t>(block) * blockFrames;
        for (UInt32 i = 0; i < blockFrames; ++i)
        {
            inL[i] = inputAt(0, start + i);
            inR[i] = inputAt(1, start + i);
        }
        vstTime = VstTimeInfo{};
        vstTime.samplePos = static_cast<double>(start);
        vstTime.sampleRate = sampleRate;
        float* inputs[2] = {inL.data(), inR.data()};
        float* outputs[2] = {outL.data(), outR.data()};
        effect->processReplacing(effect, inputs, outputs, static_cast<std::int32_t>(blockFrames));
        std::memcpy(&output[start], outL.data(), blockFrames * 4);
        std::memcpy(&output[numFrames + start], outR.data(), blockFrames * 4);
    }
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    return output;
}

// ---- The AU road: the bundle registered with the host services, driven through the
// public AU calls.

std::vector<float> renderThroughAU(const std::string& bundleFolder)
{
    UInt32 entriesBefore = 0;
    AudioUnit unit = tandemtest::newWavendriftUnit(bundleFolder, entriesBefore);
    // Registering this copy adds exactly one entry, after those of copies registered earlier.
    const AudioComponentDescription wavendrift = tandemtest::wavendriftDescription();
    EXPECT_EQ(AudioComponentCount(&wavendrift), entriesBefore + 1);
    if (unit == nullptr)
        return {};
    return tandemtest::renderWavendrift(unit, {sampleRate, blockFrames, numBlocks, &inputAt}, [&](int block) {
        for (const Change& change : changes)
        {
            if (change.block != block)
                continue;
            // The host's view of the parameter: its range from the parameter's info.
            const AudioUnitParameterValue value =
                tandemtest::setParameterFromNormalised(unit, change.index, change.value);
            AudioUnitParameterValue read = -1.0f;
            EXPECT_EQ(AudioUnitGetParameter(unit, static_cast<UInt32>(change.index), 0, 0, &read), 0);
            EXPECT_EQ(read, value) << "parameter " << change.index;
        }
    });
}
} // namespace

TEST(AURenderMatchesVST, TheAudioUnitRendersBitForBitWhatTheVSTEntryRenders)
{
    std::vector<float> vst, au;
    {
        const tandemtest::ChorusBundleCopy copy("/tmp/tandem-match-XXXXXX");
        ASSERT_TRUE(copy.isReady());
        const std::string folder = copy.folder();
        const std::string executable = folder + "/Contents/" + d1platform::platformFolderName() + "/Wavendrift.so";
        vst = inChildProcess([&] { return renderThroughVST(executable); });
        au = inChildProcess([&] { return renderThroughAU(folder); });
    }

    ASSERT_EQ(vst.size(), 2 * numFrames);
    ASSERT_EQ(au.size(), 2 * numFrames);
    // The effect did something: the output is neither silent nor the input.
    double difference = 0.0;
    for (size_t i = 0; i < numFrames; ++i)
        difference += std::fabs(static_cast<double>(vst[i]) - static_cast<double>(inputAt(0, i)));
    EXPECT_GT(difference, 1.0);
    size_t mismatches = 0;
    size_t first = vst.size();
    for (size_t i = 0; i < vst.size(); ++i)
        if (std::memcmp(&vst[i], &au[i], sizeof(float)) != 0)
        {
            ++mismatches;
            first = std::min(first, i);
        }
    EXPECT_EQ(mismatches, 0u) << "first at " << (first % numFrames) << (first < numFrames ? " left" : " right")
                              << ": VST " << vst[first] << ", AU " << au[first];
}
