/*
 * Drives a TandemComponent that wraps the stub effect through its render entry point, and checks
 * the samples, flags, status codes, notifications and log lines each render produces. The fixture
 * writes the stub bundle once, and make() builds and initialises a fresh component from the
 * current settings. Helpers install input callbacks, render one block at a chosen sample time, and
 * read the stub's call log. HostBuffers stands in for the host's AudioBufferList and can tell
 * whether any sample was ever written. InputSource and OutputTap are render callbacks that feed a
 * known signal or copy a unit's output, and most tests run make(), then setInput(), then render()
 * at chosen times.
 */
#include "tandemAU/TandemComponent.h"

#include "tandemAU/MacOSException.h"
#include "tandemAU/AUHost.h"
#include "tandemAU/ComponentBundle.h"
#include "tandemAU/StubBundle.h"
#include "tandemAU/VSTPlugIn.h"

#include "AllocationCounter.h"
#include "platform/HostServices.h"
#include "platform/PlatformFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace d1tandem;

namespace
{
// Render action flag bits that notifiers receive and that refusal cases pass in; a host that
// passes either of the first two on entry is refused.
constexpr AudioUnitRenderActionFlags preRender = 0x4;
constexpr AudioUnitRenderActionFlags postRender = 0x8;
constexpr AudioUnitRenderActionFlags outputIsSilence = 0x10;
// Fill value for host samples; a sample still holding it was never written, which is how
// isUntouched shows that a refused render wrote nothing.
constexpr float untouched = -1234.5f;

using tandemtest::statusOf;

/** The test signal of input channel c: exact in float, and so is 2x + k + 1. */
float signalAt(UInt32 channel, double sampleTime, UInt32 i)
{
    // For example, channel 0 at sample time 256 and i = 3 gives position 259, and 259 % 97 = 65,
    // so the value is 0.25 + 65/128 = 0.7578125, which is exact in float.
    const auto position = static_cast<long>(sampleTime) + static_cast<long>(i);
    return static_cast<float>(channel + 1) * 0.25f + static_cast<float>(position % 97) / 128.0f;
}

/** What the stub makes of input x on output pin k. */
float processed(float x, int pin)
{
    // Mirrors the stub's per-pin gain and offset so expected outputs are computed rather than
    // hard-coded; with the gain of 2 the file's comments give, input 0.25 on pin 1 yields 2.5.
    return stubeffect::processGain * x + static_cast<float>(pin + 1);
}

/** The host's buffer list: count mono buffers of its own, or with null data pointers. */
class HostBuffers
{
public:
    // The uint64 words keep the pointer fields aligned and give room for the count word and count
    // 16-byte AudioBuffer entries plus a spare word: two buffers take (8 + 32) / 8 + 1 = 6 words.
    // Without data, each buffer gets a null pointer and a byte size of 0, so the component must
    // supply its own memory.
    HostBuffers(UInt32 count, UInt32 frames, bool withData = true)
        : storage((8 + 16 * static_cast<size_t>(count)) / 8 + 1), samples(count, std::vector<float>(frames, untouched))
    {
        // Body runs after both members are built, so samples[c].data() is valid here; each buffer
        // is mono with 4 bytes per float frame.
        list()->mNumberBuffers = count;
        for (UInt32 c = 0; c < count; ++c)
            list()->mBuffers[c] = {1, withData ? frames * 4 : 0u, withData ? samples[c].data() : nullptr};
    }

    // Views the raw storage as the list; every accessor goes through this, so the list lives
    // exactly as long as the object.
    AudioBufferList* list() { return reinterpret_cast<AudioBufferList*>(storage.data()); }
    AudioBuffer& buffer(UInt32 c) { return list()->mBuffers[c]; }
    // Reads through the buffer's current pointer, which after a render with null data points at
    // the component's own memory rather than at samples.
    float at(UInt32 c, UInt32 i) { return static_cast<const float*>(buffer(c).mData)[i]; }
    // Looks only at this object's sample vectors, so a render that wrote into memory it swapped in
    // still counts as untouched here.
    bool isUntouched() const
    {
        for (const auto& channel : samples)
            for (float sample : channel)
                if (sample != untouched)
                    return false;
        return true;
    }

private:
    std::vector<std::uint64_t> storage;
    std::vector<std::vector<float>> samples;
};

/** A render callback that plays the test signal, or misbehaves as told. */
struct InputSource
{
    // Each misbehaving mode still writes every buffer first and then damages what it hands back,
    // so the component must check the returned list rather than trust the request.
    enum Mode
    {
        plays,
        playsValue, // every sample = value
        failsOnce,
        handsBackNull,
        handsBackShort,
        dropsABuffer,
    };
    Mode mode = plays;
    float value = 0.0f;
    int calls = 0;
    std::vector<UInt32> buses;
    // Starts at a value no render passes, so a test can tell that the callback ran and saw flags
    // of 0.
    AudioUnitRenderActionFlags lastFlags = 0xFFFF;
    // Kept only for inspection; it points at the caller's stack time stamp and is stale once the
    // render returns.
    const AudioTimeStamp* lastTimeStamp = nullptr;

    static OSStatus proc(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                         UInt32 frames, AudioBufferList* data)
    {
        // refCon is the InputSource registered with the callback, so one proc serves any number of
        // sources.
        auto& self = *static_cast<InputSource*>(refCon);
        ++self.calls;
        self.buses.push_back(bus);
        self.lastFlags = *flags;
        self.lastTimeStamp = timeStamp;
        // Fails before writing anything, then switches back to plays, so the next pull at the same
        // time succeeds.
        if (self.mode == failsOnce)
        {
            self.mode = plays;
            return -1234;
        }
        // Fills however many buffers the component asked for, using the buffer index as the
        // channel of the test signal.
        for (UInt32 c = 0; c < data->mNumberBuffers; ++c)
        {
            auto* samples = static_cast<float*>(data->mBuffers[c].mData);
            for (UInt32 i = 0; i < frames; ++i)
                samples[i] = self.mode == playsValue ? self.value : signalAt(c, timeStamp->mSampleTime, i);
        }
        if (self.mode == handsBackNull)
            data->mBuffers[data->mNumberBuffers - 1].mData = nullptr;
        if (self.mode == handsBackShort)
            data->mBuffers[0].mDataByteSize -= 4;
        if (self.mode == dropsABuffer)
            data->mNumberBuffers -= 1;
        return 0;
    }
};

/** A component around the stub effect in a temporary fat bundle, initialised. */
class TandemComponentRenderTest : public tandemtest::StubComponentTest
{
protected:
    // The string names the stub's temporary area for this fixture.
    TandemComponentRenderTest() : StubComponentTest("tandem-render") {}

