#pragma once

// Test helpers for the built chorus as an Audio Unit: a copy of its bundle registered
// with the host services, set up and rendered block by block through the public AU
// calls as a host drives it, each render in a child process of its own.

#include "platform/HostServices.h"
#include "platform/PlatformFolder.h"
#include "tandemAU/StubBundle.h"

#include "ChildProcess.h"
#include "PipeIO.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace tandemtest
{
/** A copy of the built chorus's bundle, Wavendrift.vst in a temporary folder made from
    pattern (an instance writes its default parameter mapping into its bundle), with
    XDG_DATA_HOME set to a folder beside it while the copy lives. The folder goes with it. */
class ChorusBundleCopy
{
public:
    explicit ChorusBundleCopy(std::string pattern)
    {
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        root = pattern;
        if (copyChorusBundle(folder()) != 0)
            return;
        ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        copied = true;
    }
    ~ChorusBundleCopy()
    {
        if (copied)
            ::unsetenv("XDG_DATA_HOME");
        if (!root.empty())
            std::system(("rm -rf '" + root + "'").c_str());
    }
    ChorusBundleCopy(const ChorusBundleCopy&) = delete;
    ChorusBundleCopy& operator=(const ChorusBundleCopy&) = delete;

    testing::AssertionResult isReady() const
    {
        if (root.empty())
            return testing::AssertionFailure() << "no temporary folder";
        if (!copied)
            return testing::AssertionFailure() << "the bundle could not be copied to " << folder();
        return testing::AssertionSuccess();
    }
    std::string folder() const { return root + "/Wavendrift.vst"; }

private:
    std::string root;
    bool copied = false;
};

/** A test input at sampleRate: 220 Hz on channel 0, 331 Hz on the others, half loud, and
    deterministic noise that differs between channels, noiseLevel loud. */
inline float toneAndNoise(int channel, std::size_t frame, double sampleRate, double noiseLevel)
{
    std::uint32_t state = static_cast<std::uint32_t>(frame * 2 + static_cast<std::size_t>(channel)) * 2654435761u;
    state ^= state >> 15;
    const double noise = static_cast<double>(state & 0xFFFF) / 65536.0 - 0.5;
    const double t = static_cast<double>(frame) / sampleRate;
    const double tone = channel == 0 ? std::sin(2.0 * M_PI * 220.0 * t) : std::sin(2.0 * M_PI * 331.0 * t + 1.0);
    return static_cast<float>(0.5 * tone + noiseLevel * noise);
}

/** The Wavendrift unit as the host services list it. */
inline AudioComponentDescription wavendriftDescription()
{
    return {d1platform::fourCharCode("aufx"), d1platform::fourCharCode("WvDr"), d1platform::fourCharCode("Plmr"), 0,
            0};
}

/** How many failures the running test has recorded. */
inline int failureCount()
{
    const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
    int failures = 0;
    for (int i = 0; i < result->total_part_count(); ++i)
        failures += result->GetTestPartResult(i).failed() ? 1 : 0;
    return failures;
}

/** Runs render() in a child process and hands back its samples (left, then right), none
    when the render failed an expectation (one failed before the fork does not count) or
    gave more than maxSamples. The child starts from the state this process has at the
    fork, so a plug-in state shared by the whole process (the chorus's modulation
    generator) starts alike in every render. */
inline std::vector<float> inChildProcess(std::size_t maxSamples, const std::function<std::vector<float>()>& render)
{
    std::vector<float> samples;
    d1test::exchangeWithChildProcess(
        [&](int fd) {
            const int failuresBefore = failureCount();
            const std::vector<float> rendered = render();
            const std::uint64_t count = failureCount() > failuresBefore ? 0 : rendered.size();
            return d1test::writeAll(fd, &count, sizeof count) && d1test::writeAll(fd, rendered.data(), count * 4);
        },
        [&](int fd) {
            std::uint64_t count = 0;
            if (d1test::readAll(fd, &count, sizeof count) && count <= maxSamples)
            {
                samples.resize(count);
                if (!d1test::readAll(fd, samples.data(), count * 4))
                    samples.clear();
            }
        });
    return samples;
}

/** Registers the bundle copy in bundleFolder and makes an instance of the Wavendrift
    entry that registration adds: copies registered earlier in this process come first.
    entriesBefore receives how many Wavendrift entries there were before. Null, with a
    failure, when no unit could be made. */
inline AudioUnit newWavendriftUnit(const std::string& bundleFolder, UInt32& entriesBefore)
{
    const AudioComponentDescription wavendrift = wavendriftDescription();
    entriesBefore = AudioComponentCount(&wavendrift);
    EXPECT_EQ(D1AudioComponentRegisterBundle(bundleFolder.c_str(), nullptr), 0);
    AudioComponent component = AudioComponentFindNext(nullptr, &wavendrift);
    for (UInt32 i = 0; i < entriesBefore && component != nullptr; ++i)
        component = AudioComponentFindNext(component, &wavendrift);
    AudioUnit unit = nullptr;
    if (component == nullptr || AudioComponentInstanceNew(component, &unit) != 0 || unit == nullptr)
    {
        ADD_FAILURE() << "the Audio Unit could not be made";
        return nullptr;
    }
    return unit;
}

/** Sets a parameter from a 0..1 value as the host sees it: mapped onto the range of the
    parameter's info. Returns the value set. */
inline AudioUnitParameterValue setParameterFromNormalised(AudioUnit unit, std::int32_t index, float normalised)
{
    AudioUnitParameterInfo info{};
    UInt32 infoSize = sizeof info;
    EXPECT_EQ(AudioUnitGetProperty(unit, 4, 0, static_cast<UInt32>(index), &info, &infoSize), 0);
    const float value = info.minValue + normalised * (info.maxValue - info.minValue);
    EXPECT_EQ(AudioUnitSetParameter(unit, static_cast<UInt32>(index), 0, 0, value, 0), 0);
    return value;
}

/** How a render runs: the rate, numBlocks blocks of blockFrames each, and the input, a
    sample of one channel at a frame counted from the render's start. */
struct RenderSetUp
{
    double sampleRate;
    UInt32 blockFrames;
    int numBlocks;
    float (*inputAt)(int channel, std::size_t frame);
};

/** The host's input callback: each channel's buffer filled with the set-up's input from
    the block's time stamp on. refCon: the RenderSetUp. */
inline OSStatus feedInput(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp* timeStamp, UInt32,
                          UInt32 frames, AudioBufferList* data)
{
    const auto inputAt = static_cast<const RenderSetUp*>(refCon)->inputAt;
    const auto start = static_cast<std::size_t>(timeStamp->mSampleTime);
    for (UInt32 c = 0; c < data->mNumberBuffers; ++c)
    {
        auto* samples = static_cast<float*>(data->mBuffers[c].mData);
        for (UInt32 i = 0; i < frames; ++i)
            samples[i] = inputAt(static_cast<int>(c), start + i);
    }
    return 0;
}

/** Sets unit up (the stream format at the rate on both sides, blockFrames at the most, the
    input callback that reads setUp's input), renders the blocks into one buffer, left, then right, calling
    beforeBlock(block) before each, then uninitialises and disposes of the unit. Renders
    no further block once the test has recorded a failure since this began. */
inline std::vector<float> renderWavendrift(AudioUnit unit, const RenderSetUp& setUp,
                                           const std::function<void(int block)>& beforeBlock)
{
    const int failuresBefore = failureCount();
    const UInt32 blockFrames = setUp.blockFrames;
    const std::size_t numFrames = static_cast<std::size_t>(blockFrames) * static_cast<std::size_t>(setUp.numBlocks);

    AudioStreamBasicDescription format{};
    UInt32 size = sizeof format;
    EXPECT_EQ(AudioUnitGetProperty(unit, 8, 2, 0, &format, &size), 0);
    format.mSampleRate = setUp.sampleRate;
    EXPECT_EQ(AudioUnitSetProperty(unit, 8, 1, 0, &format, sizeof format), 0);
    EXPECT_EQ(AudioUnitSetProperty(unit, 8, 2, 0, &format, sizeof format), 0);
    const UInt32 maxFrames = blockFrames;
    EXPECT_EQ(AudioUnitSetProperty(unit, 14, 0, 0, &maxFrames, sizeof maxFrames), 0);
    const AURenderCallbackStruct input = {&feedInput, const_cast<RenderSetUp*>(&setUp)};
    EXPECT_EQ(AudioUnitSetProperty(unit, 23, 1, 0, &input, sizeof input), 0);
    EXPECT_EQ(AudioUnitInitialize(unit), 0);

    std::vector<float> output(2 * numFrames);
    struct
    {
        UInt32 numberBuffers;
        AudioBuffer buffers[2];
    } list{};
    for (int block = 0; block < setUp.numBlocks && failureCount() == failuresBefore; ++block)
    {
        beforeBlock(block);
        const std::size_t start = static_cast<std::size_t>(block) * blockFrames;
        list.numberBuffers = 2;
        list.buffers[0] = {1, blockFrames * 4, &output[start]};
        list.buffers[1] = {1, blockFrames * 4, &output[numFrames + start]};
        AudioTimeStamp timeStamp{};
        timeStamp.mSampleTime = static_cast<double>(start);
        timeStamp.mFlags = 1;
        AudioUnitRenderActionFlags flags = 0;
        EXPECT_EQ(AudioUnitRender(unit, &flags, &timeStamp, 0, blockFrames, reinterpret_cast<AudioBufferList*>(&list)),
                  0)
            << "block " << block;
    }
    EXPECT_EQ(AudioUnitUninitialize(unit), 0);
    EXPECT_EQ(AudioComponentInstanceDispose(unit), 0);
    return output;
}
} // namespace tandemtest
