/*
 * Loads a VST 2 shared object and drives it only through its entry function and AEffect record.
 * load() stores this object in the effect's resvd1 field, so the static hostCallback can find the
 * instance that received an audioMaster call. Every call to the plug-in goes through dispatch(),
 * which answers 0 once nothing is loaded. start() and stop() track whether processing is switched
 * on, and unload() switches it off before effClose and dlclose. A host-call observer may answer a
 * call before the default answers are used.
 */
#include "HostedPlugin.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace
{
using EntryFunction = AEffect* (*)(AudioMasterCallback);

// Every text buffer we hand to the plug-in is this large, more than any VST 2
// text needs, so a plug-in that writes a little too much cannot hurt us.
constexpr size_t textBufferSize = 256;

std::string lowerCase(std::string text)
{
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
} // namespace

HostedPlugin::~HostedPlugin()
{
    unload();
}

bool HostedPlugin::load(const std::string& sharedObjectPath, std::string& error)
{
    unload();
    // RTLD_NOW resolves every symbol at once, so a plug-in with missing symbols fails here rather
    // than partway through a later call.
    library = dlopen(sharedObjectPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        const char* reason = dlerror();
        error = "cannot load " + sharedObjectPath + ": " + (reason != nullptr ? reason : "unknown error");
        return false;
    }

    auto entry = reinterpret_cast<EntryFunction>(dlsym(library, "VSTPluginMain"));
    if (entry == nullptr)
        entry = reinterpret_cast<EntryFunction>(dlsym(library, "main"));
    if (entry == nullptr)
    {
        error = sharedObjectPath + " has no VSTPluginMain entry";
        unload();
        return false;
    }

    effect = entry(&HostedPlugin::hostCallback);
    if (effect == nullptr || effect->magic != kEffectMagic)
    {
        error = sharedObjectPath + " did not return a VST 2 effect";
        // Cleared first, so unload() sends nothing to a record that is not a valid effect.
        effect = nullptr;
        unload();
        return false;
    }
    // Set only after the entry function returns, so calls made during entry() see no host and get
    // only the default answers, with no observer and no time info.
    effect->resvd1 = reinterpret_cast<intptr_t>(this);
    dispatch(effOpen);
    return true;
}

void HostedPlugin::unload()
{
    if (effect != nullptr)
    {
        // Processing is switched off before effClose, and the library is closed only after that,
        // while its code is still needed.
        stop();
        dispatch(effClose);
        effect = nullptr;
    }
    if (library != nullptr)
    {
        dlclose(library);
        library = nullptr;
    }
}

intptr_t HostedPlugin::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    if (effect == nullptr)
        return 0;
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

void HostedPlugin::start(double sampleRate, int blockSize)
{
    // Switches processing off first, so the sample rate and block size change while the plug-in is
    // stopped; the transport goes back to 0.
    stop();
    setTransport(0.0, sampleRate);
    dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    dispatch(effSetBlockSize, 0, blockSize);
    dispatch(effMainsChanged, 0, 1);
    isRunning = true;
}

void HostedPlugin::stop()
{
    if (isRunning)
        dispatch(effMainsChanged, 0, 0);
    isRunning = false;
}

std::string HostedPlugin::readText(int32_t opcode, int index)
{
    char text[textBufferSize] = {};
    dispatch(opcode, index, 0, text);
    // Forces an end to the text even when the plug-in fills all 256 bytes.
    text[textBufferSize - 1] = 0;
    return text;
}

std::string HostedPlugin::getEffectName()
{
    return readText(effGetEffectName, 0);
}

std::string HostedPlugin::getParameterName(int index)
{
    return readText(effGetParamName, index);
}

std::string HostedPlugin::getParameterDisplay(int index)
{
    return readText(effGetParamDisplay, index);
}

std::string HostedPlugin::getParameterLabel(int index)
{
    return readText(effGetParamLabel, index);
}

int HostedPlugin::findParameter(const std::string& name)
{
    if (effect == nullptr)
        return -1;
    const std::string wanted = lowerCase(name);
    // Returns the first name that matches, so "gain" finds "Gain" or "GAIN" at the lowest index.
    for (int i = 0; i < effect->numParams; ++i)
        if (lowerCase(getParameterName(i)) == wanted)
            return i;
    return -1;
}

std::vector<unsigned char> HostedPlugin::getChunk()
{
    void* data = nullptr;
    // effGetChunk returns the size and places the plug-in's own buffer pointer in data; the bytes
    // are copied so the result does not depend on that buffer.
    const intptr_t size = dispatch(effGetChunk, 0, 0, &data);
    if (data == nullptr || size <= 0)
        return {};
    const auto* bytes = static_cast<const unsigned char*>(data);
    return std::vector<unsigned char>(bytes, bytes + size);
}

bool HostedPlugin::setChunk(std::vector<unsigned char> chunk)
{
    return dispatch(effSetChunk, 0, static_cast<intptr_t>(chunk.size()), chunk.data()) != 0;
}

void HostedPlugin::setTransport(double samplePosition, double sampleRate)
{
    timeInfo.samplePos = samplePosition;
    timeInfo.sampleRate = sampleRate;
    timeInfo.tempo = 120.0;
    // ppqPos counts quarter notes: 48000 samples at 48000 Hz and 120 bpm is 1 second times 2,
    // which gives 2.
    timeInfo.ppqPos = samplePosition / sampleRate * (timeInfo.tempo / 60.0);
    timeInfo.timeSigNumerator = 4;
    timeInfo.timeSigDenominator = 4;
    timeInfo.flags = kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid | kVstTimeSigValid;
}

intptr_t HostedPlugin::hostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                    float opt)
{
    auto* host = effect != nullptr ? reinterpret_cast<HostedPlugin*>(effect->resvd1) : nullptr;
    if (host != nullptr && host->observer)
        if (const std::optional<intptr_t> answer = host->observer({ opcode, index, value, ptr, opt }))
            return *answer;
    switch (opcode)
    {
        case audioMasterVersion:
            return 2400;
        case audioMasterGetTime:
            // Hands out the address of this object's own timeInfo, which stays valid as long as
            // the object does.
            return host != nullptr ? reinterpret_cast<intptr_t>(&host->timeInfo) : 0;
        case audioMasterGetVendorString:
            std::strcpy(static_cast<char*>(ptr), "Wavendrift tools");
            return 1;
        case audioMasterGetProductString:
            std::strcpy(static_cast<char*>(ptr), "Command-line host");
            return 1;
        default:
            return 0;
    }
}
