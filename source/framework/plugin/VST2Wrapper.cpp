#include "framework/plugin/VST2Wrapper.h"

#include "framework/foundation/MainLoop.h"
#include "framework/foundation/MemoryBlock.h"
#include "framework/foundation/Mutex.h"
#include "framework/foundation/ScopedAutoreleasePool.h"
#include "framework/foundation/String.h"
#include "framework/plugin/PluginDescription.h"
#include "framework/plugin/PluginFactories.h"
#include "framework/plugin/ScopedFrameworkInitialiser.h"
#include "framework/plugin/TransportInfo.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace d1framework
{
namespace
{
// Sizes of the host's text buffers, terminator included; a longer text is cut to fit.
constexpr size_t effectNameBufferBytes = 32;
constexpr size_t vendorTextBufferBytes = 64; // vendor and product strings
constexpr size_t parameterTextBufferBytes = 24; // parameter names, labels and display texts

// The time record fields the plug-in reads: ppq position, tempo, bars, cycle and time signature.
constexpr std::intptr_t timeInfoRequest = kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstCyclePosValid
                                          | kVstTimeSigValid;

// Missing host channels are replaced by stand-in buffers of the host's block size, rounded
// up to a power of two (so a host that raises its block size step by step leaves few sets
// behind) and kept within these limits; a longer block is processed in pieces.
constexpr int minStandInFrames = 64;
constexpr int maxStandInFrames = 8192;
// Channels per direction that a block with missing channels can carry.
constexpr int maxHostChannels = 32;

bool hasEveryChannel(float* const* channels, int numChannels) noexcept
{
    if (channels == nullptr)
        return false;
    for (int c = 0; c < numChannels; ++c)
        if (channels[c] == nullptr)
            return false;
    return true;
}

bool hasAnyChannel(float* const* channels, int numChannels) noexcept
{
    if (channels == nullptr)
        return false;
    for (int c = 0; c < numChannels; ++c)
        if (channels[c] != nullptr)
            return true;
    return numChannels == 0;
}

/** Copies text with its terminator into a host buffer of bufferBytes bytes; a text
    too long is cut before the last whole UTF-8 character that fits. */
void copyToHostBuffer(const String& text, char* buffer, size_t bufferBytes)
{
    if (buffer == nullptr || bufferBytes == 0)
        return;
    size_t numBytes = static_cast<size_t>(text.getNumBytes());
    const char* bytes = text.toUTF8();
    if (numBytes > bufferBytes - 1)
    {
        numBytes = bufferBytes - 1;
        while (numBytes > 0 && (static_cast<unsigned char>(bytes[numBytes]) & 0xC0) == 0x80)
            --numBytes;
    }
    std::memcpy(buffer, bytes, numBytes);
    buffer[numBytes] = 0;
}

// The live wrappers and the framework services they share. Hosts create and close
// effects on different threads, so the count and the start-up and shutdown it
// triggers happen under one lock.
int numInstances = 0;
ScopedFrameworkInitialiser* frameworkInitialiser = nullptr;
} // namespace

Mutex& VST2Wrapper::getInstanceLock()
{
    static Mutex lock;
    return lock;
}

void VST2Wrapper::retainFramework()
{
    const ScopedLock lock(getInstanceLock());
    // The framework's shared services are the user-interface threads' too.
    const ScopedLock turn(MainLoop::getInstance().getUILock());
    // Counted once the services stand: a start-up that throws leaves no count behind.
    if (numInstances == 0)
        frameworkInitialiser = new ScopedFrameworkInitialiser();
    ++numInstances;
}

void VST2Wrapper::releaseFramework()
{
    const ScopedLock lock(getInstanceLock());
    const ScopedLock turn(MainLoop::getInstance().getUILock());
    if (numInstances > 0 && --numInstances == 0)
    {
        delete frameworkInitialiser;
        frameworkInitialiser = nullptr;
    }
}

VST2Wrapper::VST2Wrapper(AudioMasterCallback audioMaster, std::unique_ptr<AudioPlugin> pluginToWrap,
                         const PluginDescription& description)
    : AudioEffectX(audioMaster, 1, pluginToWrap->getNumParameters()), plugin(std::move(pluginToWrap))
{
    setInitialDelay(plugin->getLatency());
    plugin->addListener(this);
    // The buses point at the host's buffers for each block.
    plugin->detachBusBuffers();

    prepareStandInBuffers(blockSize);

    std::int32_t flags = effFlagsCanReplacing | effFlagsProgramChunks;
    if ((description.flags & PluginDescription::isInstrumentFlag) != 0)
        flags |= effFlagsIsSynth;
    if (plugin->hasEditor())
        flags |= effFlagsHasEditor;
    if (plugin->canProcessDouble())
        flags |= effFlagsCanDoubleReplacing;
    if (plugin->noSoundInStop())
        flags |= effFlagsNoSoundInStop;
    cEffect.flags = flags;

    setNumInputs(static_cast<std::int32_t>(description.numInputs));
    setNumOutputs(static_cast<std::int32_t>(description.numOutputs));
    setUniqueID(static_cast<std::int32_t>(description.uniqueID));

    // Every effect has an editor object; it answers 0 to effEditOpen when the plug-in
    // gives no editor. The has-editor flag is set in any case.
    setEditor(createVST2Editor(*this, *plugin, *this).release());
    cEffect.flags |= effFlagsHasEditor;

    keysRequiredFlag = (description.flags & PluginDescription::bindingFlag) != 0;
}

VST2Wrapper::~VST2Wrapper()
{
    [[maybe_unused]] const ScopedAutoreleasePool pool;
    delete editor;
    editor = nullptr;
    plugin->removeListener(this);
    plugin.reset();
    releaseFramework();
}

std::intptr_t VST2Wrapper::dispatcher(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                                      float opt)
{
    // The host's idle calls are the framework's main thread: they run its posted jobs and
    // timers (effEditIdle through the editor object, which pumps for itself). While the
    // editor is open, effIdle goes through it too, so that a host idling it from a thread
    // other than the one that opened it hears of it, whichever idle call it makes.
    if (opcode == effIdle && editor != nullptr && editor->isOpen())
        editor->idle();
    else if (opcode == effIdle || (opcode == effEditIdle && editor == nullptr))
    {
        // In turn with the host's other user-interface threads.
        MainLoop& loop = MainLoop::getInstance();
        const ScopedLock turn(loop.getUILock());
        loop.pump();
    }
    return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
}

void VST2Wrapper::suspend()
{
    plugin->suspend();
}

void VST2Wrapper::resume()
{
    plugin->resume();
    AudioEffectX::resume();
}

void VST2Wrapper::setSampleRate(float newSampleRate)
{
    AudioEffectX::setSampleRate(newSampleRate);
    plugin->prepare(blockSize, true, newSampleRate);
}

void VST2Wrapper::setBlockSize(std::int32_t newBlockSize)
{
    AudioEffectX::setBlockSize(newBlockSize);
    prepareStandInBuffers(newBlockSize);
    plugin->prepare(newBlockSize, true, sampleRate);
}

void VST2Wrapper::prepareStandInBuffers(int numFrames)
{
    int wanted = minStandInFrames;
    while (wanted < std::min(numFrames, maxStandInFrames))
        wanted *= 2;

    const ScopedLock lock(bufferLock);
    const StandInBuffers* current = standIns.load(std::memory_order_acquire);
    if (current != nullptr && current->numFrames >= wanted)
        return;
    auto fresh = std::make_unique<StandInBuffers>();
    fresh->numFrames = wanted;
    fresh->silence.reset(new (std::nothrow) float[static_cast<size_t>(wanted)]());
    fresh->discarded.reset(new (std::nothrow) float[static_cast<size_t>(wanted)]());
    if (fresh->silence == nullptr || fresh->discarded == nullptr)
        return; // the current set, if any, stays in use
    standInSets.push_back(std::move(fresh));
    standIns.store(standInSets.back().get(), std::memory_order_release);
}

void VST2Wrapper::processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames)
{
    const int numInputs = std::max(0, cEffect.numInputs);
    const int numOutputs = std::max(0, cEffect.numOutputs);
    // Without any output buffer there is nowhere to put a result. The buses keep the last
    // block's pointers, which the host may have freed since: the plug-in must not run.
    if (sampleFrames > 0 && hasAnyChannel(outputs, numOutputs))
    {
        TransportInfo transport;
        transport.reset(true);
        if (const VstTimeInfo* hostTime = getTimeInfo(timeInfoRequest))
        {
            transport.ppqPosition = hostTime->ppqPos;
            transport.tempo = hostTime->tempo;
        }

        if (hasEveryChannel(inputs, numInputs) && hasEveryChannel(outputs, numOutputs))
            processBlock(inputs, numInputs, outputs, numOutputs, sampleFrames, transport);
        else
            processWithStandIns(inputs, std::min(numInputs, maxHostChannels), outputs,
                                std::min(numOutputs, maxHostChannels), sampleFrames, transport);
    }

    for (AudioPlugin::EventBus* eventInput : plugin->getEventInputs())
        eventInput->getEvents().clear();
}

