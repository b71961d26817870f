/*
 * Drives VST2Wrapper through its AEffect record, as a host would, with a ProbePlugin that records
 * what the wrapper hands it. The tests cover the record's flags and counts, the transport taken
 * from the host's time info, latency and editor notifications, MIDI events, host buffers left
 * null, sample rate and block size, idle work, vendor requests and calls from other threads. Each
 * test makes its wrapper with makeWrapper, which retains the framework once first, and closes the
 * effect at the end. The RecordingHost fixture's calls and callsWith give back the host callbacks
 * made, and answer sets what the host replies.
 */
#include "framework/plugin/VST2Wrapper.h"

#include "framework/foundation/MainLoop.h"
#include "framework/plugin/PluginDescription.h"
#include "framework/plugin/PluginFactories.h"
#include "framework/plugin/ShutdownWitness.h"
#include "framework/plugin/TransportInfo.h"
#include "framework/plugin/vst2/RecordingHost.h"
#include "framework/plugin/vst2/VstEvents.h"
#include "framework/plugin/vst2/VstTimeInfo.h"

#include "BlockGate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace d1framework
{
namespace
{
// Switches the probe's answers to hasEditor, canProcessDouble and noSoundInStop, and whether it
// adds an event input bus. The field order matters to the brace lists in the record test's case
// table.
struct ProbeTraits
{
    bool hasEditor = false;
    bool processesDouble = false;
    bool silentInStop = false;
    bool hasEventInput = false;
};

/** One prepare() call as the plug-in saw it. */
struct Preparation
{
    int blockSize;
    bool clear;
    double sampleRate;
};

/** A plug-in that records what the wrapper hands it. Its processing reads every input
    sample and writes each output as its input plus one. */
class ProbePlugin final : public AudioPlugin
{
public:
    // Adds one stereo input bus and one stereo output bus, plus an event bus only when asked, then
    // prepares once at 128 frames and 44100 Hz. That preparation is logged too, so tests that
    // count preparations clear the log first.
    explicit ProbePlugin(const ProbeTraits& traitsToUse = {}) : traits(traitsToUse)
    {
        EXPECT_TRUE(getAudioInputs().add(new AudioBus(*this, "in", 2)));
        EXPECT_TRUE(getAudioOutputs().add(new AudioBus(*this, "out", 2)));
        if (traits.hasEventInput)
        {
            EXPECT_TRUE(getEventInputs().add(new EventBus(*this, "events")));
        }
        prepare(128, true, 44100.0);
    }

    // State saving and loading report success without reading or writing the stream.
    bool saveState(Stream&) override { return true; }
    bool loadState(Stream&) override { return true; }
    bool hasEditor() override { return traits.hasEditor; }
    bool canProcessDouble() override { return traits.processesDouble; }
    bool noSoundInStop() override { return traits.silentInStop; }
    int getLatency() override { return latency; }
    // Three parameters, matching numParams in the record test. Indexes outside 0..2 are ignored on
    // set and read back as 0.
    int getNumParameters() override { return 3; }
    void setParameter(int index, double value) override
    {
        if (index >= 0 && index < 3)
            values[index] = value;
    }
    double getParameter(int index) override { return index >= 0 && index < 3 ? values[index] : 0.0; }
    void suspend() override { ++numSuspends; }
    void resume() override { ++numResumes; }
    // Stores all four arguments and answers vendorAnswer, so a test can check both directions of
    // effVendorSpecific.
    intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) override
    {
        vendorRequest = { index, value, ptr, opt };
        return vendorAnswer;
    }

    // Logs the call before passing it on, so the log holds the arguments exactly as the plug-in
    // received them.
    void prepare(int newBlockSize, bool clear, double sampleRate) override
    {
        preparations.push_back({ newBlockSize, clear, sampleRate });
        AudioPlugin::prepare(newBlockSize, clear, sampleRate);
    }

    // When a gate is set, the block first waits in hold(); this is how the threading test keeps a
    // block inside process while control calls run. It then records the transport, the frame count
    // and the four channel pointers, and writes input plus one to each output, so an output of 1.0
    // shows a silent input.
    void process(const TransportInfo& transport, int numSamples) noexcept override
    {
        if (gate != nullptr)
            gate->hold();
        lastTransport = transport;
        lastNumSamples = numSamples;
        ++numBlocks;
        framesProcessed += numSamples;
        AudioBus* input = getAudioInputs()[0];
        AudioBus* output = getAudioOutputs()[0];
        seenInput[0] = input->getChannels()[0];
        seenInput[1] = input->getChannels()[1];
        seenOutput[0] = output->getChannels()[0];
        seenOutput[1] = output->getChannels()[1];
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numSamples; ++i)
                seenOutput[c][i] = seenInput[c][i] + 1.0f;
        // Counts events only when the event bus exists; otherwise numEventsSeen stays at -1.
        if (traits.hasEventInput)
            numEventsSeen = getEventInputs()[0]->getEvents().size();
    }

    struct VendorRequest
    {
        int32_t index;
        intptr_t value;
        void* ptr;
        float opt;
    };

    ProbeTraits traits;
    int latency = 0;
    double values[3] = {};
    TransportInfo lastTransport;
    // Stays -1 until a block runs, which tells an unprocessed probe apart from a block of zero
    // frames.
    int lastNumSamples = -1;
    // Channel pointers of the last block, compared with the host's arrays to show which buffers
    // reached the plug-in.
    float* seenInput[2] = {};
    float* seenOutput[2] = {};
    int numEventsSeen = -1;
    int numBlocks = 0;
    // Sum of frames over all blocks, so a host block is checked by its total frames, however many
    // plug-in blocks it reaches the probe as.
    int framesProcessed = 0;
    int numSuspends = 0;
    int numResumes = 0;
    std::vector<Preparation> preparations;
    VendorRequest vendorRequest {};
    intptr_t vendorAnswer = 0;
    d1test::BlockGate* gate = nullptr; // holds each block inside process() when set
};

