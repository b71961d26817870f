/*
 * Implements the plug-in's buses and the steps a host adapter calls around processing. An audio
 * bus keeps a channel pointer array made once. The array holds either owned, aligned buffers
 * remade by prepare() or, after detachBusBuffers(), host pointers set for each block. copyFrom and
 * mixFrom both go through transfer(). It checks the layouts, limits the sample count to owned
 * buffers, and then copies, swaps, downmixes, fans out or routes through the source's latency
 * delay line. Event buses gather by appending their sources' events and swapping the result in,
 * automation buses keep parallel id and value arrays, and notifications walk the listeners by
 * index.
 */
#include "framework/plugin/AudioPlugin.h"

#include "framework/foundation/AlignedMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace d1framework
{
namespace
{
constexpr int bufferAlignment = 16;
// Initial room reserved in each bus's source list.
constexpr int sourceListCapacity = 10;
// Each owned channel holds room for blockSize doubles, so double-precision processing fits too.
constexpr size_t bytesPerOwnedSample = sizeof(double);

// False for a missing array or for any null entry among the first count; a present array with
// count 0 gives true, which transfer rejects separately.
bool allPresent(float* const* channelArray, int count) noexcept
{
    if (channelArray == nullptr)
        return false;
    for (int c = 0; c < count; ++c)
        if (channelArray[c] == nullptr)
            return false;
    return true;
}

void transferChannel(const float* from, float* to, int numSamples, bool add) noexcept
{
    if (!add)
    {
        // memmove tolerates overlapping host buffers; a channel copied onto itself is skipped.
        if (from != to)
            std::memmove(to, from, sizeof(float) * static_cast<size_t>(numSamples));
        return;
    }
    // A plain loop: the compiler vectorises it, and each sum is the same as one at a time.
    for (int i = 0; i < numSamples; ++i)
        to[i] += from[i];
}
} // namespace

//==============================================================================
AudioPlugin::Bus::Bus(AudioPlugin& ownerToUse, const String& busName) : owner(ownerToUse), name(busName)
{
    (void) sources.reserve(sourceListCapacity); // grows on demand if this fails
}

//==============================================================================
AudioPlugin::AudioBus::AudioBus(AudioPlugin& ownerToUse, const String& busName, int numChannelsToUse)
    : Bus(ownerToUse, busName), numChannels(std::max(0, numChannelsToUse))
{
}

AudioPlugin::AudioBus::~AudioBus()
{
    // freeBuffers releases the owned channel buffers first and does nothing once the bus is
    // detached; the pointer array itself came from calloc and goes back through free.
    freeBuffers();
    std::free(channels.load());
}

float* AudioPlugin::AudioBus::getChannel(int index) const noexcept
{
    float* const* channelArray = getChannels();
    // Bounded by the current channel count, not the array's capacity: after setChannelPointers
    // took 2 of 4 slots, index 3 gives null.
    if (channelArray == nullptr || index < 0 || index >= getNumChannels())
        return nullptr;
    return channelArray[index];
}

bool AudioPlugin::AudioBus::setChannelPointers(float* const* buffers, int numBuffers) noexcept
{
    float** channelArray = channels.load(std::memory_order_acquire);
    // Only a detached bus takes host pointers, and only after a preparation has made the array; a
    // negative count is refused before anything changes.
    if (ownsChannelBuffers || channelArray == nullptr || buffers == nullptr || numBuffers < 0)
        return false;
    // The capacity is the channel count at the first preparation: with room for 2, four buffers
    // set channels 0 and 1 and the call returns false.
    const int taken = std::min(numBuffers, channelCapacity);
    for (int c = 0; c < taken; ++c)
        channelArray[c] = buffers[c];
    // The count becomes taken even when fewer fit than were asked for, so readers see only filled
    // entries.
    numChannels.store(taken, std::memory_order_relaxed);
    return taken == numBuffers;
}

bool AudioPlugin::AudioBus::allocateBuffers(int blockSize)
{
    // The array is made once and then kept: the host's audio thread may be writing channel pointers
    // into it while the host prepares again. The channel count never exceeds it (setChannelPointers).
    float** channelArray = channels.load(std::memory_order_acquire);
    // Made only when no array exists yet and the bus has channels; a bus with 0 channels keeps a
    // null array, and later calls on it return early.
    if (channelArray == nullptr && getNumChannels() > 0)
    {
        channelArray = static_cast<float**>(std::calloc(static_cast<size_t>(getNumChannels()), sizeof(float*)));
        if (channelArray == nullptr)
            return false;
        // The capacity is fixed here and never grows, which bounds setChannelPointers.
        channelCapacity = getNumChannels();
        // The release store pairs with the acquire loads in getChannels and setChannelPointers, so
        // a reader that sees the array also sees its zeroed entries.
        channels.store(channelArray, std::memory_order_release);
    }

    // A detached bus keeps its host pointers untouched, and a bus with no array has nothing to
    // allocate; both count as success.
    if (!ownsChannelBuffers || channelArray == nullptr)
        return true;

    bool complete = true;
    // Room for blockSize doubles: a block of 512 makes 4096-byte buffers, and a zero or negative
    // block size makes none.
    const size_t blockBytes = static_cast<size_t>(std::max(0, blockSize)) * bytesPerOwnedSample;
    for (int c = 0; c < channelCapacity; ++c)
    {
        // Each entry is replaced before its old buffer is freed, so it never points at freed
        // memory. A failed allocation leaves the channel null and makes the result false, while a
        // zero block size leaves null channels without failing.
        float* fresh = blockBytes > 0 ? static_cast<float*>(alignedCalloc(blockBytes, bufferAlignment)) : nullptr;
        complete &= fresh != nullptr || blockBytes == 0;
        float* old = channelArray[c];
        channelArray[c] = fresh;
        alignedFree(old);
    }
    // Recorded even after a failure, as the limit that clear and transfer apply to owned buffers.
    ownedBlockSize = std::max(0, blockSize);
    return complete;
}

void AudioPlugin::AudioBus::freeBuffers() noexcept
{
    // Host buffers belong to the host, so a detached bus frees nothing.
    if (!ownsChannelBuffers)
        return;
    float** channelArray = channels.load(std::memory_order_acquire);
    if (channelArray != nullptr)
        for (int c = 0; c < channelCapacity; ++c)
        {
            alignedFree(channelArray[c]);
            channelArray[c] = nullptr;
        }
    // With ownedBlockSize 0, clear and transfer do nothing on this bus until the next preparation.
    ownedBlockSize = 0;
}

void AudioPlugin::AudioBus::detachBuffers() noexcept
{
    // Frees while the bus still owns its buffers, then stops owning them, so the buffers are
    // released once.
    freeBuffers();
    ownsChannelBuffers = false;
}

void AudioPlugin::AudioBus::clear(int numSamples) noexcept
{
    float* const* channelArray = getChannels();
    if (!ownsChannelBuffers || channelArray == nullptr)
        return;
    // Limited to the prepared block: clear(1024) on a bus prepared for 512 zeroes 512 samples, and
    // a negative count zeroes none.
    const int count = std::clamp(numSamples, 0, ownedBlockSize);
    for (int c = 0; c < channelCapacity; ++c)
        if (channelArray[c] != nullptr)
            std::memset(channelArray[c], 0, sizeof(float) * static_cast<size_t>(count));
}

void AudioPlugin::AudioBus::copyFrom(AudioBus& source, AudioBus& target, bool sourceIsDouble, bool targetIsDouble, int numSamples) noexcept
{
    transfer(source, target, sourceIsDouble, targetIsDouble, numSamples, false);
}

void AudioPlugin::AudioBus::mixFrom(AudioBus& source, AudioBus& target, bool sourceIsDouble, bool targetIsDouble, int numSamples) noexcept
{
    transfer(source, target, sourceIsDouble, targetIsDouble, numSamples, true);
}

void AudioPlugin::AudioBus::transfer(AudioBus& source, AudioBus& target, bool sourceIsDouble, bool targetIsDouble, int numSamples,
                                     bool add) noexcept
{
    // A bus transferred onto itself is skipped as well.
    if (sourceIsDouble || targetIsDouble || &source == &target)
        return;
    float* const* from = source.getChannels();
    float* const* to = target.getChannels();
    const int numFrom = source.getNumChannels();
    const int numTo = target.getNumChannels();
    // Both buses need every channel present and at least one channel.
    if (!allPresent(from, numFrom) || !allPresent(to, numTo) || numFrom == 0 || numTo == 0)
        return;
    // Owned buffers hold only the prepared block; host buffers are taken at the caller's word.
    if (source.ownsChannelBuffers)
        numSamples = std::min(numSamples, source.ownedBlockSize);
    if (target.ownsChannelBuffers)
        numSamples = std::min(numSamples, target.ownedBlockSize);
    // With a source prepared for 256 and a host target, a request for 512 moves 256 samples; a
    // freed owned bus brings the count to 0 and nothing moves.
    if (numSamples <= 0)
        return;

    // Only buses of different plug-ins pass through the delay line, and only when the source's
    // plug-in has latency; a layout the line cannot carry falls to the plain paths below.
    if (&source.getOwner() != &target.getOwner() && source.getOwner().busLatency > 0
        && transferDelayed(source, from, numFrom, to, numTo, numSamples, add))
        return;

    if (numFrom == numTo)
    {
        // Buffers are exchanged only for a copy between owned buses of equal block size, so each
        // bus still owns buffers of its prepared size; afterwards the source holds the target's
        // old contents.
        const bool canExchange = !add && source.ownsChannelBuffers && target.ownsChannelBuffers
                                 && source.ownedBlockSize == target.ownedBlockSize;
        for (int c = 0; c < numTo; ++c)
        {
            if (canExchange)
                std::swap(source.channels.load()[c], target.channels.load()[c]);
            else
                transferChannel(from[c], to[c], numSamples, add);
        }
    }
    else if (numFrom == 2 && numTo == 1)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // Stereo into mono averages the pair: 0.8 and 0.2 give 0.5.
            const float mono = (from[0][i] + from[1][i]) * 0.5f;
            to[0][i] = add ? to[0][i] + mono : mono;
        }
    }
    else if (numFrom == 1)
    {
        // One source channel feeds every target channel; other layouts, such as 3 channels into 2,
        // match no branch and write nothing.
        for (int c = 0; c < numTo; ++c)
            transferChannel(from[0], to[c], numSamples, add);
    }
}

