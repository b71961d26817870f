#pragma once

#include "framework/foundation/MemoryStream.h"
#include "framework/foundation/Mutex.h"
#include "framework/plugin/AudioPlugin.h"
#include "framework/plugin/VST2EditorFactory.h"
#include "framework/plugin/vst2/AudioEffectX.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace d1framework
{
class PluginDescription;
struct TransportInfo;

/** The VST 2 face of an AudioPlugin: an AudioEffectX whose operations forward each
    host call to the plug-in, and a listener that turns the plug-in's changes into
    host notifications. Its editor object opens the plug-in's editor in the host's window.
    Made by CreateEngine, one per host instance; deleted by the dispatcher on effClose. processReplacing runs on the host's audio thread,
    everything else on whatever thread the host uses. */
class VST2Wrapper final : public AudioEffectX, public AudioPlugin::Listener, public VST2EditorHost
{
public:
    /** Takes ownership of the plug-in; reads the description only while constructing. */
    VST2Wrapper(AudioMasterCallback audioMaster, std::unique_ptr<AudioPlugin> plugin,
                const PluginDescription& description);
    /** Deletes the plug-in, then releases this instance's hold on the framework's services. */
    ~VST2Wrapper() override;

    /** Counts a new instance; the first one starts the framework's services. Any thread:
        the count, the start-up and the shutdown happen under getInstanceLock(). Each
        call is balanced by the destruction of one wrapper (or by releaseFramework). */
    static void retainFramework();
    /** Drops one count; the last one shuts the framework's services down. */
    static void releaseFramework();
    /** The process-wide lock of the instance count (recursive). The entry also holds it
        while it makes an instance, so instances are made one at a time. */
    static Mutex& getInstanceLock();

    /** effIdle also runs the framework's main loop, as effEditIdle does through the editor. */
    std::intptr_t dispatcher(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                             float opt) override;

    void suspend() override;
    void resume() override;
    void setSampleRate(float newSampleRate) override;
    /** Also makes the stand-in buffers for missing host channels. */
    void setBlockSize(std::int32_t newBlockSize) override;
    /** Audio thread. A null input array or channel is processed as silence, a null output
        channel into a buffer that is thrown away; with a null output array (or no output
        channel at all) nothing is processed. Never allocates. */
    void processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames) override;

    void setParameter(std::int32_t index, float value) override;
    float getParameter(std::int32_t index) override;
    void getParameterDisplay(std::int32_t index, char* text) override;
    void getParameterName(std::int32_t index, char* text) override;

    /** Any thread. Each calling thread has a chunk of its own, which stays valid until
        that thread's next getChunk or the wrapper's deletion. */
    std::int32_t getChunk(void** data, bool isPreset) override;
    /** Loads a private copy of the host's bytes: 1 when the plug-in took the state, 0 when
        it refused it (or there were no bytes). */
    std::int32_t setChunk(void* data, std::int32_t byteSize, bool isPreset) override;

    std::int32_t processEvents(VstEvents* events) override;

    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    std::int32_t getVendorVersion() override;
    std::intptr_t vendorSpecific(std::int32_t index, std::intptr_t value, void* ptr, float opt) override;
    std::int32_t canDo(const char* text) override;
    bool keysRequired() override;

    // AudioPlugin::Listener
    /** what == 0 (latency or I/O changed): the new latency, then audioMasterIOChanged. */
    void audioPluginChanged(AudioPlugin& changedPlugin, int what) override;
    void parameterGestureBegan(AudioPlugin&, int) override {}
    void parameterChanged(AudioPlugin&, int, float) override {}
    void parameterGestureEnded(AudioPlugin&, int) override {}

    // VST2EditorHost: parameter gestures of the plug-in's editor (main thread).
    /** audioMasterBeginEdit. */
    void editorParameterChangeStarted(int index) override;
    /** Sets the parameter as the host would, then audioMasterAutomate. */
    void editorParameterChanged(int index, double value) override;
    /** audioMasterEndEdit. */
    void editorParameterChangeEnded(int index) override;

    AudioPlugin& getPlugin() noexcept { return *plugin; }

private:
    /** Zeroed samples that stand in for missing input channels, and a sink for missing
        output channels, numFrames samples each. */
    struct StandInBuffers
    {
        int numFrames = 0;
        std::unique_ptr<float[]> silence;
        std::unique_ptr<float[]> discarded;
    };

    /** Makes stand-ins of at least numFrames samples (within limits) unless the current
        ones are large enough. Not on the audio thread. */
    void prepareStandInBuffers(int numFrames);
    void processBlock(float* const* inputs, int numInputs, float* const* outputs, int numOutputs, int numFrames,
                      const TransportInfo& transport) noexcept;
    /** A block with missing channels, in pieces no longer than the stand-ins. */
    void processWithStandIns(float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                             int numFrames, const TransportInfo& transport) noexcept;
    /** The calling thread's chunk stream, made on its first call; null without memory. */
    MemoryStream* getChunkStreamOfThisThread();

    bool keysRequiredFlag = false;
    // Guards the chunk streams and the stand-in sets; never taken on the audio thread.
    Mutex bufferLock;
    std::map<std::thread::id, std::unique_ptr<MemoryStream>> chunkStreams;
    // The audio thread reads the newest set; the older ones are kept until the wrapper
    // dies, as a block may still be running on one while the host prepares again.
    std::atomic<StandInBuffers*> standIns { nullptr };
    std::vector<std::unique_ptr<StandInBuffers>> standInSets;
    std::unique_ptr<AudioPlugin> plugin;
};
} // namespace d1framework