// Two inputs and two outputs match the probe's buses. The unique ID packs the four characters high
// byte first, so 'P' lands in bits 24 to 31.
PluginDescription makeDescription(uint32_t flags = 0)
{
    PluginDescription description;
    description.name = "Probe";
    description.vendor = "Probe Works";
    description.numInputs = 2;
    description.numOutputs = 2;
    description.uniqueID = static_cast<uint32_t>(('P' << 24) | ('r' << 16) | ('b' << 8) | 'e');
    description.flags = flags;
    return description;
}

class VST2WrapperTest : public RecordingHost
{
protected:
    /** Makes an effect as the entry does: one more instance of the framework, then the wrapper. */
    VST2Wrapper* makeWrapper(const ProbeTraits& traits = {}, const PluginDescription& description = makeDescription(),
                             AudioMasterCallback callback = &RecordingHost::audioMaster)
    {
        // Ownership of the plug-in moves to the wrapper; probe is a non-owning pointer to it.
        auto plugin = std::make_unique<ProbePlugin>(traits);
        probe = plugin.get();
        // Each wrapper made here retains the framework once, as the entry does, so the shutdown
        // test sees the framework go only after the last of two effects closes.
        VST2Wrapper::retainFramework();
        return new VST2Wrapper(callback, std::move(plugin), description);
    }

    ProbePlugin* probe = nullptr;
};
} // namespace
} // namespace d1framework

// The wrapper names the effect through the effect's description factory.
std::unique_ptr<d1framework::AudioPlugin> createMyPlugin()
{
    // A fresh probe with default traits: no editor, no double processing and no event input.
    return std::make_unique<d1framework::ProbePlugin>();
}

std::unique_ptr<d1framework::PluginDescription> createPluginDescription()
{
    return std::make_unique<d1framework::PluginDescription>(d1framework::makeDescription());
}

