#pragma once

#include "platform/AudioUnitInterface.h"
#include "platform/CoreFoundation.h"
#include "platform/FileManager.h"
#include "platform/HostServices.h"
#include "tandemAU/BusLayout.h"
#include "tandemAU/FactoryPresets.h"
#include "tandemAU/ParameterMapping.h"
#include "tandemAU/TDConfig.h"
#include "tandemAU/VSTHost.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace d1tandem
{
class VSTPlugIn;

/** One Audio Unit instance around a VST 2 effect: finds its bundle, loads the effect,
    reads the options, lays out the buses, reads the parameter mapping and the factory
    presets, converts the user's VST presets and idles the effect every 25 ms on the
    main loop. Owned by the entry point that made it; constructed, initialised, reset
    and destroyed on the host's threads, idled on the main thread. Construction
    failures throw (nothing is left behind). */
class TandemComponent : public VSTHost
{
public:
    static constexpr std::uint32_t initialMaxFramesPerSlice = 4096;
    static constexpr double unsetSampleTime = -12345678.0;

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

    /** AU Initialize: resumes the effect when it is suspended. */
    void initialize();
    /** AU Uninitialize: suspends the effect when it runs. */
    void uninitialize();
    /** AU Reset; only the global scope (else -10866). */
    OSStatus reset(AudioUnitScope scope);
    /** The 25 ms tick: effIdle, and effEditIdle while the editor is open. Main thread. */
    static void idleTimerCallback(D1EventLoopTimerRef timer, void* component);

    /** True when the stored value changed. */
    bool updateInitialDelayTime();
    bool updateTailTime();
    bool updateCurrentAUPreset();

    double getLatencySeconds() const { return latencySeconds; }
    double getTailSeconds() const { return tailSeconds; }
    double getSampleRate() const { return sampleRate; }
    double getLastRenderSampleTime() const { return lastRenderSampleTime; }
    std::uint32_t getHostKind() const { return hostKind; }
    bool hasTandemExtensions() const { return vstGotTandemExtensions; }
    bool getWantsMidi() const { return wantsMidi; }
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

private:
    void construct(CFURLRef bundleURL);
    void chooseVSTBundle(CFBundleRef& vstBundle);
    void detectHost();
    void buildBuses(bool requireNumChannels);
    void reallocateIOBuffers();
    void checkCaller(const VSTPlugIn& plugIn) const;
    void uninit();

    AudioComponentInstance auComponentInstance;
    const AudioComponentDescription* componentDescription;
    std::string componentName;
    CFBundleRef auBundleRef = nullptr;
    d1platform::FileRef resourcesFolder;
    double sampleRate = 44100.0;
    std::uint32_t maxFramesPerSlice = initialMaxFramesPerSlice;
    double lastRenderSampleTime = unsetSampleTime;
    std::vector<std::unique_ptr<float[]>> ioBuffers;
    std::int32_t currentPresetNumber = -1;
    CFStringRef currentPresetName = nullptr;
    FactoryPresets factoryPresets;
    std::unique_ptr<ParameterMapping> parameterMapping;
    TDConfig options;
    std::unique_ptr<VSTPlugIn> vst;
    bool vstGotTandemExtensions = false;
    bool vstSupportsTail = false;
    double latencySeconds = 0.0;
    double tailSeconds = 0.0;
    bool vstSupportsBypass = false;
    bool wantsMidi = false;
    BusLayout inputBuses;
    BusLayout outputBuses;
    std::vector<AUChannelInfo> channelInfos;
    std::uint32_t hostKind = 0;
    D1EventLoopTimerRef idleTimerRef = nullptr;
};
} // namespace d1tandem
