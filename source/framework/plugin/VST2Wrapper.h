#pragma once

#include "framework/foundation/MemoryStream.h"
#include "framework/foundation/Mutex.h"
#include "framework/plugin/AudioPlugin.h"
#include "framework/plugin/vst2/AudioEffectX.h"

#include <cstdint>
#include <memory>

namespace d1framework
{
class PluginDescription;

/** The VST 2 face of an AudioPlugin: an AudioEffectX whose operations forward each
    host call to the plug-in, and a listener that turns the plug-in's changes into
    host notifications. Made by CreateEngine, one per host instance; deleted by
    the dispatcher on effClose. processReplacing runs on the host's audio thread,
    everything else on whatever thread the host uses. */
class VST2Wrapper final : public AudioEffectX, public AudioPlugin::Listener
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

    /** effIdle and effEditIdle also run the framework's main loop. */
    std::intptr_t dispatcher(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                             float opt) override;

    void suspend() override;
    void resume() override;
    void setSampleRate(float newSampleRate) override;
    void setBlockSize(std::int32_t newBlockSize) override;
    /** Audio thread. */
    void processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames) override;

    void setParameter(std::int32_t index, float value) override;
    float getParameter(std::int32_t index) override;
    void getParameterDisplay(std::int32_t index, char* text) override;
    void getParameterName(std::int32_t index, char* text) override;

    /** The chunk stays valid until the next getChunk or the wrapper's deletion. */
    std::int32_t getChunk(void** data, bool isPreset) override;
    /** Loads a private copy of the host's bytes; always answers 0. */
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

    // Parameter gestures of the plug-in's editor (main thread); the editor's listener
    // face forwards to these once the editor exists.
    /** audioMasterBeginEdit. */
    void editorParameterChangeStarted(int index);
    /** Sets the parameter as the host would, then audioMasterAutomate. */
    void editorParameterChanged(int index, double value);
    /** audioMasterEndEdit. */
    void editorParameterChangeEnded(int index);

    AudioPlugin& getPlugin() noexcept { return *plugin; }

private:
    bool keysRequiredFlag = false;
    MemoryStream chunkStream;
    std::unique_ptr<AudioPlugin> plugin;
};
} // namespace d1framework