namespace d1framework
{
TEST_F(VST2WrapperTest, RecordFollowsTheDescriptionAndThePlugin)
{
    struct Case
    {
        const char* what;
        uint32_t descriptionFlags;
        ProbeTraits traits;
        std::int32_t flags;
        bool keysRequired;
    };
    // Each row pairs description flags and probe traits with the record flags and keysRequired
    // answer expected of them. Only the binding flag makes keysRequired true.
    const Case cases[] = {
        { "plain effect", 0, {}, 0x31, false },
        { "instrument", PluginDescription::isInstrumentFlag, {}, 0x131, false },
        { "binding flag", PluginDescription::bindingFlag, {}, 0x31, true },
        { "editor, doubles, silent in stop", 0, { true, true, true, false }, 0x1231, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        VST2Wrapper* wrapper = makeWrapper(c.traits, makeDescription(c.descriptionFlags));
        AEffect* effect = wrapper->getAeffect();
        EXPECT_EQ(effect->flags, c.flags);
        EXPECT_EQ(wrapper->keysRequired(), c.keysRequired);
        // One program whatever the plug-in; numParams follows the probe's three parameters.
        EXPECT_EQ(effect->numPrograms, 1);
        EXPECT_EQ(effect->numParams, 3);
        EXPECT_EQ(effect->numInputs, 2);
        EXPECT_EQ(effect->numOutputs, 2);
        // The cast matches the record's signed uniqueID field.
        EXPECT_EQ(effect->uniqueID, static_cast<std::int32_t>(makeDescription().uniqueID));
        // Closed within each case, so each wrapper's framework retain is released before the next
        // wrapper is made.
        close(effect);
    }
}

TEST_F(VST2WrapperTest, TransportTakesOnlyPositionAndTempoFromTheHost)
{
    VstTimeInfo hostTime {};
    hostTime.sampleRate = 48000.0;
    hostTime.ppqPos = 12.5;
    hostTime.tempo = 90.0;
    hostTime.timeSigNumerator = 3;
    hostTime.timeSigDenominator = 8;

    struct Case
    {
        const char* what;
        AudioMasterCallback callback;
        const VstTimeInfo* answer;
        double ppq;
        double tempo;
    };
    // Without a time answer, or with no host callback at all, the plug-in sees the default ppq 0
    // and tempo 125. In every case the sample rate stays 44100 and the time signature 4/4,
    // although the host's time says 48000 Hz and 3/8.
    const Case cases[] = {
        { "host time", &RecordingHost::audioMaster, &hostTime, 12.5, 90.0 },
        { "no time from the host", &RecordingHost::audioMaster, nullptr, 0.0, 125.0 },
        { "no host callback", nullptr, nullptr, 0.0, 125.0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        calls.clear();
        // The answer is the address of the host's VstTimeInfo, or null for no time. It is set
        // before the wrapper exists, so the first block's request reads it.
        answer(audioMasterGetTime, reinterpret_cast<std::intptr_t>(c.answer));
        AEffect* effect = makeWrapper({}, makeDescription(), c.callback)->getAeffect();

        // The input values do not matter here; the pointer checks below show that the host's own
        // arrays reach the buses.
        std::vector<float> inL(16, 0.5f), inR(16, 0.25f), outL(16), outR(16);
        float* inputs[2] = { inL.data(), inR.data() };
        float* outputs[2] = { outL.data(), outR.data() };
        processReplacing(effect, inputs, outputs, 16);

        const TransportInfo& seen = probe->lastTransport;
        EXPECT_EQ(seen.ppqPosition, c.ppq);
        EXPECT_EQ(seen.tempo, c.tempo);
        EXPECT_EQ(seen.sampleRate, 44100.0);
        EXPECT_EQ(seen.timeSignatureNumerator, 4);
        EXPECT_EQ(seen.timeSignatureDenominator, 4);
        EXPECT_EQ(probe->lastNumSamples, 16);
        EXPECT_EQ(probe->seenInput[0], inputs[0]);
        EXPECT_EQ(probe->seenInput[1], inputs[1]);
        EXPECT_EQ(probe->seenOutput[0], outputs[0]);
        EXPECT_EQ(probe->seenOutput[1], outputs[1]);

        const std::vector<Call> timeRequests = callsWith(audioMasterGetTime);
        // Exactly one time request per block, and none when there is no callback to ask.
        ASSERT_EQ(timeRequests.size(), c.callback != nullptr ? 1u : 0u);
        if (!timeRequests.empty())
        {
            EXPECT_EQ(timeRequests[0].effect, effect);
            EXPECT_EQ(timeRequests[0].value, 0x3E00); // ppq position, tempo, bars, cycle, time signature
        }
        close(effect);
    }
}

TEST_F(VST2WrapperTest, LatencyChangeReachesTheHost)
{
    AEffect* effect = makeWrapper()->getAeffect();
    probe->latency = 64;
    // notifyChanged(1) leaves initialDelay and the host alone. notifyChanged(0) copies the probe's
    // latency of 64 into initialDelay and sends one audioMasterIOChanged from this effect.
    probe->notifyChanged(1); // not a latency change
    EXPECT_EQ(effect->initialDelay, 0);
    EXPECT_TRUE(callsWith(audioMasterIOChanged).empty());

    probe->notifyChanged(0);
    EXPECT_EQ(effect->initialDelay, 64);
    const std::vector<Call> ioChanges = callsWith(audioMasterIOChanged);
    ASSERT_EQ(ioChanges.size(), 1u);
    EXPECT_EQ(ioChanges[0].effect, effect);
    close(effect);
}

TEST_F(VST2WrapperTest, EditorGesturesBecomeHostNotifications)
{
    VST2Wrapper* wrapper = makeWrapper();
    AEffect* effect = wrapper->getAeffect();
    calls.clear();
    // Begin, change and end of one gesture map in order to begin edit, automate and end edit, each
    // carrying parameter index 2. The automate call carries the value in its float opt.
    wrapper->editorParameterChangeStarted(2);
    wrapper->editorParameterChanged(2, 0.25);
    wrapper->editorParameterChangeEnded(2);

    // The change is applied to the plug-in as well as reported to the host.
    EXPECT_EQ(probe->getParameter(2), 0.25);
    ASSERT_EQ(calls.size(), 3u);
    const std::int32_t expectedOpcodes[] = { audioMasterBeginEdit, audioMasterAutomate, audioMasterEndEdit };
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].opcode, expectedOpcodes[i]);
        EXPECT_EQ(calls[i].effect, effect);
        EXPECT_EQ(calls[i].index, 2);
    }
    EXPECT_EQ(calls[1].opt, 0.25f);
    close(effect);
}

