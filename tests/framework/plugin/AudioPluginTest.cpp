/*
 * Tests AudioPlugin through TestPlugin, which stubs out the overridden virtual methods and adds
 * helpers that add buses and set bus latency. Each test builds its own plug-ins and adds buses
 * before calling prepare(), because prepare() gives owned buses their buffers. prepare() also
 * empties event buses and keeps host pointers on detached buses. Other tests cover listener order,
 * bus array growth, concurrent pointer changes during prepare(), and copy and mix across channel
 * layouts, including across plug-ins with latency. The last test covers moving events and
 * automation values, and gathering them from sources.
 */
#include "framework/plugin/AudioPlugin.h"

#include "framework/plugin/TransportInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace d1framework
{
namespace
{
using AudioBus = AudioPlugin::AudioBus;

class TestPlugin final : public AudioPlugin
{
public:
    bool saveState(Stream&) override { return true; }
    bool loadState(Stream&) override { return true; }
    bool hasEditor() override { return false; }
    void setParameter(int, double) override {}
    bool noSoundInStop() override { return false; }
    void process(const TransportInfo&, int) noexcept override {}

    // Copying out of this plug-in's buses into another plug-in is delayed by this many samples, as
    // CopyFromAnotherPluginCompensatesItsLatency shows.
    void setBusLatency(int samples) { busLatency = samples; }

    AudioBus& addAudioInput(int numChannels)
    {
        // add() returns whether the array took the bus. The last element is then the bus just
        // added.
        EXPECT_TRUE(getAudioInputs().add(new AudioBus(*this, "in", numChannels)));
        return *getAudioInputs()[getAudioInputs().size() - 1];
    }
    AudioBus& addAudioOutput(int numChannels)
    {
        EXPECT_TRUE(getAudioOutputs().add(new AudioBus(*this, "out", numChannels)));
        return *getAudioOutputs()[getAudioOutputs().size() - 1];
    }
};

// Both listeners write to one shared log, so the order in which the plug-in notifies them across
// listeners is visible.
class RecordingListener final : public AudioPlugin::Listener
{
public:
    explicit RecordingListener(std::vector<std::string>& logToUse, const char* nameToUse) : log(logToUse), name(nameToUse) {}

    void audioPluginChanged(AudioPlugin&, int what) override { log.push_back(name + " changed " + std::to_string(what)); }
    void parameterGestureBegan(AudioPlugin&, int index) override { log.push_back(name + " began " + std::to_string(index)); }
    void parameterChanged(AudioPlugin&, int index, float value) override
    {
        // std::to_string(float) prints six decimals, so 0.25 is logged as "0.250000".
        log.push_back(name + " value " + std::to_string(index) + " " + std::to_string(value));
    }
    void parameterGestureEnded(AudioPlugin&, int index) override { log.push_back(name + " ended " + std::to_string(index)); }

private:
    std::vector<std::string>& log;
    std::string name;
};

// Writes a ramp so the origin of each sample can be seen. For example, start 1 gives 1, 2, 3, …
void fill(float* channel, int numSamples, float start)
{
    for (int i = 0; i < numSamples; ++i)
        channel[i] = start + static_cast<float>(i);
}
} // namespace

TEST(AudioPlugin, ListenersAreAddedOnceAndNotifiedInOrder)
{
    TestPlugin plugin;
    std::vector<std::string> log;
    RecordingListener first(log, "first"), second(log, "second");
    plugin.addListener(&first);
    plugin.addListener(&second);
    // The log below shows each event once per listener, so adding a listener twice or adding null
    // changes nothing.
    plugin.addListener(&first); // already there
    plugin.addListener(nullptr);

    plugin.notifyChanged(0);
    plugin.notifyParameterGestureBegin(3);
    plugin.notifyParameterChanged(3, 0.25);
    plugin.notifyParameterGestureEnd(3);
    // Each notification reaches every listener, in the order they were added, before the next
    // notification starts.
    EXPECT_EQ(log, (std::vector<std::string> { "first changed 0", "second changed 0", "first began 3", "second began 3",
                                               "first value 3 0.250000", "second value 3 0.250000", "first ended 3",
                                               "second ended 3" }));

    log.clear();
    plugin.removeListener(&first);
    plugin.notifyChanged(1);
    EXPECT_EQ(log, (std::vector<std::string> { "second changed 1" }));
}

TEST(AudioPlugin, BusArraysGrowByHalfTheirCountButAtLeastFive)
{
    TestPlugin plugin;
    std::vector<int> capacities { plugin.getAudioInputs().getCapacity() };
    for (int i = 0; i < 16; ++i)
    {
        plugin.addAudioInput(1);
        if (capacities.back() != plugin.getAudioInputs().getCapacity())
            capacities.push_back(plugin.getAudioInputs().getCapacity());
    }
    // 0 grows to 5, the minimum. 5 grows to 10, because half of 5 is 2, below the minimum of five.
    // 10 grows by 5 to 15. 15 grows by 7 to 22.
    EXPECT_EQ(capacities, (std::vector<int> { 0, 5, 10, 15, 22 }));
}

TEST(AudioPlugin, PreparingMakesOwnedBuffersForTheBlockAndKeepsTheChannelArray)
{
    TestPlugin plugin;
    AudioBus& input = plugin.addAudioInput(2);
    AudioBus& output = plugin.addAudioOutput(1);
    plugin.prepare(64, true, 44100.0);
    EXPECT_EQ(plugin.getBlockSize(), 64);

    float* const* inputArray = input.getChannels();
    float* const firstBuffer = input.getChannel(0);
    ASSERT_NE(inputArray, nullptr);
    ASSERT_NE(firstBuffer, nullptr);

    // Owned buses keep their channel array across prepare() but get buffers sized for the new
    // block.
    plugin.prepare(256, false, 96000.0);
    EXPECT_EQ(input.getChannels(), inputArray); // same array
    EXPECT_NE(input.getChannel(0), firstBuffer); // new buffers for the new block size
    for (AudioBus* bus : { &input, &output })
        for (int c = 0; c < bus->getNumChannels(); ++c)
        {
            float* channel = bus->getChannel(c);
            ASSERT_NE(channel, nullptr);
            // Every owned buffer starts on a 16-byte boundary.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(channel) % 16, 0u);
            // 512 floats are written into a 256-sample block, so each buffer must have room for
            // 256 doubles.
            fill(channel, 2 * 256, 1.0f); // room for 256 doubles
        }

    // clear(10) zeroes only samples 0 to 9. Sample 10 keeps the ramp value 11.
    output.clear(10);
    EXPECT_EQ(output.getChannel(0)[9], 0.0f);
    EXPECT_EQ(output.getChannel(0)[10], 11.0f);
    // Preparing again clears owned buffers: sample 255, filled with 256, reads 0.
    plugin.prepare(256, true, 96000.0);
    EXPECT_EQ(output.getChannel(0)[255], 0.0f);
}

TEST(AudioPlugin, DetachedBusesKeepTheHostPointersAcrossPreparation)
{
    TestPlugin plugin;
    AudioBus& input = plugin.addAudioInput(2);
    plugin.prepare(128, true, 44100.0);
    std::vector<float> left(512, 0.5f), right(512, -0.5f);
    float* host[2] = { left.data(), right.data() };
    // Host pointers are refused while the bus owns buffers, and the call returns false.
    EXPECT_FALSE(input.setChannelPointers(host, 2)); // still owns its buffers

    // After detaching, the buses own nothing and their channel pointers are null until the host
    // sets them.
    plugin.detachBusBuffers();
    EXPECT_FALSE(input.ownsBuffers());
    EXPECT_EQ(input.getChannel(0), nullptr);
    ASSERT_TRUE(input.setChannelPointers(host, 2));
    float* const* array = input.getChannels();

    plugin.prepare(512, true, 48000.0); // a host changing the block size between blocks
    EXPECT_EQ(input.getChannels(), array);
    EXPECT_EQ(input.getChannel(0), left.data());
    EXPECT_EQ(input.getChannel(1), right.data());
    EXPECT_EQ(left[0], 0.5f); // the host's buffers are not cleared

    // More host channels than the bus has room for: only the room is used.
    float* three[3] = { right.data(), left.data(), left.data() };
    // With three pointers for a two-channel bus, only the first two are used and the call returns
    // false. Channel 0 becomes right.data().
    EXPECT_FALSE(input.setChannelPointers(three, 3));
    EXPECT_EQ(input.getNumChannels(), 2);
    EXPECT_EQ(input.getChannel(0), right.data());
    // Fewer pointers are accepted and lower the channel count to match.
    EXPECT_TRUE(input.setChannelPointers(host, 1));
    EXPECT_EQ(input.getNumChannels(), 1);
}

TEST(AudioPlugin, PreparingWhileTheAudioThreadWritesChannelPointers)
{
    TestPlugin plugin;
    AudioBus& input = plugin.addAudioInput(2);
    AudioBus& output = plugin.addAudioOutput(2);
    plugin.prepare(128, true, 44100.0);
    plugin.detachBusBuffers();

    std::vector<float> buffers[4] = { std::vector<float>(64), std::vector<float>(64), std::vector<float>(64), std::vector<float>(64) };
    float* inputs[2] = { buffers[0].data(), buffers[1].data() };
    float* outputs[2] = { buffers[2].data(), buffers[3].data() };
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio([&] {
        // The loop runs at least one block even when the main thread finishes first, so blocks is
        // never 0 at join.
        while (running.load() || blocks.load() == 0)
        {
            (void) input.setChannelPointers(inputs, 2);
            (void) output.setChannelPointers(outputs, 2);
            for (int c = 0; c < 2; ++c)
                output.getChannel(c)[0] = input.getChannel(c)[0];
            ++blocks;
        }
    });
    for (int i = 0; i < 20000; ++i)
        plugin.prepare(32 + i % 100, true, i % 2 ? 44100.0 : 48000.0);
    running = false;
    audio.join();
    // The last pointers set by the audio thread must still be in place after all the preparing.
    EXPECT_EQ(output.getChannel(1), buffers[3].data());
}

TEST(AudioPlugin, CopyAndMixBetweenChannelLayouts)
{
    struct Case
    {
        int sourceChannels;
        int targetChannels;
        bool mix;
        std::vector<float> expected; // target channel 0 then 1, samples 0 and 1; targets start at 100
    };
    // Source channel 0 holds 1, 2 and channel 1 holds 11, 12. Two channels to one averages them:
    // (1 + 11) / 2 = 6. One channel to two duplicates it. Mix adds to the 100s already in the
    // target, for example 100 + 6 = 106.
    const Case cases[] = {
        { 1, 1, false, { 1, 2 } },
        { 2, 2, false, { 1, 2, 11, 12 } },
        { 2, 1, false, { 6, 7 } }, // (L + R) * 0.5
        { 1, 2, false, { 1, 2, 1, 2 } },
        { 2, 2, true, { 101, 102, 111, 112 } },
        { 2, 1, true, { 106, 107 } },
        { 1, 2, true, { 101, 102, 101, 102 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.sourceChannels << " -> " << c.targetChannels << (c.mix ? " mix" : " copy"));
        TestPlugin plugin;
        AudioBus& source = plugin.addAudioInput(c.sourceChannels);
        AudioBus& target = plugin.addAudioOutput(c.targetChannels);
        plugin.prepare(2, false, 44100.0);
        for (int ch = 0; ch < c.sourceChannels; ++ch)
            fill(source.getChannel(ch), 2, 1.0f + 10.0f * static_cast<float>(ch));
        for (int ch = 0; ch < c.targetChannels; ++ch)
            std::fill(target.getChannel(ch), target.getChannel(ch) + 2, 100.0f);

        if (c.mix)
            AudioBus::mixFrom(source, target, false, false, 2);
        else
            AudioBus::copyFrom(source, target, false, false, 2);

        std::vector<float> got;
        for (int ch = 0; ch < c.targetChannels; ++ch)
            got.insert(got.end(), target.getChannel(ch), target.getChannel(ch) + 2);
        EXPECT_EQ(got, c.expected);
    }
}

TEST(AudioPlugin, CopyDoesNothingForDoubleBuffersOrMissingChannels)
{
    TestPlugin plugin;
    AudioBus& source = plugin.addAudioInput(1);
    AudioBus& target = plugin.addAudioOutput(1);
    plugin.prepare(4, false, 44100.0);
    fill(source.getChannel(0), 4, 1.0f);
    AudioBus::copyFrom(source, target, true, false, 4);
    AudioBus::mixFrom(source, target, false, true, 4);
    // The target keeps the 0 that prepare() left in it.
    EXPECT_EQ(target.getChannel(0)[3], 0.0f);

    // A copy with no channels on either side does nothing and leaves the target's pointer null.
    plugin.detachBusBuffers(); // no channels any more
    AudioBus::copyFrom(source, target, false, false, 4);
    EXPECT_EQ(target.getChannel(0), nullptr);
}

TEST(AudioPlugin, CopyBetweenOwnedBusesExchangesTheirBuffers)
{
    TestPlugin plugin;
    AudioBus& source = plugin.addAudioInput(1);
    AudioBus& target = plugin.addAudioOutput(1);
    plugin.prepare(8, false, 44100.0);
    float* const sourceBuffer = source.getChannel(0);
    float* const targetBuffer = target.getChannel(0);
    // Between owned, same-shaped buses of one plug-in, copyFrom swaps the buffer pointers instead
    // of copying samples.
    AudioBus::copyFrom(source, target, false, false, 8);
    EXPECT_EQ(target.getChannel(0), sourceBuffer);
    EXPECT_EQ(source.getChannel(0), targetBuffer);
}

TEST(AudioPlugin, CopyFromAnotherPluginCompensatesItsLatency)
{
    TestPlugin upstream, downstream;
    upstream.setBusLatency(3);
    AudioBus& source = upstream.addAudioOutput(2);
    AudioBus& target = downstream.addAudioInput(2);
    upstream.prepare(8, false, 44100.0);
    downstream.prepare(8, false, 44100.0);
    fill(source.getChannel(0), 8, 1.0f);
    fill(source.getChannel(1), 8, 11.0f);

    AudioBus::copyFrom(source, target, false, false, 8);
    // The three leading zeros are the upstream plug-in's latency. Source samples 6 to 8 stay in
    // the source's delay line for the next block.
    EXPECT_EQ(std::vector<float>(target.getChannel(0), target.getChannel(0) + 8), (std::vector<float> { 0, 0, 0, 1, 2, 3, 4, 5 }));
    EXPECT_EQ(std::vector<float>(target.getChannel(1), target.getChannel(1) + 8), (std::vector<float> { 0, 0, 0, 11, 12, 13, 14, 15 }));
    EXPECT_EQ(source.getLatencyDelayLine().getDelay(), 3u);

    // Within one plug-in nothing is delayed.
    AudioBus& sibling = upstream.addAudioInput(2);
    // The new sibling bus gets its buffers only from this prepare() call.
    upstream.prepare(8, false, 44100.0);
    fill(source.getChannel(0), 8, 1.0f);
    AudioBus::mixFrom(source, sibling, false, false, 8);
    // Sample 0 arrives unshifted, and mixing onto a freshly cleared buffer gives the source value.
    EXPECT_EQ(sibling.getChannel(0)[0], 1.0f);
}

TEST(AudioPlugin, PassThroughAndGatheringMoveEventsAndAutomation)
{
    TestPlugin plugin;
    ASSERT_TRUE(plugin.getEventInputs().add(new AudioPlugin::EventBus(plugin, "midi in")));
    ASSERT_TRUE(plugin.getEventOutputs().add(new AudioPlugin::EventBus(plugin, "midi out")));
    ASSERT_TRUE(plugin.getAutomationInputs().add(new AudioPlugin::AutomationBus(plugin, "automation in")));
    ASSERT_TRUE(plugin.getAutomationOutputs().add(new AudioPlugin::AutomationBus(plugin, "automation out")));
    AudioPlugin::EventBus& events = *plugin.getEventInputs()[0];
    AudioPlugin::AutomationBus& automation = *plugin.getAutomationInputs()[0];

    const uint8_t noteOn[3] = { 0x90, 60, 100 };
    // The event is placed at sample offset 5, which gathering keeps, as checked below.
    ASSERT_TRUE(events.getEvents().add(noteOn, 3, 5));
    ASSERT_TRUE(automation.setValue(7, 0.5));
    ASSERT_TRUE(automation.setValue(9, 0.25));
    // Setting an index that is already present replaces its value, so the count stays 2. An index
    // that was never set reads 0.
    ASSERT_TRUE(automation.setValue(7, 0.75)); // replaces
    EXPECT_EQ(automation.getNumValues(), 2);
    EXPECT_EQ(automation.getValue(7), 0.75);
    EXPECT_EQ(automation.getValue(8), 0.0);

    // passThrough moves events and automation values to the outputs and leaves the inputs empty.
    plugin.passThrough(16);
    EXPECT_TRUE(events.getEvents().isEmpty());
    EXPECT_EQ(plugin.getEventOutputs()[0]->getEvents().size(), 1);
    EXPECT_EQ(plugin.getAutomationOutputs()[0]->getValue(9), 0.25);
    EXPECT_EQ(automation.getNumValues(), 0);

    // An input gathers copies of its sources' events, replacing its own.
    AudioPlugin::EventBus& output = *plugin.getEventOutputs()[0];
    ASSERT_TRUE(events.addSource(output));
    ASSERT_TRUE(events.addSource(output)); // once only
    EXPECT_EQ(events.getNumSources(), 1);
    plugin.gatherInputsFromSources(16);
    // Gathering twice still gives one event, because each gather replaces the input's own events
    // instead of appending to them.
    plugin.gatherInputsFromSources(16);
    ASSERT_EQ(events.getEvents().size(), 1);
    EXPECT_EQ(events.getEvents()[0].sampleOffset, 5u);

    // prepare() empties event inputs and outputs alike.
    plugin.prepare(16, true, 44100.0); // empties every event bus
    EXPECT_TRUE(events.getEvents().isEmpty());
    EXPECT_TRUE(output.getEvents().isEmpty());
}
} // namespace d1framework
