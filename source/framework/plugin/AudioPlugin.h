#pragma once

#include "framework/foundation/GrowableArray.h"
#include "framework/foundation/Mutex.h"
#include "framework/foundation/OwnedArray.h"
#include "framework/foundation/Size.h"
#include "framework/foundation/String.h"
#include "framework/plugin/HeldNotes.h"
#include "framework/plugin/LatencyDelayLine.h"
#include "framework/plugin/MidiEventList.h"
#include "framework/plugin/PluginDescription.h"

#include <atomic>
#include <cstdint>

namespace d1framework
{
class AudioPluginEditor;
class Stream;
struct TransportInfo;

/** The framework's audio plug-in: buses of audio, events and automation, listeners, a
    description, the prepared block size and a recursive lock; a host adapter (the VST 2
    binding) drives it through the virtual operations and a concrete plug-in implements them.
    process() runs on the host's audio thread; everything else on whatever thread the host
    uses. Bus and listener arrays change only at construction, preparation and destruction. */
class AudioPlugin
{
public:
    /** Notifications from a plug-in to its host adapter. Not owned by the plug-in; a listener
        removes itself before it dies. */
    class Listener
    {
    public:
        /** what 0: the latency or the inputs and outputs changed. */
        virtual void audioPluginChanged(AudioPlugin& plugin, int what) = 0;
        virtual void parameterGestureBegan(AudioPlugin& plugin, int index) = 0;
        virtual void parameterChanged(AudioPlugin& plugin, int index, float value) = 0;
        virtual void parameterGestureEnded(AudioPlugin& plugin, int index) = 0;

    protected:
        ~Listener() = default;
    };

    /** Base of the three bus kinds: a name, the owning plug-in and a list of source buses
        (not owned) that gatherFromSources() collects from. */
    class Bus
    {
    public:
        virtual ~Bus() = default;
        Bus(const Bus&) = delete;
        Bus& operator=(const Bus&) = delete;

        /** Collects this bus's sources into it (what that means depends on the kind). */
        virtual void gatherFromSources(int numSamples) = 0;

        const String& getName() const noexcept { return name; }
        AudioPlugin& getOwner() const noexcept { return owner; }
        int getNumSources() const noexcept { return sources.size(); }

    protected:
        Bus(AudioPlugin& ownerToUse, const String& busName);
        bool addSourceBus(Bus& source) { return sources.addIfAbsent(&source); }
        void removeSourceBus(Bus& source) noexcept { sources.removeFirst(&source); }

        GrowableArray<Bus*> sources;

    private:
        AudioPlugin& owner;
        String name;
    };

    /** Channels of float samples. Either it owns its buffers (16-byte aligned, room for
        blockSize doubles each, remade by every preparation) or, once detached, its channel
        pointers are set to the host's buffers for each block. The channel pointer array is made
        by the first preparation and kept for the bus's life, since the host's audio thread may be
        writing into it while the host prepares again; the channel count stays within it. */
    class AudioBus final : public Bus
    {
    public:
        AudioBus(AudioPlugin& ownerToUse, const String& busName, int numChannelsToUse);
        ~AudioBus() override;

        /** Mixes every source bus into this one. */
        void gatherFromSources(int numSamples) override;
        bool addSource(AudioBus& source) { return addSourceBus(source); }
        void removeSource(AudioBus& source) noexcept { removeSourceBus(source); }

        int getNumChannels() const noexcept { return numChannels.load(std::memory_order_relaxed); }
        /** The channel pointers; entries may be null (a channel that could not be allocated). */
        float* const* getChannels() const noexcept { return channels.load(std::memory_order_acquire); }
        /** Null for a missing channel or an index out of range. */
        float* getChannel(int index) const noexcept;

        /** Points the channels at the caller's buffers and sets the channel count to
            numBuffers, for a bus whose buffers are detached (audio thread; no allocation).
            At most as many channels as the bus has room for are taken; false when the bus owns
            its buffers or numBuffers is larger than that room. */
        bool setChannelPointers(float* const* buffers, int numBuffers) noexcept;

        bool ownsBuffers() const noexcept { return ownsChannelBuffers; }
        /** Frees the owned channel buffers (the bus keeps owning: the next preparation makes new ones). */
        void freeBuffers() noexcept;
        /** Zeroes numSamples samples (at most the prepared block size) of every owned channel. */
        void clear(int numSamples) noexcept;