TEST_F(VST2WrapperTest, MidiEventsReachAnEventInputForOneBlock)
{
    VstMidiEvent noteOn {};
    noteOn.type = kVstMidiType;
    noteOn.byteSize = 24;
    noteOn.deltaFrames = 5;
    const unsigned char noteOnBytes[] = { 0x90, 60, 100, 0 };
    std::memcpy(noteOn.midiData, noteOnBytes, 4);
    VstMidiEvent noteOff = noteOn;
    noteOff.deltaFrames = 9;
    noteOff.midiData[0] = 0x80;
    VstEvent other {};
    other.type = 6; // not MIDI: skipped

    // Same layout as VstEvents but with room for three pointers; the static_assert keeps the array
    // at the offset the wrapper reads. The list holds off, other, on, yet the test expects the
    // events ordered by offset: on at 5 first, then off at 9.
    struct ThreeEvents
    {
        std::int32_t numEvents;
        std::intptr_t reserved;
        VstEvent* events[3];
    } list { 3, 0, { reinterpret_cast<VstEvent*>(&noteOff), &other, reinterpret_cast<VstEvent*>(&noteOn) } };
    static_assert(offsetof(ThreeEvents, events) == offsetof(VstEvents, events));

    for (const bool hasEventInput : { true, false })
    {
        SCOPED_TRACE(hasEventInput);
        ProbeTraits traits;
        traits.hasEventInput = hasEventInput;
        AEffect* effect = makeWrapper(traits)->getAeffect();
        // effProcessEvents answers 1 whether or not the plug-in has an event input.
        EXPECT_EQ(dispatch(effect, effProcessEvents, 0, 0, &list), 1);
        if (hasEventInput)
        {
            const MidiEventList& events = probe->getEventInputs()[0]->getEvents();
            ASSERT_EQ(events.size(), 2);
            EXPECT_EQ(events[0].sampleOffset, 5u);
            EXPECT_EQ(events[0].getStatus(), 0x90);
            // Length 3 for a note message, although midiData holds four bytes.
            EXPECT_EQ(events[0].getLength(), 3u);
            EXPECT_EQ(events[1].sampleOffset, 9u);
            EXPECT_EQ(events[1].getStatus(), 0x80);
        }

        std::vector<float> l(8), r(8);
        float* buffers[2] = { l.data(), r.data() };
        // The same arrays serve as both input and output, so the block is processed in place.
        processReplacing(effect, buffers, buffers, 8);
        if (hasEventInput)
        {
            // The events are seen during the next block and emptied after it.
            EXPECT_EQ(probe->numEventsSeen, 2);
            EXPECT_TRUE(probe->getEventInputs()[0]->getEvents().isEmpty()); // kept for one block only
        }
        close(effect);
    }
}