    void SetUp() override
    {
        StubComponentTest::SetUp();
        // Set after the base SetUp so every make() in a test sees these defaults unless the test
        // changes settings first.
        settings.tandemExtensions = true;
        settings.askTimeInProcess = true;
    }

    void TearDown() override
    {
        // The component is destroyed before the base class tears down what it set up.
        component.reset();
        StubComponentTest::TearDown();
    }

    /** A new component (the one before it gone first) around the stub as settings say. */
    void make()
    {
        // The old component goes before the stub is reconfigured, so it never runs against new
        // settings.
        component.reset();
        stub.configure(&settings);
        // The bundle is written once per test; later make() calls only reconfigure the stub and
        // create a new instance from the same folder.
        if (!isBundleMade)
        {
            tandemtest::StubBundleOptions options;
            options.canDoMonoIO = true;
            tandemtest::writeStubComponentBundle(folder, D1_STUB_EFFECT_PATH, options);
            isBundleMade = true;
        }
        component = tandemtest::makeComponent(handle, tandemtest::componentDescription, folder);
        // Every test starts from an initialised unit; render refuses an uninitialised one.
        component->initialize();
    }

    void setInput(InputSource& source, UInt32 bus = 0)
    {
        const AURenderCallbackStruct callback = {&InputSource::proc, &source};
        // Installs the callback struct as the input of the given bus; setting it again replaces
        // the previous source.
        component->setProperty(23, 1, bus, &callback, sizeof callback);
    }

    OSStatus render(HostBuffers& buffers, double sampleTime, UInt32 frames, AudioUnitRenderActionFlags* flags = nullptr,
                    UInt32 bus = 0)
    {
        // Zeroed so that only the sample time and this flag word are set; other fields stay 0.
        AudioTimeStamp timeStamp{};
        timeStamp.mSampleTime = sampleTime;
        timeStamp.mFlags = 1;
        OSStatus answered = 0;
        const OSStatus thrown
            = statusOf([&] { answered = component->render(flags, &timeStamp, bus, frames, buffers.list()); });
        // A status from statusOf means render threw, and that status wins; otherwise the status
        // render returned is used.
        return thrown != 0 ? thrown : answered;
    }

    int processCalls() const { return stub.count(stubeffect::processCall); }

    /** The value of the last vendor-specific call with the given index, -1 when none. */
    std::intptr_t lastVendorValue(std::int32_t index) const
    {
        // Scans the whole log so that the last matching call wins; -1 is returned when the stub
        // never got that index.
        std::intptr_t value = -1;
        for (std::int32_t i = 0; i < stub.callCount(); ++i)
            if (stub.callAt(i).opcode == effVendorSpecific && stub.callAt(i).index == index)
                value = stub.callAt(i).value;
        return value;
    }

    // getInputBuses hands out a const reference; the cast lets tests change active channels
    // directly on the component's layout.
    BusLayout& inputBuses() { return const_cast<BusLayout&>(component->getInputBuses()); }
    BusLayout& outputBuses() { return const_cast<BusLayout&>(component->getOutputBuses()); }

    bool isBundleMade = false;
    std::unique_ptr<TandemComponent> component;
};

// Vendor-specific index through which the component queries the effect about silent output.
constexpr std::int32_t outputSilentIndex = 0x744F3030; // 'tO00'
} // namespace

TEST_F(TandemComponentRenderTest, ARenderCallbackFeedsEveryPinAndTheHostGetsTheOutput)
{
    make();
    InputSource source;
    setInput(source);
    const UInt32 frames = 256;
    // Host buffers and null data pointers take turns, block after block.
    for (int block = 0; block < 300; ++block)
    {
        SCOPED_TRACE(block);
        // Blocks follow each other without gaps, so each render is a new time and must be
        // processed, never copied.
        const double sampleTime = block * frames;
        const bool withData = block % 2 == 0;
        HostBuffers host(2, frames, withData);
        AudioUnitRenderActionFlags flags = 0;
        ASSERT_EQ(render(host, sampleTime, frames, &flags), 0);
        // The host's flags come back as they went in: no silence bit and no pre/post bit left set.
        EXPECT_EQ(flags, 0u);
        if (!withData)
        {
            // The component's own buffers are handed out, the byte sizes left as they were.
            EXPECT_NE(host.buffer(0).mData, nullptr);
            EXPECT_NE(host.buffer(1).mData, nullptr);
            EXPECT_NE(host.buffer(0).mData, host.buffer(1).mData);
            // Size 0 is what HostBuffers set without data; the component swaps in pointers but
            // does not rewrite sizes.
            EXPECT_EQ(host.buffer(0).mDataByteSize, 0u);
        }
        for (UInt32 c = 0; c < 2; ++c)
            for (UInt32 i = 0; i < frames; ++i)
                ASSERT_EQ(host.at(c, i), processed(signalAt(c, sampleTime, i), static_cast<int>(c))) << c << " " << i;
    }
    EXPECT_EQ(processCalls(), 300);
    EXPECT_EQ(source.calls, 300);
    // One pull per block, always from input bus 0, and no repeats, since no time occurs twice.
    EXPECT_EQ(source.buses, std::vector<UInt32>(300, 0u));
    // Flags as the component passed them to the input callback on the last pull.
    EXPECT_EQ(source.lastFlags, 0u);
    EXPECT_EQ(stub.lastInputSilent(), 0);
}

namespace
{
/** Copies what a unit hands out after each of its renders. */
struct OutputTap
{
    std::vector<std::vector<float>> channels;
    int renders = 0;