// The delay line carries one or two channels; other layouts pass undelayed (false).
bool AudioPlugin::AudioBus::transferDelayed(AudioBus& source, float* const* from, int numFrom, float* const* to, int numTo,
                                            int numSamples, bool add) noexcept
{
    if (numFrom > 2 || numTo > 2)
        return false;
    // The delay line belongs to the source bus, so every target fed by one source goes through the
    // same delay state.
    LatencyDelayLine& line = source.latencyLine;
    const auto delay = static_cast<uint32_t>(source.getOwner().busLatency);
    // Allocates only when the latency or the layout changes; without memory the line passes the input through.
    (void) line.setDelay(delay, numFrom == 2 && numTo == 1 ? 1 : numTo);
    if (numTo == 1)
    {
        if (numFrom == 1)
            line.processMono(from[0], to[0], numSamples, add);
        else
            line.processStereoToMono(from[0], from[1], to[0], numSamples, add);
    }
    else
    {
        // from[numFrom - 1] is from[0] for a mono source, so one channel feeds both sides of a
        // stereo target.
        line.processStereo(from[0], from[numFrom - 1], to[0], to[1], numSamples, add);
    }
    return true;
}

void AudioPlugin::AudioBus::gatherFromSources(int numSamples)
{
    // mixFrom adds, so the bus's current samples stay underneath the sum of its sources.
    for (Bus* source : sources)
        mixFrom(*static_cast<AudioBus*>(source), *this, false, false, numSamples); // addSource takes audio buses only
}