TEST_F(VST2WrapperTest, FrameworkServicesLiveWhileAnyInstanceDoes)
{
    for (const bool closeFirstOneFirst : { true, false })
    {
        SCOPED_TRACE(closeFirstOneFirst);
        // Two effects hold two retains. The witness goes only with the last close, in either
        // order.
        AEffect* first = makeWrapper()->getAeffect();
        AEffect* second = makeWrapper()->getAeffect();
        bool witnessDeleted = false;
        // The witness is handed over with no delete here; its flag turns true only when it goes at
        // shutdown.
        new ShutdownWitness(witnessDeleted);

        close(closeFirstOneFirst ? first : second);
        EXPECT_FALSE(witnessDeleted);
        close(closeFirstOneFirst ? second : first);
        EXPECT_TRUE(witnessDeleted);
    }
}
// A host may hand null buffer arrays or null channels. The buses still hold the previous
// block's pointers, whose buffers the host has freed by then: the plug-in must see silence
// for a missing input, write a missing output nowhere that matters, and never run on the
// stale pointers.
TEST_F(VST2WrapperTest, MissingHostBuffersNeverReachThePlugin)
{
    constexpr int numFrames = 64;
    struct Case
    {
        const char* what;
        bool hasInputs, hasLeftIn, hasRightIn;
        bool hasOutputs, hasLeftOut, hasRightOut;
        bool processes;
    };
    // processes is false only when no output channel is left. A null output array or both outputs
    // null skip the block, while any missing input is fed as silence.
    const Case cases[] = {
        { "null input array", false, false, false, true, true, true, true },
        { "null right input", true, true, false, true, true, true, true },
        { "null left input", true, false, true, true, true, true, true },
        { "null right output", true, true, true, true, true, false, true },
        { "null output array", true, true, true, false, false, false, false },
        { "both outputs null", true, true, true, true, false, false, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        AEffect* effect = makeWrapper()->getAeffect();
        {
            // A regular block, whose buffers the host frees afterwards.
            std::vector<float> l(numFrames, 0.5f), r(numFrames, 0.5f);
            float* buffers[2] = { l.data(), r.data() };
            // The vectors die at the scope's end, leaving the buses with pointers to freed
            // buffers, as a host that frees its buffers would.
            processReplacing(effect, buffers, buffers, numFrames);
        }
        const int blocksBefore = probe->numBlocks;

        // Outputs start at -9 so an untouched output is told apart from a written one. Inputs of
        // 0.25 and 0.75 give outputs of 1.25 and 1.75, and a silent input gives 1.0.
        std::vector<float> inL(numFrames, 0.25f), inR(numFrames, 0.75f), outL(numFrames, -9.0f), outR(numFrames, -9.0f);
        float* inputs[2] = { c.hasLeftIn ? inL.data() : nullptr, c.hasRightIn ? inR.data() : nullptr };
        float* outputs[2] = { c.hasLeftOut ? outL.data() : nullptr, c.hasRightOut ? outR.data() : nullptr };
        processReplacing(effect, c.hasInputs ? inputs : nullptr, c.hasOutputs ? outputs : nullptr, numFrames);

        EXPECT_EQ(probe->numBlocks - blocksBefore, c.processes ? 1 : 0);
        if (c.processes)
        {
            // A present left input must be the host's own buffer; a missing one only has to be
            // non-null.
            EXPECT_EQ(probe->seenInput[0], c.hasLeftIn ? inL.data() : probe->seenInput[0]);
            EXPECT_NE(probe->seenInput[0], nullptr);
            EXPECT_NE(probe->seenInput[1], nullptr);
            // A missing right output still reaches the plug-in as a non-null buffer, which the
            // probe writes into.
            EXPECT_NE(probe->seenOutput[1], nullptr);
            const float expectedL = c.hasLeftIn ? 1.25f : 1.0f;
            const float expectedR = c.hasRightIn ? 1.75f : 1.0f;
            EXPECT_TRUE(std::all_of(outL.begin(), outL.end(), [&](float s) { return s == expectedL; }));
            if (c.hasRightOut)
            {
                EXPECT_TRUE(std::all_of(outR.begin(), outR.end(), [&](float s) { return s == expectedR; }));
            }
        }
        else
        {
            // A skipped block leaves the host's left output as it was.
            EXPECT_TRUE(std::all_of(outL.begin(), outL.end(), [](float s) { return s == -9.0f; }));
        }

        // Nothing of the missing channels lingers into the next regular block.
        processReplacing(effect, inputs, outputs, 0);
        std::vector<float> l(numFrames, 0.5f), r(numFrames, 0.5f);
        float* buffers[2] = { l.data(), r.data() };
        processReplacing(effect, buffers, buffers, numFrames);
        EXPECT_EQ(probe->seenInput[1], r.data());
        EXPECT_EQ(l[0], 1.5f);
        EXPECT_EQ(r[numFrames - 1], 1.5f);
        close(effect);
    }
}

TEST_F(VST2WrapperTest, MissingInputsOfALongBlockAreSilenceThroughout)
{
    AEffect* effect = makeWrapper()->getAeffect();
    // With a plug-in block size of 256, host blocks of 255, 256, 257 and 100000 frames cover
    // below, at, just above and far beyond it.
    dispatch(effect, effSetBlockSize, 0, 256);
    for (const int numFrames : { 255, 256, 257, 100000 })
    {
        SCOPED_TRACE(numFrames);
        const int framesBefore = probe->framesProcessed;
        std::vector<float> l(static_cast<size_t>(numFrames), -9.0f), r(l);
        float* outputs[2] = { l.data(), r.data() };
        // With null inputs over the whole length, every output sample must be 0 plus one, so
        // silence also covers the frames past the first 256.
        processReplacing(effect, nullptr, outputs, numFrames);
        EXPECT_EQ(probe->framesProcessed - framesBefore, numFrames);
        EXPECT_TRUE(std::all_of(l.begin(), l.end(), [](float s) { return s == 1.0f; }));
        EXPECT_TRUE(std::all_of(r.begin(), r.end(), [](float s) { return s == 1.0f; }));
    }
    close(effect);
}

TEST_F(VST2WrapperTest, HostRateAndBlockSizeReachThePlugin)
{
    AEffect* effect = makeWrapper()->getAeffect();
    probe->preparations.clear();
    // The first effSetSampleRate prepares with 1024 frames and clear true, so the wrapper's block
    // size before any effSetBlockSize is 1024, though the probe's constructor used 128. Each later
    // call prepares again with the latest rate and size.
    dispatch(effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    dispatch(effect, effSetBlockSize, 0, 256);
    dispatch(effect, effSetSampleRate, 0, 0, nullptr, 96000.0f);
    ASSERT_EQ(probe->preparations.size(), 3u);
    const Preparation expected[] = { { 1024, true, 48000.0 }, { 256, true, 48000.0 }, { 256, true, 96000.0 } };
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(probe->preparations[i].blockSize, expected[i].blockSize);
        EXPECT_EQ(probe->preparations[i].clear, expected[i].clear);
        EXPECT_EQ(probe->preparations[i].sampleRate, expected[i].sampleRate);
    }
    EXPECT_EQ(probe->getBlockSize(), 256);
    close(effect);
}

TEST_F(VST2WrapperTest, ResumeAsksTheHostForMidi)
{
    AEffect* effect = makeWrapper()->getAeffect();
    calls.clear();
    // Resume (effMainsChanged with 1) asks the host once for MIDI, with value 1. Suspend (with 0)
    // makes no second request.
    dispatch(effect, effMainsChanged, 0, 1);
    EXPECT_EQ(probe->numResumes, 1);
    std::vector<Call> requests = callsWith(audioMasterWantMidi);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].effect, effect);
    EXPECT_EQ(requests[0].value, 1);

    dispatch(effect, effMainsChanged, 0, 0);
    EXPECT_EQ(probe->numSuspends, 1);
    EXPECT_EQ(callsWith(audioMasterWantMidi).size(), 1u);
    close(effect);
}

