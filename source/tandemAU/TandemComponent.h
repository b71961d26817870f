#pragma once

#include "platform/AudioUnitInterface.h"
#include "platform/CoreFoundation.h"
#include "platform/FileManager.h"
#include "platform/HostServices.h"
#include "tandemAU/BusLayout.h"
#include "tandemAU/FactoryPresets.h"
#include "tandemAU/MidiQueue.h"
#include "tandemAU/ParameterMapping.h"
#include "tandemAU/ShortLock.h"
#include "tandemAU/TDConfig.h"
#include "tandemAU/TandemLog.h"
#include "tandemAU/VSTHost.h"
#include "framework/plugin/vst2/VstEvents.h"
#include "framework/plugin/vst2/VstTimeInfo.h"
#include "platform/ClassRegistry.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace d1tandem
{
class VSTPlugIn;

/** One Audio Unit instance around a VST 2 effect: finds its bundle, loads the effect,
    reads the options, lays out the buses, reads the parameter mapping and the factory
    presets, converts the user's VST presets and idles the effect every 25 ms on the
    main loop; answers the AU properties and parameters, renders and queues MIDI, and
    makes the editor's view. Owned by the entry point that made it; constructed,
    initialised, reset and destroyed on the host's threads, rendered on the host's
    render thread, idled and viewed on the main thread. Construction failures throw
    (nothing is left behind); every refused AU call throws a MacOSException with its
    status, which the entry points turn into the call's answer. */
class TandemComponent : public VSTHost
{
public:
    static constexpr std::uint32_t initialMaxFramesPerSlice = 4096;
    static constexpr double unsetSampleTime = -12345678.0;
    static constexpr int maxBuses = 32;
    static constexpr int maxPropertyListeners = 128;
    static constexpr int maxRenderNotifications = 128;
    static constexpr int kMaxVSTMIDIEvents = 1024;

    /** The AU bundle is the one holding this executable. */
    TandemComponent(AudioComponentInstance instance, const AudioComponentDescription* description,
                    const char* componentName);
    /** The AU bundle is the folder at bundleURL. */
    TandemComponent(AudioComponentInstance instance, const AudioComponentDescription* description,
                    const char* componentName, CFURLRef bundleURL);
    ~TandemComponent() override;
    TandemComponent(const TandemComponent&) = delete;
    TandemComponent& operator=(const TandemComponent&) = delete;

    /** The instance map: the component of a handle, null when none (any more). */
    static TandemComponent* lookUp(AudioComponentInstance instance);
    /** Whether the map holds an entry (possibly null) for the handle. */
    static bool isKnown(AudioComponentInstance instance);

    /** AU Initialize: resumes the effect when it is suspended, dropping the MIDI sent
        while it was not. */
    OSStatus initialize();
    /** AU Uninitialize: suspends the effect when it runs, and drops the queued MIDI. */
    OSStatus uninitialize();
    /** AU Reset; only the global scope (else -10866). Drops the queued MIDI. Each of
        the three waits for a render in progress, and refuses renders while it runs.
        Called from inside a render of ours on the same thread (an input callback or a
        render notification), each runs only when it has no render to wait for, and
        answers -10863 otherwise: it would be waiting for its own caller (or for a
        render that may be waiting for this one). */
    OSStatus reset(AudioUnitScope scope);
    /** The 25 ms tick: effIdle, and effEditIdle while the editor is open. Main thread. */
    static void idleTimerCallback(D1EventLoopTimerRef timer, void* key);

    // ---- Properties, parameters and listeners (host threads)

    struct PropertyInfo
    {
        bool readable = false;
        bool writable = false;
        UInt32 minimumSize = 0;
        UInt32 size = 0;
    };
    /** What GetPropertyInfo answers; refusals throw (invalid property, scope, element). */
    PropertyInfo getPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element);
    /** The selector's form: size and writable through optional pointers, both zeroed first. */
    void getPropertyInfoChecked(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                UInt32* outSize, Boolean* outWritable);
    /** Stores the property's size in ioSize; fills data when it is not null. */
    void getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data,
                     UInt32& ioSize);
    void setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* data,
                     UInt32 size);

    void addPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* userData);
    void removePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc);
    void removePropertyListenerWithUserData(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                            void* userData);
    /** Calls the listeners of the property in registration order; with no listener at
        all, posts an AU property-change event instead. */
    void notifyPropertyListeners(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element);

    /** The parameter calls a host makes on its render thread as well: a refusal is a
        status, not an exception (nothing is allocated or written to the log for it). */
    OSStatus AudioUnitGetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                   AudioUnitParameterValue* outValue);
    OSStatus AudioUnitSetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                   AudioUnitParameterValue value, UInt32 bufferOffset);
    OSStatus AudioUnitScheduleParameters(const AudioUnitParameterEvent* events, UInt32 count);

    /** For the unit's Close: true when the calling thread is inside this unit's render (a
        host closing the unit from its own input callback or render notification); the
        unit is then destroyed as that render ends, and must not be now: its teardown would
        wait for ever for the render that is its caller, and the render uses the unit to
        its end. */
    bool destroyAfterOwnRender();

    /** Whether the calling thread is this unit's render thread: it is inside a render of
        ours, or it is the thread that rendered this unit last. */
    bool onRenderThread() const;
    /** Whether the calling thread renders: it is inside a render of ours, or it is the
        render thread of a unit that lives. No log line may be written there. Any thread. */
    static bool isRenderThread();
    /** A refused call on the render thread is counted for the idle tick's report instead
        of being written to the log there; true when so (the call was on that thread). */
    bool noteRefusalOnRenderThread(const char* call, OSStatus status);
    /** AU value → 0..1 for VST parameter index. */
    float scaleFromAUParameter(std::int32_t index, float auValue) const;
    /** 0..1 → AU value for VST parameter index. */
    float scaleToAUParameter(std::int32_t index, float value) const;

    // ---- Rendering and MIDI (render thread)

    /** The render's status: a refusal, or a failed pull of input, is answered without an
        exception or a log line (it may come with every block); the call is described in
        the log only where the host called it wrongly. */
    OSStatus render(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp, UInt32 outputBus,
                    UInt32 frames, AudioBufferList* ioData);
    void addRenderNotify(AURenderCallback proc, void* userData);
    void removeRenderNotify(AURenderCallback proc, void* userData);
    /** Queues one MIDI event for the next processed render (when the effect wants MIDI).
        Any thread; never waits. A full queue drops the event and counts it. */
    void midiInput(UInt32 sampleOffset, UInt32 status, UInt32 data1, UInt32 data2);

    // ---- The editor's view (main thread)

    /** The CocoaUI property's answer: the bundle URL (retained for the caller) and the
        view factory class's name (retained), making the view classes on first use. */
    void getCocoaViewInfo(AudioUnitCocoaViewInfo& info);
    /** A new view holding the open editor, autoreleased; null on failure. */
    virtual D1ObjectRef createView();
    /** Closes the editor and lets go of the view. Never throws. */
    virtual void dropView();
    D1ObjectRef getCocoaView() const { return cocoaView; }

    /** True when the stored value changed. */
    bool updateInitialDelayTime();
    bool updateTailTime();
    bool updateCurrentAUPreset();

    double getLatencySeconds() const { return latencySeconds; }
    double getTailSeconds() const { return tailSeconds; }
    double getSampleRate() const { return streamFormat.mSampleRate; }
    bool isInitialized() const;
    double getLastRenderSampleTime() const { return lastRenderSampleTime; }
    std::uint32_t getHostKind() const { return hostKind; }
    bool hasTandemExtensions() const { return vstGotTandemExtensions; }
    bool getWantsMidi() const { return wantsMidi.load(); }
    const TDConfig& getOptions() const { return options; }
    const BusLayout& getInputBuses() const { return inputBuses; }
    const BusLayout& getOutputBuses() const { return outputBuses; }
    const std::vector<AUChannelInfo>& getChannelInfos() const { return channelInfos; }
    const ParameterMapping& getParameterMapping() const { return *parameterMapping; }
    const FactoryPresets& getFactoryPresets() const { return factoryPresets; }
    std::int32_t getCurrentPresetNumber() const { return currentPresetNumber; }
    CFStringRef getCurrentPresetName() const { return currentPresetName; }
    VSTPlugIn& getVST() const { return *vst; }
    bool hasIdleTimer() const { return idleTimerRef != nullptr; }

    // What the effect asks of its host.
    void getVendor(VSTPlugIn& plugIn, char* text) override;
    void getProduct(VSTPlugIn& plugIn, char* text) override;
    std::int32_t getVersion(VSTPlugIn& plugIn) override;
    bool canDo(VSTPlugIn& plugIn, const char* text) override;
    VstTimeInfo* getTimeInfo(VSTPlugIn& plugIn, std::int32_t flags) override;
    void beginEdit(VSTPlugIn& plugIn, std::int32_t index) override;
    void automate(VSTPlugIn& plugIn, std::int32_t index, float value) override;
    void endEdit(VSTPlugIn& plugIn, std::int32_t index) override;
    bool isIOPinConnected(VSTPlugIn& plugIn, bool checkOutputPin, std::int32_t pin) override;
    void idle(VSTPlugIn& plugIn) override;
    void updateDisplay(VSTPlugIn& plugIn) override;
    void resizeWindow(VSTPlugIn& plugIn, std::int32_t width, std::int32_t height) override;