    static OSStatus proc(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32, UInt32 frames,
                         AudioBufferList* data)
    {
        // Only post-render calls carry the finished output; pre-render calls are ignored, so
        // renders counts each completed render once.
        if ((*flags & postRender) == 0)
            return 0;
        auto& self = *static_cast<OutputTap*>(refCon);
        ++self.renders;
        // Replaced on each render, so channels always hold the most recent output.
        self.channels.assign(data->mNumberBuffers, {});
        for (UInt32 c = 0; c < data->mNumberBuffers; ++c)
        {
            const auto* samples = static_cast<const float*>(data->mBuffers[c].mData);
            self.channels[c].assign(samples, samples + frames);
        }
        return 0;
    }
};
} // namespace

TEST_F(TandemComponentRenderTest, AConnectionPullsTheSourceUnitsOutput)
{
    // The source: the built chorus, a unit of its own through the host services, fed
    // by a render callback.
    const std::string chorus = root + "/Wavendrift.vst";
    ASSERT_EQ(tandemtest::copyChorusBundle(chorus), 0);
    ASSERT_EQ(D1AudioComponentRegisterBundle(chorus.c_str(), nullptr), 0);
    // The newest registration picks the copy registered just above, not another registered copy of
    // the same unit.
    const AudioComponent found = auhost::newestComponent(auhost::wavendrift); // this test's copy
    ASSERT_NE(found, nullptr);
    AudioUnit source = nullptr;
    ASSERT_EQ(AudioComponentInstanceNew(found, &source), 0);
    InputSource sourceInput;
    const AURenderCallbackStruct feed = {&InputSource::proc, &sourceInput};
    ASSERT_EQ(AudioUnitSetProperty(source, 23, 1, 0, &feed, sizeof feed), 0);
    OutputTap tap;
    // The tap records the source unit's output, so expected host output is derived from what the
    // source actually produced.
    ASSERT_EQ(AudioUnitAddRenderNotify(source, &OutputTap::proc, &tap), 0);
    ASSERT_EQ(AudioUnitInitialize(source), 0);

    make();
    const AudioUnitConnection connection = {source, 0, 0};
    // Connects the source unit's output bus 0 to input bus 0, in place of a render callback.
    component->setProperty(1, 1, 0, &connection, sizeof connection);
    bool sourceSignal = false;
    for (int block = 0; block < 50; ++block)
    {
        SCOPED_TRACE(block);
        HostBuffers host(2, 256, block % 2 == 0);
        ASSERT_EQ(render(host, block * 256.0, 256), 0);
        // Rendered once for its time, not again for a repeat.
        HostBuffers repeat(2, 256);
        // The repeat at the same time is served from the stored result; the tap count shows that
        // the source rendered only once per time.
        ASSERT_EQ(render(repeat, block * 256.0, 256), 0);
        ASSERT_EQ(tap.renders, block + 1);
        ASSERT_EQ(tap.channels.size(), 2u);
        for (UInt32 c = 0; c < 2; ++c)
            for (UInt32 i = 0; i < 256; ++i)
            {
                ASSERT_EQ(host.at(c, i), processed(tap.channels[c][i], static_cast<int>(c))) << c << " " << i;
                // Guards against the comparison passing trivially on an all-zero source.
                sourceSignal = sourceSignal || tap.channels[c][i] != 0.0f;
            }
    }
    EXPECT_TRUE(sourceSignal);
    EXPECT_EQ(stub.lastInputSilent(), 0);

    // The component holds the connection to the source, so it goes before the source instance is
    // disposed.
    component.reset();
    EXPECT_EQ(AudioComponentInstanceDispose(source), 0);
}

TEST_F(TandemComponentRenderTest, WithoutASourceTheInputIsSilence)
{
    make();
    HostBuffers host(2, 64);
    ASSERT_EQ(render(host, 0.0, 64), 0);
    for (UInt32 i = 0; i < 64; ++i)
    {
        // With no input, each pin gets 0, so output is just the pin offset: 1 on pin 0 and 2 on
        // pin 1.
        EXPECT_EQ(host.at(0, i), processed(0.0f, 0));
        EXPECT_EQ(host.at(1, i), processed(0.0f, 1));
    }
    EXPECT_EQ(stub.lastInputSilent(), 1);
}

TEST_F(TandemComponentRenderTest, InputFlaggedSilentIsTakenAsSilentOnlyWhenItIs)
{
    struct FlaggedSilent
    {
        static OSStatus proc(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32,
                             UInt32 frames, AudioBufferList* data)
        {
            const float value = *static_cast<float*>(refCon);
            for (UInt32 ch = 0; ch < data->mNumberBuffers; ++ch)
                for (UInt32 i = 0; i < frames; ++i)
                    static_cast<float*>(data->mBuffers[ch].mData)[i] = i == frames - 1 ? value : 0.0f;
            *flags |= outputIsSilence;
            return 0;
        }
    };
    make();
    float value = 0.0f;
    const AURenderCallbackStruct callback = {&FlaggedSilent::proc, &value};
    component->setProperty(23, 1, 0, &callback, sizeof callback);
    HostBuffers host(2, 32);
    ASSERT_EQ(render(host, 0.0, 32), 0);
    // value 0 makes the flag true, and the effect is told its input is silent.
    EXPECT_EQ(stub.lastInputSilent(), 1);

    // A source that flags silence over signal: the effect is told what it really gets.
    // The render thread writes no line for it (such a source does so every block); the
    // idle tick reports it once.
    value = 0.25f;
    testing::internal::CaptureStderr();
    // Two renders with flagged-but-not-silent input, so the idle tick's report counts 2.
    ASSERT_EQ(render(host, 32.0, 32), 0);
    ASSERT_EQ(render(host, 64.0, 32), 0);
    const std::string rendering = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rendering, "");
    EXPECT_EQ(stub.lastInputSilent(), 0);
    // The last sample carries 0.25 through processing, showing the block was treated as signal.
    EXPECT_EQ(host.at(0, 31), processed(0.25f, 0));
    const std::string report = "Input was flagged silent when signal was not (may be bug in signal source): 2 times";
    std::string log;
    EXPECT_TRUE(tandemtest::idleUntilLogged(report, log)) << log.substr(0, 2000);
}