TEST_F(VST2WrapperTest, IdleCallsRunPostedWork)
{
    AEffect* effect = makeWrapper()->getAeffect();
    for (const std::int32_t opcode : { effIdle, effEditIdle })
    {
        SCOPED_TRACE(opcode);
        bool ran = false;
        // Posted work waits until the host's idle or editor-idle call runs it; both calls answer
        // 0.
        MainLoop::getInstance().post([&ran] { ran = true; });
        EXPECT_FALSE(ran);
        EXPECT_EQ(dispatch(effect, opcode), 0);
        EXPECT_TRUE(ran);
    }
    close(effect);
}

TEST_F(VST2WrapperTest, VendorRequestsGoToThePlugin)
{
    AEffect* effect = makeWrapper()->getAeffect();
    int marker = 0;
    probe->vendorAnswer = 0x1234;
    // All four dispatcher arguments and the plug-in's answer pass through unchanged.
    EXPECT_EQ(dispatch(effect, effVendorSpecific, 7, 99, &marker, 0.5f), 0x1234);
    EXPECT_EQ(probe->vendorRequest.index, 7);
    EXPECT_EQ(probe->vendorRequest.value, 99);
    EXPECT_EQ(probe->vendorRequest.ptr, &marker);
    EXPECT_EQ(probe->vendorRequest.opt, 0.5f);
    close(effect);
}
// The host's control calls reach the plug-in without any lock that the audio thread
// holds: they return while a block is held inside the plug-in's processing.
TEST_F(VST2WrapperTest, ControlCallsCompleteWhileABlockRuns)
{
    AEffect* effect = makeWrapper()->getAeffect();
    d1test::BlockGate gate;
    probe->gate = &gate;
    std::vector<float> inL(64), inR(64), outL(64), outR(64);
    float* inputs[2] = { inL.data(), inR.data() };
    float* outputs[2] = { outL.data(), outR.data() };
    // The audio thread's block stops in the probe's gate.hold(). runWhileHeld runs the control
    // calls during that hold and reports whether they finished.
    std::thread audio([&] { processReplacing(effect, inputs, outputs, 64); });
    const bool completed = gate.runWhileHeld([effect] {
        effect->setParameter(effect, 1, 0.25f);
        EXPECT_EQ(effect->getParameter(effect, 1), 0.25f);
        char display[32] = {};
        effect->dispatcher(effect, effGetParamDisplay, 1, 0, display, 0.0f);
        void* chunk = nullptr;
        // The chunk calls reach the probe's state handlers, which touch no stream data.
        effect->dispatcher(effect, effGetChunk, 0, 0, &chunk, 0.0f);
        unsigned char bytes[8] = {};
        effect->dispatcher(effect, effSetChunk, 0, sizeof bytes, bytes, 0.0f);
    });
    audio.join();
    // Cleared after join, so no later block is held.
    probe->gate = nullptr;
    EXPECT_TRUE(completed) << "a control call waited for the block";
    EXPECT_EQ(probe->numBlocks, 1);
    close(effect);
}

// Automation and a control surface set parameters from threads of their own: a setParameter
// never waits for a lock another control thread may hold (the plug-in's, here held as long
// as the test likes).
TEST_F(VST2WrapperTest, SetParameterCompletesWhileAnotherThreadHoldsThePluginsLock)
{
    VST2Wrapper* wrapper = makeWrapper();
    AEffect* effect = wrapper->getAeffect();
    d1test::BlockGate gate;
    // The other thread holds the plug-in's lock for the whole of the gate's hold, so both
    // parameter calls below run while that lock is taken.
    std::thread other([&] {
        probe->lock();
        gate.hold();
        probe->unlock();
    });
    const bool completed = gate.runWhileHeld([effect, wrapper] {
        effect->setParameter(effect, 1, 0.25f);
        wrapper->editorParameterChanged(2, 0.5);
    });
    other.join();
    EXPECT_TRUE(completed) << "setParameter waited for the plug-in's lock";
    // Both values reach the plug-in even though its lock was held.
    EXPECT_EQ(probe->getParameter(1), 0.25);
    EXPECT_EQ(probe->getParameter(2), 0.5);
    close(effect);
}
} // namespace d1framework