void VST2Wrapper::processBlock(float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                               int numFrames, const TransportInfo& transport) noexcept
{
    if (AudioPlugin::AudioBus* input = plugin->getAudioInputs()[0])
        input->setChannelPointers(inputs, numInputs);
    if (AudioPlugin::AudioBus* output = plugin->getAudioOutputs()[0])
        output->setChannelPointers(outputs, numOutputs);
    plugin->process(transport, numFrames);
}

void VST2Wrapper::processWithStandIns(float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                      int numFrames, const TransportInfo& transport) noexcept
{
    const StandInBuffers* standIn = standIns.load(std::memory_order_acquire);
    if (standIn == nullptr)
    {
        // No memory for stand-ins: the host's outputs get silence rather than stale samples.
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(numFrames));
        return;
    }

    // The plug-in reads its inputs and never writes them, so the silence stays zero. The
    // pieces of one block share its time record.
    float* pieceInputs[maxHostChannels];
    float* pieceOutputs[maxHostChannels];
    for (int done = 0; done < numFrames;)
    {
        const int length = std::min(numFrames - done, standIn->numFrames);
        for (int c = 0; c < numInputs; ++c)
            pieceInputs[c] = inputs != nullptr && inputs[c] != nullptr ? inputs[c] + done : standIn->silence.get();
        for (int c = 0; c < numOutputs; ++c)
            pieceOutputs[c] = outputs[c] != nullptr ? outputs[c] + done : standIn->discarded.get();
        processBlock(pieceInputs, numInputs, pieceOutputs, numOutputs, length, transport);
        done += length;
    }
}

