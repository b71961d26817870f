#include "tandemAU/TandemComponent.h"

#include "tandemAU/MacOSException.h"
#include "tandemAU/TandemLog.h"
#include "tandemAU/VSTPlugIn.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

namespace d1tandem
{
namespace
{
namespace status = d1platform::status;
namespace renderFlag = d1platform::renderFlag;

constexpr std::int32_t inputSilentQuery = 0x74493030; // 'tI00'
constexpr std::int32_t outputSilentQuery = 0x744F3030; // 'tO00'
constexpr UInt32 bytesPerSample = sizeof(float);

/** Leaves the render gate on every way out of a render. */
class RenderGateExit final
{
public:
    explicit RenderGateExit(std::atomic<std::int32_t>& newGate) : gate(newGate) {}
    ~RenderGateExit() { gate.fetch_sub(1, std::memory_order_acq_rel); }
    RenderGateExit(const RenderGateExit&) = delete;
    RenderGateExit& operator=(const RenderGateExit&) = delete;

private:
    std::atomic<std::int32_t>& gate;
};

/** A buffer list with room for every channel a bus can have. */
struct BusBufferList
{
    UInt32 numberBuffers;
    AudioBuffer buffers[BusLayout::maxChannels];

    AudioBufferList* get() { return reinterpret_cast<AudioBufferList*>(this); }
};
static_assert(offsetof(BusBufferList, buffers) == offsetof(AudioBufferList, mBuffers));

bool hasSignal(const float* samples, UInt32 frames)
{
    for (UInt32 i = 0; i < frames; ++i)
        if (samples[i] != 0.0f)
            return true;
    return false;
}

/** The byte size a buffer of frames samples must have; 64 bits so no frame count wraps it. */
std::uint64_t byteSizeOf(UInt32 frames)
{
    return static_cast<std::uint64_t>(frames) * bytesPerSample;
}
} // namespace

OSStatus TandemComponent::render(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp,
                                 UInt32 outputBus, UInt32 frames, AudioBufferList* ioData)
{
    // A unit being torn down renders no more; one being initialised, uninitialised or
    // reset refuses the block rather than have the render thread wait for it; one that
    // is rendering already is being pulled again through a connection cycle (or from a
    // second thread) and must not recurse into its own buffers.
    OSStatus answer = status::noError;
    {
        const std::int32_t rendering = renderGate.fetch_add(1, std::memory_order_acq_rel);
        const RenderGateExit leave(renderGate);
        if (rendering < 0)
            return status::uninitialized;
        if (rendering >= renderGatePaused)
            return status::cannotDoInCurrentContext;
        if (rendering > 0)
        {
            // Counted, not logged: the idle tick reports it, as a cycle fails every block.
            refusedRenders.fetch_add(1, std::memory_order_relaxed);
            return status::cannotDoInCurrentContext;
        }
        // From here on the calls this thread makes (through the host's callbacks too) are
        // known to come from inside the render, and those around its renders from the
        // render thread.
        const RenderingHere here(*this);
        if (renderThread.load(std::memory_order_relaxed) != std::this_thread::get_id())
            renderThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
        answer = renderBlock(ioActionFlags, timeStamp, outputBus, frames, ioData);
    }
    // The host closed the unit from inside this render: it goes now that the render is done.
    if (destroyWhenRendered.load(std::memory_order_acquire))
        delete this;
    return answer;
}

OSStatus TandemComponent::renderBlock(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp,
                                      UInt32 outputBus, UInt32 frames, AudioBufferList* ioData)
{

    // Everything is checked before anything is processed or written into the host's buffers.
    if (!isInitialized())
        return status::uninitialized;
    if (timeStamp == nullptr || ioData == nullptr)
        return status::parameterError;
    // A host that calls wrongly does so with every block: counted for the idle tick.
    if (outputBus >= static_cast<UInt32>(outputBuses.getBusCount()))
    {
        noteWrongRender(WrongRender::invalidBus, outputBus);
        return status::parameterError;
    }
    if (frames > maxFramesPerSlice)
    {
        noteWrongRender(WrongRender::tooManyFrames, maxFramesPerSlice, frames);
        return status::parameterError;
    }
    if (frames == 0)
        return status::parameterError;
    const auto bus = static_cast<std::int32_t>(outputBus);
    const std::int32_t channels = outputBuses.getActiveChannels(bus);
    if (ioData->mNumberBuffers != static_cast<UInt32>(channels))
    {
        noteWrongRender(WrongRender::wrongChannelCount, static_cast<std::uint32_t>(channels), ioData->mNumberBuffers);
        return status::parameterError;
    }
    for (UInt32 i = 0; i < ioData->mNumberBuffers; ++i)
    {
        const AudioBuffer& buffer = ioData->mBuffers[i];
        if (buffer.mData != nullptr && buffer.mDataByteSize != byteSizeOf(frames))
            return status::parameterError;
    }
    if (ioActionFlags != nullptr && (*ioActionFlags & (renderFlag::preRender | renderFlag::postRender)) != 0)
    {
        noteWrongRender(WrongRender::invalidFlags);
        return status::parameterError;
    }

    takeRenderNotifications();
    AudioUnitRenderActionFlags flags = (ioActionFlags != nullptr ? *ioActionFlags : 0) | renderFlag::preRender;
    for (std::int32_t n = renderThreadNotificationCount - 1; n >= 0; --n)
    {
        const RenderNotification& notification = renderThreadNotifications[static_cast<size_t>(n)];
        notification.proc(notification.userData, &flags, timeStamp, outputBus, frames, ioData);
    }
    flags &= ~renderFlag::preRender;

    // A second bus rendered for the same time gets the output already made. The frame
    // count is part of the key: a longer block at the same time must not copy samples
    // that were never made. The key is kept only once the block is made, so a render
    // that failed on its input is made again when the host repeats it. (A NaN time
    // never equals anything, so it always processes.)
    const double sampleTime = timeStamp->mSampleTime;
    if (sampleTime != lastRenderSampleTime || frames != lastRenderFrames)
    {
        updateTimeInfo(*timeStamp);
        takeInputSources();
        bool inputSilent = true;
        if (const OSStatus pulled = collectInputAudio(frames, inputPins.data(), *timeStamp, inputSilent);
            pulled != status::noError)
            return pulled;
        for (std::int32_t b = 0; b < outputBuses.getBusCount(); ++b)
        {
            const std::int32_t first = outputBuses.getFirstPin(b);
            const std::int32_t active = outputBuses.getActiveChannels(b);
            for (std::int32_t k = 0; k < outputBuses.getMaxChannels(b); ++k)
                outputPins[static_cast<size_t>(first + k)] = ioBuffers[static_cast<size_t>(first + k % active)].get();
        }
        renderOutput(frames, inputPins.data(), outputPins.data(), inputSilent);
        lastRenderSampleTime = sampleTime;
        lastRenderFrames = frames;
    }

    if (outputSilent)
        flags |= renderFlag::outputIsSilence;
    else
        flags &= ~renderFlag::outputIsSilence;

    // A mono bus that a host set to stereo hands its one channel to every host buffer;
    // the pin after it belongs to another bus (or to none).
    const std::int32_t first = outputBuses.getFirstPin(bus);
    const std::int32_t pins = outputBuses.getMaxChannels(bus);
    for (UInt32 i = 0; i < ioData->mNumberBuffers; ++i)
    {
        AudioBuffer& buffer = ioData->mBuffers[i];
        float* own = ioBuffers[static_cast<size_t>(first + static_cast<std::int32_t>(i) % pins)].get();
        if (buffer.mData != nullptr)
            std::memcpy(buffer.mData, own, byteSizeOf(frames));
        else
            buffer.mData = own;
    }

    flags |= renderFlag::postRender;
    for (std::int32_t n = renderThreadNotificationCount - 1; n >= 0; --n)
    {
        const RenderNotification& notification = renderThreadNotifications[static_cast<size_t>(n)];
        notification.proc(notification.userData, &flags, timeStamp, outputBus, frames, ioData);
    }
    flags &= ~renderFlag::postRender;
    if (ioActionFlags != nullptr)
        *ioActionFlags = flags;
    return status::noError;
}

void TandemComponent::noteWrongRender(WrongRender what, std::uint32_t first, std::uint32_t second)
{
    WrongRenders& wrong = wrongRenders[static_cast<size_t>(what)];
    wrong.lastValues[0].store(first, std::memory_order_relaxed);
    wrong.lastValues[1].store(second, std::memory_order_relaxed);
    wrong.count.fetch_add(1, std::memory_order_relaxed);
}

void TandemComponent::addRenderNotify(AURenderCallback proc, void* userData)
{
    if (!noteCallOnRenderThread("kAudioUnitAddRenderNotifySelect"))
        tandemLog("AU kAudioUnitAddRenderNotifySelect");
    const std::lock_guard<ShortLock> hold(notificationLock);
    if (renderNotificationCount >= maxRenderNotifications)
        throw MacOSException(status::memoryFull);
    renderNotifications[static_cast<size_t>(renderNotificationCount++)] = {proc, userData};
}

void TandemComponent::removeRenderNotify(AURenderCallback proc, void* userData)
{
    if (!noteCallOnRenderThread("kAudioUnitRemoveRenderNotifySelect"))
        tandemLog("AU kAudioUnitRemoveRenderNotifySelect");
    const std::lock_guard<ShortLock> hold(notificationLock);
    std::int32_t kept = 0;
    for (std::int32_t n = 0; n < renderNotificationCount; ++n)
    {
        const RenderNotification& notification = renderNotifications[static_cast<size_t>(n)];
        if (notification.proc != proc || notification.userData != userData)
            renderNotifications[static_cast<size_t>(kept++)] = notification;
    }
    renderNotificationCount = kept;
}

void TandemComponent::midiInput(UInt32 sampleOffset, UInt32 status, UInt32 data1, UInt32 data2)
{
    if (!wantsMidi.load(std::memory_order_relaxed))
        return;
    const MidiQueue::Message message = {static_cast<std::int32_t>(sampleOffset),
                                        {static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(data1),
                                         static_cast<std::uint8_t>(data2)}};
    // The idle tick reports the drops: a flood must not write a line per event.
    if (!midiQueue.push(message))
        droppedMidiEvents.fetch_add(1, std::memory_order_relaxed);
}

void TandemComponent::takeRenderNotifications()
{
    // A host call changing the list right now holds the lock: this render calls the
    // list of the last one, the next render gets the new list.
    if (!notificationLock.tryLock())
        return;
    renderThreadNotificationCount = renderNotificationCount;
    std::copy_n(renderNotifications.begin(), renderNotificationCount, renderThreadNotifications.begin());
    notificationLock.unlock();
}

std::int32_t TandemComponent::takeMidiEvents()
{
    std::int32_t count = 0;
    MidiQueue::Message message{};
    while (count < kMaxVSTMIDIEvents && midiQueue.pop(message))
    {
        VstMidiEvent& event = midiEventRecords[static_cast<size_t>(count++)];
        event.deltaFrames = message.deltaFrames;
        event.midiData[0] = message.bytes[0];
        event.midiData[1] = message.bytes[1];
        event.midiData[2] = message.bytes[2];
    }
    return count;
}

void TandemComponent::takeInputSources()
{
    // A property call switching a source right now holds the lock: this block keeps the
    // sources of the last one, the next block gets the new ones.
    if (!inputLock.tryLock())
        return;
    for (std::int32_t b = 0; b < inputBuses.getBusCount(); ++b)
    {
        renderConnections[static_cast<size_t>(b)] = inputConnections[static_cast<size_t>(b)];
        renderCallbacks[static_cast<size_t>(b)] = inputCallbacks[static_cast<size_t>(b)];
    }
    inputLock.unlock();
}

VstTimeInfo* TandemComponent::getTimeInfo(VSTPlugIn& plugIn, std::int32_t)
{
    checkCaller(plugIn);
    return &timeInfo;
}

void TandemComponent::updateTimeInfo(const AudioTimeStamp& timeStamp)
{
    timeInfo.samplePos = timeStamp.mSampleTime;
    timeInfo.sampleRate = streamFormat.mSampleRate;
    timeInfo.flags = 0;
    void* const user = hostCallbacks.hostUserData;

    if (hostCallbacks.beatAndTempoProc != nullptr)
    {
        Float64 beat = 0.0;
        Float64 tempo = 120.0;
        if (hostCallbacks.beatAndTempoProc(user, &beat, &tempo) == 0)
        {
            timeInfo.ppqPos = beat;
            timeInfo.tempo = tempo;
            timeInfo.flags |= kVstPpqPosValid | kVstTempoValid;
        }
    }
    if (hostCallbacks.musicalTimeLocationProc != nullptr)
    {
        UInt32 toNextBeat = 0;
        Float32 numerator = 4.0f;
        UInt32 denominator = 4;
        Float64 downBeat = 0.0;
        // A numerator that is no number, or too large for the record, would make the
        // conversion undefined: such an answer counts as no answer.
        if (hostCallbacks.musicalTimeLocationProc(user, &toNextBeat, &numerator, &denominator, &downBeat) == 0
            && std::isfinite(numerator) && std::fabs(numerator) < 2147483520.0f)
        {
            timeInfo.timeSigNumerator = static_cast<std::int32_t>(numerator);
            timeInfo.timeSigDenominator = static_cast<std::int32_t>(denominator);
            timeInfo.barStartPos = downBeat;
            timeInfo.flags |= kVstBarsValid | kVstTimeSigValid;
        }
    }
    if (hostCallbacks.transportStateProc != nullptr)
    {
        Boolean playing = 0;
        Boolean changed = 0;
        Float64 sample = 0.0;
        Boolean cycling = 0;
        Float64 cycleStart = 0.0;
        Float64 cycleEnd = 0.0;
        if (hostCallbacks.transportStateProc(user, &playing, &changed, &sample, &cycling, &cycleStart, &cycleEnd)
            == 0)
        {
            if (playing != 0)
                timeInfo.flags |= kVstTransportPlaying;
            if (changed != 0)
                timeInfo.flags |= kVstTransportChanged;
            timeInfo.samplePos = sample;
            if (cycling != 0)
                timeInfo.flags |= kVstTransportCycleActive;
            timeInfo.cycleStartPos = cycleStart;
            timeInfo.cycleEndPos = cycleEnd;
            timeInfo.flags |= kVstCyclePosValid;
        }
    }
}

OSStatus TandemComponent::collectInputAudio(UInt32 frames, float** inputs, const AudioTimeStamp& timeStamp,
                                            bool& inputSilent)
{
    bool allSilent = true;
    for (std::int32_t b = 0; b < inputBuses.getBusCount(); ++b)
    {
        const std::int32_t first = inputBuses.getFirstPin(b);
        const std::int32_t pins = inputBuses.getMaxChannels(b);
        const std::int32_t channels = inputBuses.getActiveChannels(b);
        if (channels < 1 || channels > BusLayout::maxChannels)
            return status::parameterError;

        // A mono bus that a host set to stereo has one buffer of its own: every host
        // channel lands there, and the pin after it (another bus's, or none) stays untouched.
        BusBufferList list;
        list.numberBuffers = static_cast<UInt32>(channels);
        for (std::int32_t k = 0; k < channels; ++k)
            list.buffers[k] = {1, static_cast<UInt32>(byteSizeOf(frames)),
                               ioBuffers[static_cast<size_t>(first + k % pins)].get()};
        AudioUnitRenderActionFlags localFlags = 0;

        const AURenderCallbackStruct& callback = renderCallbacks[static_cast<size_t>(b)];
        const AudioUnitConnection& connection = renderConnections[static_cast<size_t>(b)];
        bool pulled = true;
        if (callback.inputProc != nullptr)
        {
            const OSStatus result = callback.inputProc(callback.inputProcRefCon, &localFlags, &timeStamp,
                                                       static_cast<UInt32>(b), frames, list.get());
            if (result != 0)
                return result;
        }
        else if (connection.sourceAudioUnit != nullptr)
        {
            // The source hands back buffers of its own.
            for (std::int32_t k = 0; k < channels; ++k)
                list.buffers[k].mData = nullptr;
            const OSStatus result = AudioUnitRender(connection.sourceAudioUnit, &localFlags, &timeStamp,
                                                    connection.sourceOutputNumber, frames, list.get());
            if (result != 0)
                return result;
        }
        else
        {
            for (std::int32_t k = 0; k < channels; ++k)
                std::memset(list.buffers[k].mData, 0, byteSizeOf(frames));
            localFlags |= renderFlag::outputIsSilence;
            pulled = false;
        }

        // What the source gave back is read for a whole block: a missing or short buffer
        // would be read past its end.
        if (pulled)
        {
            if (list.numberBuffers != static_cast<UInt32>(channels))
                return status::parameterError;
            for (std::int32_t k = 0; k < channels; ++k)
                if (list.buffers[k].mData == nullptr || list.buffers[k].mDataByteSize < byteSizeOf(frames))
                    return status::parameterError;
        }

        for (std::int32_t k = 0; k < pins; ++k)
        {
            auto* data = static_cast<float*>(list.buffers[k % channels].mData);
            if (k >= channels)
            {
                // A stereo bus set mono: the second pin reads a copy of the one channel in
                // its own buffer, since the effect may already have written the first
                // pin's output over the shared one when it reads the second pin's input.
                float* copy = ioBuffers[static_cast<size_t>(first + k)].get();
                std::memcpy(copy, data, byteSizeOf(frames));
                data = copy;
            }
            inputs[first + k] = data;
        }
        if ((localFlags & renderFlag::outputIsSilence) == 0)
            allSilent = false;
    }

    if (allSilent && inputBuses.getFirstPin(inputBuses.getBusCount()) > 0)
    {
        bool signal = false;
        for (std::int32_t pin = 0; pin < inputBuses.getFirstPin(inputBuses.getBusCount()) && !signal; ++pin)
            signal = hasSignal(inputs[pin], frames);
        if (signal)
        {
            // Counted for the idle tick: such a source does so with every block.
            inputFlaggedSilentOverSignal.fetch_add(1, std::memory_order_relaxed);
            // The effect is told what it really gets.
            allSilent = false;
        }
    }
    inputSilent = allSilent;
    return status::noError;
}

void TandemComponent::renderOutput(UInt32 frames, float** inputs, float** outputs, bool inputSilent)
{
    vstMidiEvents.numEvents = takeMidiEvents();
    if (vstMidiEvents.numEvents > 0)
    {
        vst->processEvents(reinterpret_cast<VstEvents*>(&vstMidiEvents));
        vstMidiEvents.numEvents = 0;
    }
    if (vstGotTandemExtensions)
        vst->vendorSpecific(inputSilentQuery, inputSilent ? 1 : 0, nullptr, 0.0f);

    vst->processReplacing(inputs, outputs, static_cast<std::int32_t>(frames));

    if (!vstGotTandemExtensions)
    {
        outputSilent = false;
        return;
    }
    bool signal = false;
    for (std::int32_t pin = 0; pin < vst->getOutputCount() && !signal; ++pin)
        signal = hasSignal(outputs[pin], frames);
    const bool claimsSilence = vst->vendorSpecific(outputSilentQuery, 0, nullptr, 0.0f) != 0;
    if (claimsSilence && signal)
        outputClaimedSilentOverSignal.fetch_add(1, std::memory_order_relaxed); // reported by the idle tick
    // A host may drop a block flagged silent: signal is never flagged so.
    outputSilent = claimsSilence && !signal;
}
} // namespace d1tandem