TEST_F(TandemComponentRenderTest, TheOutputIsFlaggedSilentOnlyWhenTheEffectSaysSoAndItIs)
{
    // The stub makes 2x + k + 1: inputs of -0.5 and -1 give silent output on both pins.
    struct Case
    {
        const char* name;
        bool extensions;
        std::int32_t answer;
        bool silentOutput;
        bool flagged;
    };
    // Only the first case flags output silent: the extensions are on, the effect answers silence,
    // and the samples really are 0.
    const Case cases[] = {
        {"silence declared over silence", true, 1, true, true},
        {"silence declared over signal", true, 1, false, false},
        {"signal declared over silence", true, 0, true, false},
        {"no extensions", false, 1, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        settings.tandemExtensions = c.extensions;
        settings.outputSilentAnswer = c.answer;
        make();
        struct TwoValues
        {
            static OSStatus proc(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                                 AudioBufferList* data)
            {
                const bool silent = *static_cast<bool*>(refCon);
                for (UInt32 ch = 0; ch < data->mNumberBuffers; ++ch)
                    for (UInt32 i = 0; i < frames; ++i)
                        static_cast<float*>(data->mBuffers[ch].mData)[i] = silent ? -0.5f * static_cast<float>(ch + 1) : 1.0f;
                return 0;
            }
        };
        bool silent = c.silentOutput;
        const AURenderCallbackStruct callback = {&TwoValues::proc, &silent};
        // Set after make() because each case builds a new component that has no input yet.
        component->setProperty(23, 1, 0, &callback, sizeof callback);
        HostBuffers host(2, 32);
        // A flag the host leaves set is not carried over.
        AudioUnitRenderActionFlags flags = outputIsSilence;
        testing::internal::CaptureStderr();
        ASSERT_EQ(render(host, 0.0, 32, &flags), 0);
        // An effect that claims silence over signal is reported by the idle tick, not
        // by a line the render thread writes.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // Only an effect claiming silence over real signal is reported.
        if (c.extensions && c.answer != 0 && !c.silentOutput)
        {
            std::string log;
            EXPECT_TRUE(tandemtest::idleUntilLogged("returned true (output silent) when output was not silent: 1 times",
                                                    log))
                << log.substr(0, 2000);
        }
        // The preset silence bit is cleared unless the component itself decides the output is
        // silent.
        EXPECT_EQ(flags, c.flagged ? outputIsSilence : 0u);
        EXPECT_EQ(host.at(0, 0), c.silentOutput ? 0.0f : 3.0f);
        if (c.extensions)
        {
            // The last call on this index carried value 0.
            EXPECT_EQ(lastVendorValue(outputSilentIndex), 0);
        }
    }
}

TEST_F(TandemComponentRenderTest, OneTimeAndFrameCountIsProcessedOnce)
{
    // Two inputs and four outputs: input bus 0 feeds pins 0 and 1, and output pins 2 and 3 form
    // bus 1.
    settings.numInputs = 2;
    settings.numOutputs = 4; // two stereo output buses
    make();
    ASSERT_EQ(component->getOutputBuses().getBusCount(), 2);
    InputSource source;
    setInput(source);

    HostBuffers first(2, 64);
    ASSERT_EQ(render(first, 1000.0, 64), 0);
    EXPECT_EQ(processCalls(), 1);

    // The same time again, on the same bus and on the second: copied, not processed.
    HostBuffers again(2, 64);
    ASSERT_EQ(render(again, 1000.0, 64), 0);
    HostBuffers second(2, 64, false);
    // Bus 1 with null data gets the component's buffers filled from the result of the render at
    // 1000.
    ASSERT_EQ(render(second, 1000.0, 64, nullptr, 1), 0);
    EXPECT_EQ(processCalls(), 1);
    EXPECT_EQ(source.calls, 1);
    for (UInt32 i = 0; i < 64; ++i)
    {
        EXPECT_EQ(again.at(0, i), first.at(0, i));
        EXPECT_EQ(again.at(1, i), first.at(1, i));
        // Pins 2 and 3 have no input.
        EXPECT_EQ(second.at(0, i), processed(0.0f, 2));
        EXPECT_EQ(second.at(1, i), processed(0.0f, 3));
    }

    // The same time with more frames is a block of its own: every sample is made.
    source.mode = InputSource::playsValue;
    source.value = 0.125f;
    HostBuffers longer(2, 128);
    // Same start time but 128 frames instead of 64 does not match the stored block, so the effect
    // runs again.
    ASSERT_EQ(render(longer, 1000.0, 128), 0);
    EXPECT_EQ(processCalls(), 2);
    for (UInt32 i = 0; i < 128; ++i)
        ASSERT_EQ(longer.at(1, i), processed(0.125f, 1)) << i;

    // A failed input is pulled again when the host repeats the time.
    source.mode = InputSource::failsOnce;
    HostBuffers failed(2, 64);
    // The input's failure status is passed back to the host, and the effect is not run.
    EXPECT_EQ(render(failed, 2000.0, 64), -1234);
    EXPECT_EQ(processCalls(), 2);
    source.value = 0.5f;
    source.mode = InputSource::playsValue;
    HostBuffers retried(2, 64);
    // The failed time was not recorded as rendered, so the same time pulls the input again.
    ASSERT_EQ(render(retried, 2000.0, 64), 0);
    EXPECT_EQ(processCalls(), 3);
    EXPECT_EQ(retried.at(0, 63), processed(0.5f, 0));

    // Reset forgets the last time; a NaN time never equals one.
    ASSERT_EQ(component->reset(0), 0);
    ASSERT_EQ(render(retried, 2000.0, 64), 0);
    EXPECT_EQ(processCalls(), 4);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ASSERT_EQ(render(retried, nan, 64), 0);
    // Two NaN renders both process, because a NaN never compares equal to the stored time: 4 + 2 =
    // 6.
    ASSERT_EQ(render(retried, nan, 64), 0);
    EXPECT_EQ(processCalls(), 6);

    // A unit initialised again starts afresh, also at the time it rendered last.
    ASSERT_EQ(render(retried, 3000.0, 64), 0);
    component->uninitialize();
    component->initialize();
    source.value = 0.75f;
    HostBuffers restarted(2, 64);
    ASSERT_EQ(render(restarted, 3000.0, 64), 0);
    // 3000 processed once before uninitialise (7) and again afterwards (8), so initialise forgets
    // the last time too.
    EXPECT_EQ(processCalls(), 8);
    EXPECT_EQ(restarted.at(1, 0), processed(0.75f, 1));
}

TEST_F(TandemComponentRenderTest, RefusedRendersTouchNothing)
{
    struct Case
    {
        const char* name;
        OSStatus status;
        const char* logLine; // null: none asked for
        bool uninitialised = false;
        bool nullTimeStamp = false;
        bool nullList = false;
        UInt32 bus = 0;
        UInt32 frames = 64;
        UInt32 buffers = 2;
        int byteSizeChange = 0; // on the second buffer
        AudioUnitRenderActionFlags flags = 0;
    };
    // Each case changes one thing from a valid render; the later fields keep their defaults unless
    // a case lists them.
    std::vector<Case> cases(13);
    cases[0] = {"uninitialised", -10867, nullptr, true};
    cases[1] = {"null time stamp", -50, nullptr, false, true};
    cases[2] = {"null buffer list", -50, nullptr, false, false, true};
    cases[3] = {"bus past the output buses", -50, "AURender called for an invalid bus (1)", false, false, false, 1};
    cases[4] = {"no frames", -50, nullptr, false, false, false, 0, 0};
    cases[5] = {"more frames than the maximum", -50,
                "AURender called for an unexpected large number of frames (expected max 4096, got 4097)", false, false,
                false, 0, 4097};
    cases[6] = {"one buffer for a stereo bus", -50,
                "AURender called for an unexpected number of output channels (expected 2, got 1)", false, false, false,
                0, 64, 1};
    cases[7] = {"three buffers for a stereo bus", -50,
                "AURender called for an unexpected number of output channels (expected 2, got 3)", false, false, false,
                0, 64, 3};
    cases[8] = {"a buffer a sample short", -50, nullptr, false, false, false, 0, 64, 2, -4};
    cases[9] = {"a buffer a sample long", -50, nullptr, false, false, false, 0, 64, 2, 4};
    // 64 * 4 - 256 leaves the second buffer with 0 bytes.
    cases[10] = {"a buffer of no bytes", -50, nullptr, false, false, false, 0, 64, 2, -256};
    cases[11] = {"pre-render already set", -50, "Invalid 'ioActionFlags' on call to AURender", false, false, false, 0,
                 64, 2, 0, preRender};
    cases[12] = {"post-render already set", -50, "Invalid 'ioActionFlags' on call to AURender", false, false, false, 0,
                 64, 2, 0, postRender};
    settings.numInputs = 2;
    settings.numOutputs = 2;
    make();
    InputSource source;
    setInput(source);
    int notified = 0;
    const AURenderCallback notify = [](void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                                       AudioBufferList*) -> OSStatus {
        ++*static_cast<int*>(refCon);
        return 0;
    };
    // The notifier counts calls; a refused render must call it neither before nor after
    // processing.
    component->addRenderNotify(notify, &notified);

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.uninitialised)
            component->uninitialize();
        // At least one frame of storage, so the no-frames case still has buffers to check for
        // untouched samples.
        HostBuffers host(c.buffers, std::max<UInt32>(c.frames, 1));
        for (UInt32 b = 0; b < c.buffers; ++b)
            host.buffer(b).mDataByteSize = c.frames * 4;
        if (c.buffers > 1)
            host.buffer(1).mDataByteSize = static_cast<UInt32>(static_cast<int>(c.frames * 4) + c.byteSizeChange);
        AudioTimeStamp timeStamp{};
        // Sample time 512 matches the good render after the loop, which must still process because
        // no refusal recorded it.
        timeStamp.mSampleTime = 512.0;
        AudioUnitRenderActionFlags flags = c.flags;
        const int processedBefore = processCalls();
        testing::internal::CaptureStderr();
        const OSStatus status = component->render(&flags, c.nullTimeStamp ? nullptr : &timeStamp, c.bus, c.frames,
                                                  c.nullList ? nullptr : host.list());
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status);
        // The render thread writes nothing; the idle tick says what the host got wrong.
        EXPECT_EQ(log, "");
        std::string idled;
        // idleOneTick drains the counters the renders left; each case that names a line expects a
        // count of exactly 1.
        ASSERT_TRUE(idleOneTick(idled));
        if (c.logLine != nullptr)
            EXPECT_NE(idled.find(std::string(c.logLine) + ": 1 times"), std::string::npos) << idled.substr(0, 2000);
        else
            EXPECT_EQ(idled.find("AURender"), std::string::npos) << idled.substr(0, 2000);
        // Nothing may be written, neither samples, flags, the input pull nor notifications, for
        // any refused case.
        EXPECT_TRUE(host.isUntouched());
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(processCalls(), processedBefore);
        EXPECT_EQ(source.calls, 0);
        EXPECT_EQ(notified, 0);
        if (c.uninitialised)
            component->initialize();
    }

    // The refusals left nothing behind: a good render at the same time processes.
    HostBuffers host(2, 64);
    ASSERT_EQ(render(host, 512.0, 64), 0);
    EXPECT_EQ(source.calls, 1);
    // One good render calls the notifier twice, before and after processing.
    EXPECT_EQ(notified, 2);
}