//==============================================================================
AudioPlugin::EventBus::EventBus(AudioPlugin& ownerToUse, const String& busName) : Bus(ownerToUse, busName) {}

void AudioPlugin::EventBus::gatherFromSources(int)
{
    // gathered is emptied, filled from every source and then swapped with events, so the previous
    // events sit in gathered until the next gather.
    gathered.clear();
    for (Bus* source : sources)
        (void) gathered.appendAll(static_cast<EventBus*>(source)->events); // addSource takes event buses only
    events.swapWith(gathered);
}

void AudioPlugin::EventBus::clear() noexcept
{
    events.clear();
    gathered.clear();
}

//==============================================================================
AudioPlugin::AutomationBus::AutomationBus(AudioPlugin& ownerToUse, const String& busName) : Bus(ownerToUse, busName) {}

bool AudioPlugin::AutomationBus::setValue(uint32_t id, double value)
{
    // Linear search by id: a known id keeps its place, and a new one goes to the end.
    const int index = ids.indexOf(id);
    if (index >= 0)
    {
        values[index] = value;
        return true;
    }
    // If the id was added but its value could not be, the id is taken back.
    if (!ids.add(id))
        return false;
    if (!values.add(value))
    {
        ids.removeAt(ids.size() - 1); // the two arrays never differ in length
        return false;
    }
    return true;
}

