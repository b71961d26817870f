#pragma once

#include "framework/plugin/vst2/AEffect.h"
#include "framework/plugin/vst2/VstTimeInfo.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

/** One VST 2 plug-in loaded from its shared object, driven exactly as a host
    drives it: through the entry function and the AEffect record only.
    Used by the command-line host and by the end-to-end tests. */
class HostedPlugin
{
public:
    HostedPlugin() = default;
    ~HostedPlugin();

    HostedPlugin(const HostedPlugin&) = delete;
    HostedPlugin& operator=(const HostedPlugin&) = delete;

    /** dlopen + VSTPluginMain + effOpen. False with a message on failure. */
    bool load(const std::string& sharedObjectPath, std::string& error);
    /** effClose (which deletes the effect), then dlclose. */
    void unload();

    AEffect* getEffect() const { return effect; }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);

    /** effSetSampleRate, effSetBlockSize and effMainsChanged(1). */
    void start(double sampleRate, int blockSize);
    /** effMainsChanged(0). */
    void stop();

    std::string getEffectName();
    std::string getParameterName(int index);
    std::string getParameterDisplay(int index);
    std::string getParameterLabel(int index);
    /** Index of the parameter with that name (case-insensitive), or -1. */
    int findParameter(const std::string& name);

    std::vector<unsigned char> getChunk();
    /** Hands the plug-in a state chunk; false when the plug-in answers 0 (refused it). */
    bool setChunk(std::vector<unsigned char> chunk);

    /** The transport position the host reports through audioMasterGetTime. */
    void setTransport(double samplePosition, double sampleRate);

    /** One audioMaster call of the plug-in. */
    struct HostCall
    {
        int32_t opcode;
        int32_t index;
        intptr_t value;
        void* ptr;
        float opt;
    };
    /** Sees every audioMaster call the plug-in makes once it is loaded; an answer it gives
        replaces the host's own. Null for none. */
    using HostCallObserver = std::function<std::optional<intptr_t>(const HostCall&)>;
    void setHostCallObserver(HostCallObserver newObserver) { observer = std::move(newObserver); }

private:
    static intptr_t hostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    std::string readText(int32_t opcode, int index);

    void* library = nullptr;
    AEffect* effect = nullptr;
    bool isRunning = false;
    VstTimeInfo timeInfo {};
    HostCallObserver observer;
};