TEST_F(TandemComponentRenderTest, EachKindOfWrongRenderIsReportedWithItsOwnCount)
{
    // A host that gets several things wrong hears of each, with how often, not only of
    // the last kind under the count of all of them; a kind it got right in a tick says
    // nothing then, and keeps no other kind from being reported.
    make();
    struct Wrong
    {
        UInt32 bus;
        UInt32 frames;
        UInt32 buffers;
        AudioUnitRenderActionFlags flags;
        const char* report; // ": <n> times" follows
    };
    // In the order the tick reports them.
    const Wrong wrongs[] = {
        {1, 64, 2, 0, "AURender called for an invalid bus (1)"},
        {0, 4097, 2, 0, "AURender called for an unexpected large number of frames (expected max 4096, got 4097)"},
        {0, 64, 1, 0, "AURender called for an unexpected number of output channels (expected 2, got 1)"},
        {0, 64, 2, preRender, "Invalid 'ioActionFlags' on call to AURender"},
    };
    // How often each kind comes before one tick.
    const std::vector<std::vector<int>> ticks = {{3, 5, 2, 4}, {0, 5, 0, 4}, {0, 0, 0, 1}, {2, 0, 0, 0}, {0, 0, 0, 0}};
    for (const std::vector<int>& times : ticks)
    {
        SCOPED_TRACE(testing::PrintToString(times));
        for (std::size_t kind = 0; kind < std::size(wrongs); ++kind)
            for (int i = 0; i < times[kind]; ++i)
            {
                const Wrong& w = wrongs[kind];
                HostBuffers host(w.buffers, w.frames);
                AudioTimeStamp timeStamp{};
                AudioUnitRenderActionFlags flags = w.flags;
                // Each wrong render is refused; the failures are only counted here, and reports
                // come later from the tick.
                ASSERT_EQ(component->render(&flags, &timeStamp, w.bus, w.frames, host.list()), -50);
            }
        std::string idled;
        ASSERT_TRUE(idleOneTick(idled));
        std::string expected;
        for (std::size_t kind = 0; kind < std::size(wrongs); ++kind)
            if (times[kind] > 0)
                expected += std::string(wrongs[kind].report) + ": " + std::to_string(times[kind]) + " times\n";
        // Only the tick's report lines, in order, each once.
        std::string reported;
        // Splits the tick output on newlines; if the last line has no newline, find returns npos,
        // and min clamps it to the end.
        for (std::size_t at = 0; at < idled.size();)
        {
            const std::size_t end = std::min(idled.find('\n', at), idled.size());
            const std::string line = idled.substr(at, end - at);
            // Strips everything up to the first ") " in each line, which the report texts
            // themselves never contain, so only the report text and its count are compared.
            const std::size_t text = line.find(") ");
            if (line.find("AURender") != std::string::npos && text != std::string::npos)
                reported += line.substr(text + 2) + "\n";
            at = end + 1;
        }
        // The last row of all zeros expects no report at all.
        EXPECT_EQ(reported, expected) << idled.substr(0, 2000);
    }
}