        LatencyDelayLine& getLatencyDelayLine() noexcept { return latencyLine; }

        /** Copies source into target, numSamples samples. Buses of different plug-ins pass
            through the source's latency delay line when the source's plug-in has a bus latency.
            Equal channel counts copy channel by channel (or exchange the buffers when both own
            theirs), 2 channels into 1 give (L + R) * 0.5, 1 channel feeds every target channel.
            Double-precision buffers are not handled: either flag makes the call do nothing, as
            does a missing channel. */
        static void copyFrom(AudioBus& source, AudioBus& target, bool sourceIsDouble, bool targetIsDouble, int numSamples) noexcept;
        /** As copyFrom, but adds to the target. */
        static void mixFrom(AudioBus& source, AudioBus& target, bool sourceIsDouble, bool targetIsDouble, int numSamples) noexcept;

    private:
        friend class AudioPlugin;

        bool allocateBuffers(int blockSize);
        void detachBuffers() noexcept;
        static void transfer(AudioBus& source, AudioBus& target, bool sourceIsDouble, bool targetIsDouble, int numSamples, bool add) noexcept;
        static bool transferDelayed(AudioBus& source, float* const* from, int numFrom, float* const* to, int numTo, int numSamples,
                                    bool add) noexcept;

        std::atomic<int> numChannels;
        std::atomic<float**> channels { nullptr };
        int channelCapacity = 0; // entries of the channel array
        int ownedBlockSize = 0;
        bool ownsChannelBuffers = true;
        LatencyDelayLine latencyLine;
    };

    /** MIDI events of one block, and the notes held across blocks. */
    class EventBus final : public Bus
    {
    public:
        EventBus(AudioPlugin& ownerToUse, const String& busName);

        /** Replaces the events with copies of every source's events, source by source. */
        void gatherFromSources(int numSamples) override;
        bool addSource(EventBus& source) { return addSourceBus(source); }
        void removeSource(EventBus& source) noexcept { removeSourceBus(source); }

        MidiEventList& getEvents() noexcept { return events; }
        HeldNotes& getHeldNotes() noexcept { return heldNotes; }
        /** Empties the event lists. */
        void clear() noexcept;
        /** Exchanges the events with another bus. */
        void swapWith(EventBus& other) noexcept { events.swapWith(other.events); }

    private:
        MidiEventList events;
        MidiEventList gathered;
        HeldNotes heldNotes;
    };

    /** Values by parameter id for one block. */
    class AutomationBus final : public Bus
    {
    public:
        AutomationBus(AudioPlugin& ownerToUse, const String& busName);

        void gatherFromSources(int) override {}
        /** Replaces the value of a known id or appends the pair; false when memory ran out. */
        bool setValue(uint32_t id, double value);
        /** 0.0 for an unknown id. */
        double getValue(uint32_t id) const noexcept;
        int getNumValues() const noexcept { return ids.size(); }
        void reset() noexcept;
        void swapWith(AutomationBus& other) noexcept;

    private:
        GrowableArray<uint32_t> ids;
        GrowableArray<double> values;
    };

    AudioPlugin();
    virtual ~AudioPlugin();

    AudioPlugin(const AudioPlugin&) = delete;
    AudioPlugin& operator=(const AudioPlugin&) = delete;