void VST2Wrapper::setParameter(std::int32_t index, float value)
{
    // The plug-in takes the value without a lock (automation and a control surface may set
    // parameters from threads of their own at once): none is taken here either.
    plugin->setParameter(index, static_cast<double>(value));
}

float VST2Wrapper::getParameter(std::int32_t index)
{
    return static_cast<float>(plugin->getParameter(index));
}

void VST2Wrapper::getParameterDisplay(std::int32_t index, char* text)
{
    // At most 24 bytes with the terminator (the chorus's longest, its Dry/Wet display, takes 22).
    copyToHostBuffer(plugin->getParameterText(index, plugin->getParameter(index)), text, parameterTextBufferBytes);
}

void VST2Wrapper::getParameterName(std::int32_t index, char* text)
{
    // At most 24 bytes with the terminator.
    copyToHostBuffer(plugin->getParameterName(index), text, parameterTextBufferBytes);
}

MemoryStream* VST2Wrapper::getChunkStreamOfThisThread()
{
    const ScopedLock lock(bufferLock);
    std::unique_ptr<MemoryStream>& stream = chunkStreams[std::this_thread::get_id()];
    if (stream == nullptr)
        stream.reset(new (std::nothrow) MemoryStream());
    return stream.get();
}

std::int32_t VST2Wrapper::getChunk(void** data, bool)
{
    if (data == nullptr)
        return 0;
    // A host copies the chunk after the call returns; with one buffer for all, a second
    // thread's call would free or overwrite it meanwhile. Only this thread touches its
    // stream, so the state is written without the lock.
    MemoryStream* stream = getChunkStreamOfThisThread();
    if (stream == nullptr)
    {
        *data = nullptr;
        return 0;
    }
    stream->reset();
    plugin->saveState(*stream);
    *data = stream->getData();
    return static_cast<std::int32_t>(stream->getLength());
}