TEST_F(TandemComponentRenderTest, ABadBufferFromTheInputSourceIsRefused)
{
    const InputSource::Mode modes[] = {InputSource::handsBackNull, InputSource::handsBackShort,
                                       InputSource::dropsABuffer};
    make();
    for (InputSource::Mode mode : modes)
    {
        SCOPED_TRACE(static_cast<int>(mode));
        InputSource source;
        source.mode = mode;
        setInput(source);
        HostBuffers host(2, 64);
        const int processedBefore = processCalls();
        // Times 64 * mode are distinct for the three modes, so no render is served from a stored
        // result of the previous one.
        EXPECT_EQ(render(host, 64.0 * static_cast<int>(mode), 64), -50);
        EXPECT_EQ(source.calls, 1);
        EXPECT_EQ(processCalls(), processedBefore);
        EXPECT_TRUE(host.isUntouched());
    }
}

TEST_F(TandemComponentRenderTest, NotificationsAreCalledLastRegisteredFirstAroundTheProcessing)
{
    make();
    struct Record
    {
        char name;
        AudioUnitRenderActionFlags flags;
        UInt32 bus;
        UInt32 frames;
        int processCalls;
    };
    struct Notifier
    {
        char name;
        std::vector<Record>* records;
        const tandemtest::StubBundle* stub;
        static OSStatus proc(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32 bus,
                             UInt32 frames, AudioBufferList*)
        {
            auto& self = *static_cast<Notifier*>(refCon);
            self.records->push_back({self.name, *flags, bus, frames, self.stub->count(stubeffect::processCall)});
            // The returned status is ignored; the render still succeeds, as the assertion on
            // render's status below shows.
            return -1; // ignored
        }
    };
    std::vector<Record> records;
    Notifier a{'A', &records, &stub};
    Notifier b{'B', &records, &stub};
    Notifier c{'C', &records, &stub};
    component->addRenderNotify(&Notifier::proc, &a);
    component->addRenderNotify(&Notifier::proc, &b);
    component->addRenderNotify(&Notifier::proc, &c);
    // Only the record with both the callback and the user pointer goes.
    component->removeRenderNotify(&Notifier::proc, &c);
    component->removeRenderNotify(&Notifier::proc, nullptr);

    HostBuffers host(2, 48);
    AudioUnitRenderActionFlags flags = 0;
    ASSERT_EQ(render(host, 0.0, 48, &flags), 0);
    ASSERT_EQ(records.size(), 4u);
    // B was registered after A and so is called first, both before and after processing.
    const char order[] = {'B', 'A', 'B', 'A'};
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].name, order[i]);
        EXPECT_EQ(records[i].flags, i < 2 ? preRender : postRender);
        EXPECT_EQ(records[i].bus, 0u);
        EXPECT_EQ(records[i].frames, 48u);
        // Pre-render calls see no processing yet, and post-render calls see the one process call.
        EXPECT_EQ(records[i].processCalls, i < 2 ? 0 : 1);
    }
    EXPECT_EQ(flags, 0u);

    // A full table refuses the 129th.
    component->removeRenderNotify(&Notifier::proc, &a);
    component->removeRenderNotify(&Notifier::proc, &b);
    // 129 distinct ints give each registration its own user pointer.
    std::vector<int> users(129);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(statusOf([&] { component->addRenderNotify(&Notifier::proc, &users[static_cast<size_t>(i)]); }), 0);
    // The 129th addition fails with a status, while the first 128 succeed.
    EXPECT_EQ(statusOf([&] { component->addRenderNotify(&Notifier::proc, &users[128]); }), -108);
}