    virtual bool saveState(Stream& stream) = 0;
    virtual bool loadState(Stream& stream) = 0;
    virtual bool hasEditor() = 0;
    /** A new editor for this plug-in, owned by the caller; null when there is none. */
    virtual AudioPluginEditor* createEditor() { return nullptr; }
    /** Called after the host adapter has embedded the editor. */
    virtual void editorOpened(AudioPluginEditor*) {}
    /** The size an editor made now would have, so that a host can make room for it before
        it opens; empty when the plug-in cannot tell without making one. Main thread. */
    virtual Size<int32_t> getEditorOpeningSize() { return {}; }
    /** Any control thread, several at once: takes the value without waiting for a lock. value 0..1. */
    virtual void setParameter(int index, double value) = 0;
    virtual int getNumParameters() { return 0; }
    virtual double getParameter(int) { return 0.0; }
    virtual String getParameterText(int, double) { return {}; }
    virtual String getParameterName(int) { return {}; }
    virtual void suspend() {}
    virtual void resume() {}
    /** Makes the bus buffers for blockSize samples; with clear, zeroes the owned audio
        channels (outputs, then inputs) and empties every event bus. Not on the audio thread. */
    virtual void prepare(int blockSize, bool clear, double sampleRate);
    virtual bool canProcessDouble() { return false; }
    /** Samples of delay the plug-in adds. */
    virtual int getLatency() { return 0; }
    virtual bool noSoundInStop() = 0;
    /** Processes numSamples samples on the bus channel buffers. Host audio thread. */
    virtual void process(const TransportInfo& transport, int numSamples) noexcept = 0;
    /** The host adapter's vendor-specific requests; 0 means not understood. */
    virtual intptr_t vendorSpecific(int32_t, intptr_t, void*, float) { return 0; }

    PluginDescription& getDescription() noexcept { return description; }
    int getBlockSize() const noexcept { return blockSize; }

    /** Adds a listener unless it is already there. Not owned. */
    void addListener(Listener* listener);
    void removeListener(Listener* listener) noexcept;

    /** The plug-in's recursive lock; taken before any lock of the plug-in's engine. */
    void lock() noexcept { mutex.lock(); }
    void unlock() noexcept { mutex.unlock(); }

    /** For every audio input, then every audio output bus: makes its channel pointer array if it
        has none yet (an existing one is kept) and remakes the buffers it owns for blockSize
        samples. False when memory ran out: the channels concerned are then missing. */
    [[nodiscard]] bool allocateBusBuffers(int newBlockSize);
    /** Every audio bus that owns its buffers frees them and stops owning them: from now on
        its channel pointers are set to the host's buffers for each block. */
    void detachBusBuffers() noexcept;
    /** Input bus i to output bus i of each kind: automation and events are swapped, audio copied. */
    void passThrough(int numSamples) noexcept;
    /** gatherFromSources on every input bus of each kind. */
    void gatherInputsFromSources(int numSamples);

    OwnedArray<AudioBus>& getAudioInputs() noexcept { return audioInputs; }
    OwnedArray<AudioBus>& getAudioOutputs() noexcept { return audioOutputs; }
    OwnedArray<EventBus>& getEventInputs() noexcept { return eventInputs; }
    OwnedArray<EventBus>& getEventOutputs() noexcept { return eventOutputs; }
    OwnedArray<AutomationBus>& getAutomationInputs() noexcept { return automationInputs; }
    OwnedArray<AutomationBus>& getAutomationOutputs() noexcept { return automationOutputs; }

    /** Each editor adds itself when it is made and removes itself when it dies. */
    void addOpenEditor(AudioPluginEditor* editor) { (void) openEditors.add(editor); }
    void removeOpenEditor(AudioPluginEditor* editor) noexcept { openEditors.removeFirst(editor); }
    int getNumOpenEditors() const noexcept { return openEditors.size(); }
    AudioPluginEditor* getOpenEditor(int index) const noexcept { return index >= 0 && index < openEditors.size() ? openEditors[index] : nullptr; }

    /** Each calls the matching Listener operation on every listener, in the order of adding. */
    void notifyChanged(int what);
    void notifyParameterGestureBegin(int index);
    void notifyParameterChanged(int index, double value);
    void notifyParameterGestureEnd(int index);

protected:
    /** Latency of this plug-in's output that buses of other plug-ins compensate when they
        copy or mix from it (samples; 0 for none). */
    int busLatency = 0;

private:
    // Declared first so that they are destroyed last, after everything else of the plug-in.
    OwnedArray<AudioBus> audioInputs;
    OwnedArray<AudioBus> audioOutputs;
    OwnedArray<EventBus> eventInputs;
    OwnedArray<EventBus> eventOutputs;
    OwnedArray<AutomationBus> automationInputs;
    OwnedArray<AutomationBus> automationOutputs;
    GrowableArray<AudioPluginEditor*> openEditors;
    GrowableArray<Listener*> listeners;
    PluginDescription description;
    int blockSize = 0;
    Mutex mutex;
};
} // namespace d1framework