protected:
    /** Refuses renders from now on and waits for one in progress to finish: the first
        step of teardown, taken by the most derived destructor (and again by uninit). */
    void stopRendering();

private:
    /** Held by a control call that suspends or resumes the effect, or changes what a
        render reads, for the whole call: the calls take turns, a render in progress
        finishes first, and renders that come meanwhile are refused (the render thread
        never waits for the call). */
    class RenderPause final
    {
    public:
        explicit RenderPause(TandemComponent& paused);
        ~RenderPause();
        RenderPause(const RenderPause&) = delete;
        RenderPause& operator=(const RenderPause&) = delete;

        /** False when the pause could not be had without waiting, on a thread inside a
            render of ours: the call must then be answered -10863 and do nothing. */
        bool isHeld() const { return held; }

    private:
        std::unique_lock<std::mutex> turn;
        TandemComponent& component;
        bool held = false;
    };
    /** What a RenderPause adds to the render gate: renders are counted below it. */
    static constexpr std::int32_t renderGatePaused = 1 << 16;
    /** Renders of ours (of any instance) in progress on the calling thread. In the static
        thread storage the loader sets aside for modules opened later: the render thread's first
        use allocates nothing, as a variable of the module's own dynamic thread storage would. */
    static thread_local std::int32_t rendersOnThisThread __attribute__((tls_model("initial-exec")));
    /** Counts one render in progress on this thread, and marks the unit as rendered on
        it, for as long as it lives. */
    class RenderingHere final
    {
    public:
        explicit RenderingHere(TandemComponent& rendered) : component(rendered)
        {
            ++rendersOnThisThread;
            component.renderingNow.store(std::this_thread::get_id(), std::memory_order_relaxed);
        }
        ~RenderingHere()
        {
            component.renderingNow.store(std::thread::id{}, std::memory_order_relaxed);
            --rendersOnThisThread;
        }
        RenderingHere(const RenderingHere&) = delete;
        RenderingHere& operator=(const RenderingHere&) = delete;

    private:
        TandemComponent& component;
    };
    /** The render past the gate. */
    OSStatus renderBlock(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp,
                         UInt32 outputBus, UInt32 frames, AudioBufferList* ioData);
    /** A call made on the render thread, which there is counted for the idle tick's
        report (what would be a log line anywhere else); true when so. */
    bool noteCallOnRenderThread(const char* call);

    void construct(CFURLRef bundleURL);
    void chooseVSTBundle(CFBundleRef& vstBundle);
    void detectHost();
    void buildBuses(bool requireNumChannels);
    void reallocateIOBuffers();
    void checkCaller(const VSTPlugIn& plugIn) const;
    void uninit();
    /** One idle tick's work: the counted drops and refusals reported, the effect idled. */
    void idleTick();
    /** The sources of every input bus as the render thread uses them, and the units this
        instance pulls from (for the cycle check). */
    void takeInputSources();
    void appendSourceUnits(std::vector<AudioUnit>& units);
    /** Whether pulling from source would, through connections of instances of ours,
        pull from this instance again. */
    bool isFedBy(AudioUnit source) const;

    // Properties
    void updateLatencyAndTail();
    void setSampleRate(double rate);
    void setMaxFramesPerSlice(UInt32 frames);
    void setStreamFormat(AudioUnitScope scope, AudioUnitElement bus, const AudioStreamBasicDescription& format);
    void updateCurrentVSTProgramName(CFStringRef name);
    void loadClassInfo(CFPropertyListRef preset);
    void selectPreset(const void* data, UInt32 size);
    void makeConnection(AudioUnitElement bus, const AudioUnitConnection& connection);
    void setRenderCallback(AudioUnitElement bus, const AURenderCallbackStruct& callback);
    void setBypass(bool bypass);
    /** Removes the listeners of id that call proc (and, when matchUserData, with userData). */
    void removeListeners(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, bool matchUserData,
                         void* userData);
    /** The current preset changed: both preset properties tell their listeners. */
    void notifyPresetListeners();

    // Rendering
    /** The render notifications as the host last set them, when no call is changing them. */
    void takeRenderNotifications();
    /** Moves the queued MIDI messages into the effect's event list; their count. */
    std::int32_t takeMidiEvents();
    void updateTimeInfo(const AudioTimeStamp& timeStamp);
    /** Pulls every input bus; inputSilent tells whether all of it is silence. */
    OSStatus collectInputAudio(UInt32 frames, float** inputs, const AudioTimeStamp& timeStamp, bool& inputSilent);
    void renderOutput(UInt32 frames, float** inputs, float** outputs, bool inputSilent);
    /** With lastRenderSampleTime, the key of the block the buffers hold; 0 before any. */
    UInt32 lastRenderFrames = 0;

    struct PropertyListener
    {
        AudioUnitPropertyID id;
        AudioUnitPropertyListenerProc proc;
        void* userData;
    };
    struct RenderNotification
    {
        AURenderCallback proc;
        void* userData;
    };
    /** The VST event list with room for the whole queue. */
    struct MidiEventList
    {
        std::int32_t numEvents;
        std::intptr_t reserved;
        VstEvent* events[kMaxVSTMIDIEvents];
    };

    /** The framework's log lines take the wrapper's way while the component lives. */
    TandemLogRoute logRoute;
    AudioComponentInstance auComponentInstance;
    const AudioComponentDescription* componentDescription;
    std::string componentName;
    CFBundleRef auBundleRef = nullptr;
    d1platform::FileRef resourcesFolder;
    /** 32-bit float, non-interleaved linear PCM at the one sample rate of all buses. */
    AudioStreamBasicDescription streamFormat{44100.0, 0x6C70636Du, 0x29u, 4u, 1u, 4u, 2u, 32u, 0u};
    std::uint32_t maxFramesPerSlice = initialMaxFramesPerSlice;
    /** Changed by the host's calls under notificationLock; the render thread copies the
        list into its own when it can have the lock, so it never calls a record that is
        half written or being moved. */
    std::int32_t renderNotificationCount = 0;
    std::array<RenderNotification, maxRenderNotifications> renderNotifications{};
    ShortLock notificationLock;
    std::int32_t renderThreadNotificationCount = 0;
    std::array<RenderNotification, maxRenderNotifications> renderThreadNotifications{};
    double lastRenderSampleTime = unsetSampleTime;
    /** Set by the property calls under inputLock; the render thread copies them into
        its own pair when it can have the lock, so a callback and its user pointer (or a
        connection) always change as one. */
    std::array<AudioUnitConnection, maxBuses> inputConnections{};
    std::array<AURenderCallbackStruct, maxBuses> inputCallbacks{};
    ShortLock inputLock;
    std::array<AudioUnitConnection, maxBuses> renderConnections{};
    std::array<AURenderCallbackStruct, maxBuses> renderCallbacks{};
    /** Renders in progress (one at most: a second is a pull through a connection cycle,
        or a second thread), plus renderGatePaused while a control call holds renders
        off; negative once teardown has begun. */
    std::atomic<std::int32_t> renderGate{0};
    /** Taken by the control calls that pause rendering, so they take turns. */
    std::mutex pauseLock;
    /** Renders refused for coming while one was in progress, since the idle tick last
        reported them. */
    std::atomic<std::uint32_t> refusedRenders{0};
    /** Blocks whose input a source flagged silent over signal, and whose output the effect
        claimed silent over signal, since the idle tick last reported them. */
    std::atomic<std::uint32_t> inputFlaggedSilentOverSignal{0};
    std::atomic<std::uint32_t> outputClaimedSilentOverSignal{0};
    /** The kinds of render call a host can get wrong, each reported on its own by the idle tick. */
    enum class WrongRender : std::uint8_t
    {
        invalidBus,
        tooManyFrames,
        wrongChannelCount,
        invalidFlags,
    };
    static constexpr int numWrongRenderKinds = 4;
    /** Counts a render called wrongly, with the two numbers of that kind's report (those
        of its last one), for the idle tick (the render thread writes no line). */
    void noteWrongRender(WrongRender what, std::uint32_t first = 0, std::uint32_t second = 0);
    /** One kind of wrong render since the idle tick last reported it: how many, and the
        numbers of the last one. */
    struct WrongRenders
    {
        std::atomic<std::uint32_t> count{0};
        std::array<std::atomic<std::uint32_t>, 2> lastValues{};
    };
    std::array<WrongRenders, numWrongRenderKinds> wrongRenders{};
    /** The thread of the render past the gate right now (none: no render is), and whether
        the host closed the unit from inside that render. */
    std::atomic<std::thread::id> renderingNow{};
    std::atomic<bool> destroyWhenRendered{false};
    /** The thread of the last render, so that the calls a host makes around its renders
        on that thread are known to be made there. */
    std::atomic<std::thread::id> renderThread{};
    /** Calls made on the render thread and calls refused there, since the idle tick last
        reported them, each with the name (a string that lives for ever) of the last one. */
    std::atomic<std::uint32_t> callsOnRenderThread{0};
    std::atomic<const char*> lastCallOnRenderThread{nullptr};
    std::atomic<std::uint32_t> refusalsOnRenderThread{0};
    std::atomic<const char*> lastRefusalOnRenderThread{nullptr};
    std::atomic<OSStatus> lastRefusalStatusOnRenderThread{0};
    /** One buffer of maxFramesPerSlice samples per VST pin, shared by the input and
        output pin of the same number. */
    std::vector<std::unique_ptr<float[]>> ioBuffers;
    bool outputSilent = false;
    std::int32_t propertyListenerCount = 0;
    std::array<PropertyListener, maxPropertyListeners> propertyListeners{};
    HostCallbackInfo hostCallbacks{};
    std::int32_t currentPresetNumber = -1;
    CFStringRef currentPresetName = nullptr;
    FactoryPresets factoryPresets;
    std::unique_ptr<ParameterMapping> parameterMapping;
    TDConfig options;
    std::unique_ptr<VSTPlugIn> vst;
    /** MIDI on its way from the host's threads to the render thread, and the events a full
        queue dropped since the idle tick last reported them. */
    MidiQueue midiQueue;
    std::atomic<std::uint32_t> droppedMidiEvents{0};
    /** The event list handed to the effect; its records are made once, at construction. */
    MidiEventList vstMidiEvents{};
    std::unique_ptr<VstMidiEvent[]> midiEventRecords;
    VstTimeInfo timeInfo{};
    std::array<float*, BusLayout::maxChannels> inputPins{};
    std::array<float*, BusLayout::maxChannels> outputPins{};
    bool vstGotTandemExtensions = false;
    bool vstSupportsTail = false;
    double latencySeconds = 0.0;
    double tailSeconds = 0.0;
    bool vstSupportsBypass = false;
    bool bypassed = false;
    std::atomic<bool> wantsMidi{false};
    BusLayout inputBuses;
    BusLayout outputBuses;
    std::vector<AUChannelInfo> channelInfos;
    std::uint32_t hostKind = 0;
    D1EventLoopTimerRef idleTimerRef = nullptr;
    /** This component's entry among the idle ticks that may run; 0 when it has none. */
    std::uintptr_t idleKey = 0;
    D1ObjectRef cocoaView = nullptr;
};
} // namespace d1tandem