namespace
{
OSStatus beatAt12(void*, Float64* beat, Float64* tempo)
{
    *beat = 12.5;
    *tempo = 96.0;
    return 0;
}
OSStatus beatUnwritten(void*, Float64*, Float64*)
{
    return 0;
}
OSStatus beatFails(void*, Float64* beat, Float64* tempo)
{
    *beat = 99.0;
    *tempo = 99.0;
    // Writes values and then fails; the case table expects none of them to reach the effect.
    return -1;
}
OSStatus musicIn7_8(void*, UInt32*, Float32* numerator, UInt32* denominator, Float64* downBeat)
{
    *numerator = 7.9f;
    *denominator = 8;
    *downBeat = 10.0;
    return 0;
}
OSStatus musicUnwritten(void*, UInt32*, Float32*, UInt32*, Float64*)
{
    return 0;
}
OSStatus musicNotANumber(void*, UInt32*, Float32* numerator, UInt32*, Float64*)
{
    *numerator = std::numeric_limits<float>::quiet_NaN();
    return 0;
}
OSStatus musicFails(void*, UInt32*, Float32*, UInt32*, Float64*)
{
    return -1;
}
OSStatus transportCycling(void*, Boolean* playing, Boolean* changed, Float64* sample, Boolean* cycling, Float64* start,
                          Float64* end)
{
    *playing = 1;
    *changed = 1;
    *sample = 5000.0;
    *cycling = 1;
    *start = 4.0;
    *end = 8.0;
    return 0;
}
OSStatus transportStopped(void*, Boolean* playing, Boolean* changed, Float64* sample, Boolean* cycling, Float64*,
                          Float64*)
{
    *playing = 0;
    *changed = 0;
    *sample = 300.0;
    *cycling = 0;
    return 0;
}
OSStatus transportFails(void*, Boolean*, Boolean*, Float64*, Boolean*, Float64*, Float64*)
{
    return -1;
}
} // namespace