double AudioPlugin::AutomationBus::getValue(uint32_t id) const noexcept
{
    const int index = ids.indexOf(id);
    return index >= 0 ? values[index] : 0.0;
}

void AudioPlugin::AutomationBus::reset() noexcept
{
    ids.clear();
    values.clear();
}

void AudioPlugin::AutomationBus::swapWith(AutomationBus& other) noexcept
{
    ids.swapWith(other.ids);
    values.swapWith(other.values);
}

//==============================================================================
AudioPlugin::AudioPlugin() = default;

AudioPlugin::~AudioPlugin() = default;

// The sample rate is not used here.
void AudioPlugin::prepare(int newBlockSize, bool clear, double)
{
    // A channel that could not be allocated stays missing; every bus operation skips it.
    (void) allocateBusBuffers(newBlockSize);
    if (!clear)
        return;
    // Clears with the block size that allocateBusBuffers has just stored.
    for (AudioBus* bus : audioOutputs)
        bus->clear(blockSize);
    for (AudioBus* bus : audioInputs)
        bus->clear(blockSize);
    for (EventBus* bus : eventInputs)
        bus->clear();
    for (EventBus* bus : eventOutputs)
        bus->clear();
}

bool AudioPlugin::allocateBusBuffers(int newBlockSize)
{
    bool complete = true;
    // Every bus is tried even after one fails; &= keeps the overall result.
    for (AudioBus* bus : audioInputs)
        complete &= bus->allocateBuffers(newBlockSize);
    for (AudioBus* bus : audioOutputs)
        complete &= bus->allocateBuffers(newBlockSize);
    // Stored even when allocation failed, as the size every owned buffer was asked for.
    blockSize = std::max(0, newBlockSize);
    return complete;
}

void AudioPlugin::detachBusBuffers() noexcept
{
    for (AudioBus* bus : audioInputs)
        bus->detachBuffers();
    for (AudioBus* bus : audioOutputs)
        bus->detachBuffers();
}

void AudioPlugin::passThrough(int numSamples) noexcept
{
    // Pairs up only to the shorter list of each kind: 2 event inputs and 1 event output swap only
    // the first pair, and a swap leaves the input holding the output's previous contents.
    for (int i = 0; i < std::min(automationInputs.size(), automationOutputs.size()); ++i)
        automationInputs[i]->swapWith(*automationOutputs[i]);
    for (int i = 0; i < std::min(eventInputs.size(), eventOutputs.size()); ++i)
        eventInputs[i]->swapWith(*eventOutputs[i]);
    for (int i = 0; i < std::min(audioInputs.size(), audioOutputs.size()); ++i)
        AudioBus::copyFrom(*audioInputs[i], *audioOutputs[i], false, false, numSamples);
}

void AudioPlugin::gatherInputsFromSources(int numSamples)
{
    for (AudioBus* bus : audioInputs)
        bus->gatherFromSources(numSamples);
    for (EventBus* bus : eventInputs)
        bus->gatherFromSources(numSamples);
    // An automation bus's gatherFromSources does nothing.
    for (AutomationBus* bus : automationInputs)
        bus->gatherFromSources(numSamples);
}

void AudioPlugin::addListener(Listener* listener)
{
    // Null is ignored, and a listener added twice is kept once.
    if (listener != nullptr)
        (void) listeners.addIfAbsent(listener);
}

void AudioPlugin::removeListener(Listener* listener) noexcept
{
    listeners.removeFirst(listener);
}

// Indexing afresh on every step keeps the walk safe when a listener removes itself.
void AudioPlugin::notifyChanged(int what)
{
    for (int i = 0; i < listeners.size(); ++i)
        listeners[i]->audioPluginChanged(*this, what);
}

void AudioPlugin::notifyParameterGestureBegin(int index)
{
    for (int i = 0; i < listeners.size(); ++i)
        listeners[i]->parameterGestureBegan(*this, index);
}

void AudioPlugin::notifyParameterChanged(int index, double value)
{
    // Values are narrowed to float for the listener interface.
    for (int i = 0; i < listeners.size(); ++i)
        listeners[i]->parameterChanged(*this, index, static_cast<float>(value));
}

void AudioPlugin::notifyParameterGestureEnd(int index)
{
    for (int i = 0; i < listeners.size(); ++i)
        listeners[i]->parameterGestureEnded(*this, index);
}
} // namespace d1framework