std::int32_t VST2Wrapper::setChunk(void* data, std::int32_t byteSize, bool)
{
    if (data == nullptr || byteSize <= 0)
        return 0;
    // A private copy: the host may free its bytes as soon as this returns.
    MemoryStream stream(MemoryBlock(data, byteSize, true));
    // Tells the host whether the plug-in took the state.
    return plugin->loadState(stream) ? 1 : 0;
}

std::int32_t VST2Wrapper::processEvents(VstEvents* events)
{
    if (events == nullptr)
        return 1;
    AudioPlugin::EventBus* eventInput = plugin->getEventInputs()[0];
    if (eventInput == nullptr)
        return 1;
    for (std::int32_t i = 0; i < events->numEvents; ++i)
    {
        const VstEvent* event = events->events[i];
        if (event == nullptr || event->type != kVstMidiType)
            continue;
        const auto* midiEvent = reinterpret_cast<const VstMidiEvent*>(event);
        eventInput->getEvents().add(midiEvent->midiData, 3, static_cast<uint32_t>(midiEvent->deltaFrames));
    }
    return 1;
}

bool VST2Wrapper::getEffectName(char* name)
{
    // At most 32 bytes with the terminator.
    copyToHostBuffer(createPluginDescription()->name, name, effectNameBufferBytes);
    return true;
}

bool VST2Wrapper::getVendorString(char* text)
{
    // At most 64 bytes with the terminator.
    copyToHostBuffer(createPluginDescription()->vendor, text, vendorTextBufferBytes);
    return true;
}

bool VST2Wrapper::getProductString(char* text)
{
    // At most 64 bytes with the terminator.
    copyToHostBuffer(createPluginDescription()->name, text, vendorTextBufferBytes);
    return true;
}

std::int32_t VST2Wrapper::getVendorVersion()
{
    return static_cast<std::int32_t>(createPluginDescription()->getVersionNumber());
}

std::intptr_t VST2Wrapper::vendorSpecific(std::int32_t index, std::intptr_t value, void* ptr, float opt)
{
    return plugin->vendorSpecific(index, value, ptr, opt);
}

std::int32_t VST2Wrapper::canDo(const char* text)
{
    if (text == nullptr)
        return 0;
    static constexpr const char* knownAbilities[] = {
        "sendVstEvents", "receiveVstEvents", "sendVstMidiEvent", "receiveVstMidiEvent", "receiveVstTimeInfo",
    };
    for (const char* ability : knownAbilities)
        if (std::strcmp(text, ability) == 0)
            return 1;
    return 0;
}

bool VST2Wrapper::keysRequired()
{
    return keysRequiredFlag;
}

void VST2Wrapper::audioPluginChanged(AudioPlugin& changedPlugin, int what)
{
    if (what != 0)
        return;
    setInitialDelay(changedPlugin.getLatency());
    ioChanged();
}

void VST2Wrapper::editorParameterChangeStarted(int index)
{
    beginEdit(index);
}

void VST2Wrapper::editorParameterChanged(int index, double value)
{
    const auto v = static_cast<float>(value);
    setParameter(index, v);
    callHost(audioMasterAutomate, index, 0, nullptr, v);
}

void VST2Wrapper::editorParameterChangeEnded(int index)
{
    endEdit(index);
}
} // namespace d1framework