TEST_F(TandemComponentRenderTest, TheEffectGetsTheHostsTimeFromItsCallbacks)
{
    struct Case
    {
        const char* name;
        HostCallback_GetBeatAndTempo beat;
        HostCallback_GetMusicalTimeLocation music;
        HostCallback_GetTransportState transport;
        std::int32_t flags;
        double ppq, tempo;
        std::int32_t numerator, denominator;
        double barStart, samplePos, cycleStart, cycleEnd;
    };
    constexpr std::int32_t ppqTempo = kVstPpqPosValid | kVstTempoValid;
    constexpr std::int32_t barsSignature = kVstBarsValid | kVstTimeSigValid;
    // samplePos is 256 from the host time stamp unless a transport callback answers; then its
    // value is used, as 5000 and 300 show.
    const Case cases[] = {
        {"no callbacks", nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 256, 0, 0},
        {"beat and tempo", beatAt12, nullptr, nullptr, ppqTempo, 12.5, 96, 0, 0, 0, 256, 0, 0},
        {"beat and tempo left as preset", beatUnwritten, nullptr, nullptr, ppqTempo, 0, 120, 0, 0, 0, 256, 0, 0},
        {"beat and tempo failing", beatFails, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 256, 0, 0},
        {"musical time", nullptr, musicIn7_8, nullptr, barsSignature, 0, 0, 7, 8, 10, 256, 0, 0},
        {"musical time left as preset", nullptr, musicUnwritten, nullptr, barsSignature, 0, 0, 4, 4, 0, 256, 0, 0},
        {"musical time with no number", nullptr, musicNotANumber, nullptr, 0, 0, 0, 0, 0, 0, 256, 0, 0},
        {"musical time failing", nullptr, musicFails, nullptr, 0, 0, 0, 0, 0, 0, 256, 0, 0},
        {"transport cycling", nullptr, nullptr, transportCycling,
         kVstTransportPlaying | kVstTransportChanged | kVstTransportCycleActive | kVstCyclePosValid, 0, 0, 0, 0, 0,
         5000, 4, 8},
        {"transport stopped", nullptr, nullptr, transportStopped, kVstCyclePosValid, 0, 0, 0, 0, 0, 300, 0, 0},
        {"transport failing", nullptr, nullptr, transportFails, 0, 0, 0, 0, 0, 0, 256, 0, 0},
        {"all three", beatAt12, musicIn7_8, transportStopped, ppqTempo | barsSignature | kVstCyclePosValid, 12.5, 96,
         7, 8, 10, 300, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh component per case, so no callback from an earlier case is left installed.
        make();
        HostCallbackInfo callbacks{};
        callbacks.beatAndTempoProc = c.beat;
        callbacks.musicalTimeLocationProc = c.music;
        callbacks.transportStateProc = c.transport;
        component->setProperty(27, 0, 0, &callbacks, sizeof callbacks);
        HostBuffers host(2, 32);
        ASSERT_EQ(render(host, 256.0, 32), 0);
        VstTimeInfo time{};
        // The time info the stub received during its last process call.
        ASSERT_TRUE(stub.lastTimeInfo(&time, sizeof time));
        EXPECT_EQ(time.flags, c.flags);
        EXPECT_EQ(time.sampleRate, 44100.0);
        EXPECT_EQ(time.samplePos, c.samplePos);
        if ((c.flags & kVstPpqPosValid) != 0)
        {
            EXPECT_EQ(time.ppqPos, c.ppq);
            EXPECT_EQ(time.tempo, c.tempo);
        }
        if ((c.flags & kVstTimeSigValid) != 0)
        {
            EXPECT_EQ(time.timeSigNumerator, c.numerator);
            EXPECT_EQ(time.timeSigDenominator, c.denominator);
            EXPECT_EQ(time.barStartPos, c.barStart);
        }
        if ((c.flags & kVstCyclePosValid) != 0)
        {
            EXPECT_EQ(time.cycleStartPos, c.cycleStart);
            EXPECT_EQ(time.cycleEndPos, c.cycleEnd);
        }
    }
}

TEST_F(TandemComponentRenderTest, MidiIsQueuedForTheNextProcessedRender)
{
    for (const bool wantsMidi : {true, false})
    {
        SCOPED_TRACE(wantsMidi);
        settings.canDoMidiAnswer = wantsMidi ? 1 : 0;
        make();
        ASSERT_EQ(component->getWantsMidi(), wantsMidi);
        HostBuffers host(2, 128);
        // The first render at 0 is processed, so the repeat at 0 below only copies out.
        ASSERT_EQ(render(host, 0.0, 128), 0);

        for (UInt32 n = 0; n < 1025; ++n)
            component->midiInput(n % 128, 0x90 | (n % 16), n % 128, (n / 128) + 1);
        // Not delivered by a render that only copies out.
        ASSERT_EQ(render(host, 0.0, 128), 0);
        // Events queued since the last processed block stay queued through a render that only
        // copies.
        EXPECT_EQ(stub.midiCount(), 0);
        ASSERT_EQ(render(host, 128.0, 128), 0);
        if (!wantsMidi)
        {
            EXPECT_EQ(stub.midiCount(), 0);
        }
        else
        {
            // The 1025th is dropped; the rest arrive in order, once.
            ASSERT_EQ(stub.midiCount(), 1024);
            for (std::int32_t n = 0; n < 1024; ++n)
            {
                const stubeffect::ReceivedMidi event = stub.midiAt(n);
                ASSERT_EQ(event.deltaFrames, n % 128) << n;
                ASSERT_EQ(event.data[0], 0x90 | (n % 16)) << n;
                ASSERT_EQ(event.data[1], n % 128) << n;
                ASSERT_EQ(event.data[2], (n / 128) + 1) << n;
                ASSERT_EQ(event.data[3], 0) << n;
            }
            ASSERT_EQ(render(host, 256.0, 128), 0);
            // The next processed block delivers none of them a second time.
            EXPECT_EQ(stub.midiCount(), 1024);
        }
    }
}

TEST_F(TandemComponentRenderTest, AStereoBusSetMonoFeedsBothPinsTheHostsOneChannel)
{
    make();
    // Bus 0 keeps its two pins but is told the host has one channel on each side.
    inputBuses().setActiveChannels(0, 1);
    outputBuses().setActiveChannels(0, 1);
    InputSource source;
    setInput(source);
    HostBuffers host(1, 64);
    ASSERT_EQ(render(host, 0.0, 64), 0);
    // Both input pins read the host's one channel, and both output pins write the one
    // buffer the host receives. The stub works pin by pin in place: pin 1 still reads
    // the host's input, not pin 0's output written over the shared buffer, so the host
    // gets the input processed once.
    for (UInt32 i = 0; i < 64; ++i)
        ASSERT_EQ(host.at(0, i), processed(signalAt(0, 0.0, i), 1)) << i;

    HostBuffers stereo(2, 64);
    // With the bus set to one channel, two host buffers are refused.
    EXPECT_EQ(render(stereo, 64.0, 64), -50);
}

TEST_F(TandemComponentRenderTest, AMonoBusSetStereoStaysWithinItsOwnBuffer)
{
    // What a host that insists on stereo for a mono bus gets: its second channel reaches
    // the one pin (the last written wins), and the one output reaches both its buffers.
    settings.numInputs = 1;
    settings.numOutputs = 1;
    make();
    // The one pin of each mono bus now faces two host channels.
    inputBuses().setActiveChannels(0, 2);
    outputBuses().setActiveChannels(0, 2);
    InputSource source;
    setInput(source);
    for (const bool withData : {true, false})
    {
        HostBuffers host(2, 64, withData);
        // Each pass uses its own time so the second is processed, not copied from the first.
        ASSERT_EQ(render(host, withData ? 0.0 : 64.0, 64), 0);
        const double time = withData ? 0.0 : 64.0;
        for (UInt32 i = 0; i < 64; ++i)
        {
            // Both host buffers carry pin 0's output of channel 1's signal, since channel 1 was
            // written into the pin last.
            ASSERT_EQ(host.at(0, i), processed(signalAt(1, time, i), 0)) << i;
            ASSERT_EQ(host.at(1, i), processed(signalAt(1, time, i), 0)) << i;
        }
    }
}

TEST_F(TandemComponentRenderTest, RenderingAllocatesNothing)
{
    settings.canDoMidiAnswer = 1;
    make();
    InputSource source;
    setInput(source);
    HostCallbackInfo callbacks{};
    callbacks.beatAndTempoProc = beatAt12;
    callbacks.musicalTimeLocationProc = musicIn7_8;
    callbacks.transportStateProc = transportCycling;
    component->setProperty(27, 0, 0, &callbacks, sizeof callbacks);
    const AURenderCallback notify = [](void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                                       AudioBufferList*) -> OSStatus { return 0; };
    component->addRenderNotify(notify, nullptr);
    HostBuffers withData(2, 512);
    HostBuffers withoutData(2, 512, false);
    // Reserving keeps the callback's push_back from allocating during the measured round; clear()
    // below keeps the capacity.
    source.buses.reserve(1000);
    AudioTimeStamp timeStamp{};
    AudioUnitRenderActionFlags flags = 0;

    auto run = [&] {
        for (int block = 0; block < 40; ++block)
        {
            timeStamp.mSampleTime = block * 512.0;
            component->midiInput(3, 0x90, 60, 100);
            // The previous render left the component's pointers here; nulling them again makes
            // each null-data render ask for the component's buffers afresh.
            withoutData.buffer(0).mData = withoutData.buffer(1).mData = nullptr;
            component->render(&flags, &timeStamp, 0, 512, block % 2 == 0 ? withData.list() : withoutData.list());
            // A second bus at the same time copies out.
            component->render(&flags, &timeStamp, 0, 512, withData.list());
        }
    };
    // The stub's own call log grows while it runs; the first round makes room for the second.
    run();
    // Reconfiguring the stub before the measured round sets the MIDI count expected below to 40,
    // one event per processed block.
    stub.configure(&settings);
    source.buses.clear();
    const std::int64_t before = d1framework::test::getNumAllocations();
    run();
    // The measured round covers processing, copy-out, MIDI, host time callbacks, notifications and
    // swapped-in buffers.
    EXPECT_EQ(d1framework::test::getNumAllocations() - before, 0);
    EXPECT_EQ(stub.midiCount(), 40);

    // Nor does a render whose input fails: its status is answered, nothing thrown.
    source.mode = InputSource::failsOnce;
    timeStamp.mSampleTime = 100 * 512.0;
    const std::int64_t beforeFailure = d1framework::test::getNumAllocations();
    const OSStatus failed = component->render(&flags, &timeStamp, 0, 512, withData.list());
    EXPECT_EQ(d1framework::test::getNumAllocations() - beforeFailure, 0);
    // The input's failure status comes back as the return value, and counting shows that nothing
    // was allocated on that path.
    EXPECT_EQ(failed, -1234);
}
