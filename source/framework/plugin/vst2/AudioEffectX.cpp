/*
 * Implements the extended VST 2 effect layer on top of AudioEffect. The host's 2.x opcodes arrive
 * in dispatcher, which turns each into a call of a virtual operation: bool results become 1 or 0,
 * and a null pointer on an opcode that needs one answers 0 without reaching the operation. Opcodes
 * it does not take go on to AudioEffect::dispatcher. The effect's own requests to the host are
 * typed wrappers over callHost. Speaker arrangements are heap blocks built with calloc and
 * released with free, sized for exactly their channel count. Every 2.x operation has a default
 * that declines or answers 0.
 */
#include "framework/plugin/vst2/AudioEffectX.h"

#include <cstdlib>
#include <cstring>

namespace
{
// Reported to the host through effGetVstVersion by the default getVstVersion.
constexpr std::int32_t vstVersion = 2400;

// Maps an operation's bool result to the 1 or 0 the host reads as the opcode's answer.
std::intptr_t answer(bool value)
{
    return value ? 1 : 0;
}

/** The host passes the key's modifier as a float; its integer part's low byte is the modifier. */
unsigned char modifierFromOpt(float opt)
{
    // NaN and floats outside the int32 range fail this test and give modifier 0, because
    // converting them to int32 would be undefined behaviour. Inside the range the value truncates
    // toward zero and keeps its low byte: 2.7f gives 2, and 258.0f gives 258, whose low byte is 2.
    if (!(opt > -2147483648.0f && opt < 2147483648.0f))
        return 0;
    return static_cast<unsigned char>(static_cast<std::int32_t>(opt));
}

VstKeyCode keyFromHost(std::int32_t index, std::intptr_t value, float opt)
{
    // Value-initialised, so any field not set below is zero. The host sends the character in
    // index, the virtual key in value (only its low byte is kept) and the modifier in opt.
    VstKeyCode key {};
    key.character = index;
    key.virt = static_cast<unsigned char>(value);
    key.modifier = modifierFromOpt(opt);
    return key;
}

// Header bytes up to the speakers array, plus one properties record per channel. For 2 channels
// this is offsetof(speakers) + 2 * sizeof(VstSpeakerProperties), so the block's size follows
// numChannels and not the declared array length.
std::size_t arrangementBytes(std::int32_t numChannels)
{
    return offsetof(VstSpeakerArrangement, speakers)
           + sizeof(VstSpeakerProperties) * static_cast<std::size_t>(numChannels);
}
} // namespace

AudioEffectX::AudioEffectX(AudioMasterCallback audioMasterCallback, std::int32_t numberOfPrograms,
                           std::int32_t numberOfParams)
    : AudioEffect(audioMasterCallback, numberOfPrograms, numberOfParams)
{
}

std::intptr_t AudioEffectX::dispatcher(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                                       float opt)
{
    // The pointer argument viewed as text. Only the string opcodes read it.
    char* const text = static_cast<char*>(ptr);
    // The value argument truncated to 32 bits, for the opcodes whose value carries an integer.
    const auto intValue = static_cast<std::int32_t>(value);
    // Opcodes that read or write through the host's pointer answer 0 for a null
    // pointer without calling the operation (effString2Parameter excepted: a null
    // text there is a legitimate question).
    switch (opcode)
    {
    case effProcessEvents:
        return ptr != nullptr ? processEvents(static_cast<VstEvents*>(ptr)) : 0;
    case effCanBeAutomated:
        return answer(canParameterBeAutomated(index));
    case effString2Parameter:
        return answer(string2parameter(index, text));
    case effGetProgramNameIndexed:
        // value is passed as the first argument and index as the second.
        return text != nullptr ? answer(getProgramNameIndexed(intValue, index, text)) : 0;
    case effGetInputProperties:
        return ptr != nullptr ? answer(getInputProperties(index, static_cast<VstPinProperties*>(ptr))) : 0;
    case effGetOutputProperties:
        return ptr != nullptr ? answer(getOutputProperties(index, static_cast<VstPinProperties*>(ptr))) : 0;
    case effGetPlugCategory:
        // Cast through uint32 so the category is zero-extended into intptr_t: a category of -1
        // reaches the host as 0xFFFFFFFF, not as -1.
        return static_cast<std::intptr_t>(static_cast<std::uint32_t>(getPlugCategory()));
    case effOfflineNotify:
        // The three offline opcodes hand ptr to the operation even when it is null. The defaults
        // ignore it.
        return answer(offlineNotify(static_cast<VstAudioFile*>(ptr), intValue, index != 0));
    case effOfflinePrepare:
        return answer(offlinePrepare(static_cast<VstOfflineTask*>(ptr), intValue));
    case effOfflineRun:
        return answer(offlineRun(static_cast<VstOfflineTask*>(ptr), intValue));
    case effProcessVarIo:
        return ptr != nullptr ? answer(processVariableIo(static_cast<VstVariableIo*>(ptr))) : 0;
    case effSetSpeakerArrangement:
        // value carries the input arrangement's address and ptr the output's. Neither is checked
        // here, so an override receives them as the host sent them.
        return answer(setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value),
                                            static_cast<VstSpeakerArrangement*>(ptr)));
    case effSetBypass:
        return answer(setBypass(value != 0));
    case effGetEffectName:
        return text != nullptr ? answer(getEffectName(text)) : 0;
    case effGetVendorString:
        return text != nullptr ? answer(getVendorString(text)) : 0;
    case effGetProductString:
        return text != nullptr ? answer(getProductString(text)) : 0;
    case effGetVendorVersion:
        return getVendorVersion();
    case effVendorSpecific:
        return vendorSpecific(index, value, ptr, opt);
    case effCanDo:
        // canDo's integer passes through unchanged, so a negative answer reaches the host as it
        // is.
        return text != nullptr ? canDo(text) : 0;
    case effGetTailSize:
        return getGetTailSize();
    case effGetParameterProperties:
        return ptr != nullptr ? answer(getParameterProperties(index, static_cast<VstParameterProperties*>(ptr)))
                              : 0;
    case effGetVstVersion:
        return getVstVersion();
    case effEditKeyDown:
        // Key events reach only a set editor. Without an editor the answer is 0.
        if (editor == nullptr)
            return 0;
        {
            VstKeyCode key = keyFromHost(index, value, opt);
            return answer(editor->onKeyDown(key));
        }
    case effEditKeyUp:
        if (editor == nullptr)
            return 0;
        {
            VstKeyCode key = keyFromHost(index, value, opt);
            return answer(editor->onKeyUp(key));
        }
    case effSetEditKnobMode:
        return editor != nullptr ? answer(editor->setKnobMode(intValue)) : 0;
    case effGetMidiProgramName:
        return ptr != nullptr ? getMidiProgramName(index, static_cast<MidiProgramName*>(ptr)) : 0;
    case effGetCurrentMidiProgram:
        // A null pointer answers -1, the same value the default getCurrentMidiProgram returns.
        return ptr != nullptr ? getCurrentMidiProgram(index, static_cast<MidiProgramName*>(ptr)) : -1;
    case effGetMidiProgramCategory:
        return ptr != nullptr ? getMidiProgramCategory(index, static_cast<MidiProgramCategory*>(ptr)) : 0;
    case effHasMidiProgramsChanged:
        return answer(hasMidiProgramsChanged(index));
    case effGetMidiKeyName:
        return ptr != nullptr ? answer(getMidiKeyName(index, static_cast<MidiKeyName*>(ptr))) : 0;
    case effBeginSetProgram:
        return answer(beginSetProgram());
    case effEndSetProgram:
        return answer(endSetProgram());
    case effGetSpeakerArrangement:
        // Here value and ptr each carry the address of a pointer the effect fills in. If either is
        // 0 the call answers 0.
        if (value == 0 || ptr == nullptr)
            return 0;
        return answer(getSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement**>(value),
                                            static_cast<VstSpeakerArrangement**>(ptr)));
    case effShellGetNextPlugin:
        // The operation's integer answer, not a bool, goes to the host.
        return text != nullptr ? getNextShellPlugin(text) : 0;
    case effStartProcess:
        return startProcess();
    case effStopProcess:
        return stopProcess();
    case effSetTotalSampleToProcess:
        // The default echoes the host's count back.
        return setTotalSampleToProcess(intValue);
    case effSetPanLaw:
        return answer(setPanLaw(intValue, opt));
    case effBeginLoadBank:
        return ptr != nullptr ? beginLoadBank(static_cast<VstPatchChunkInfo*>(ptr)) : 0;
    case effBeginLoadProgram:
        return ptr != nullptr ? beginLoadProgram(static_cast<VstPatchChunkInfo*>(ptr)) : 0;
    case effSetProcessPrecision:
        return answer(setProcessPrecision(intValue));
    case effGetNumMidiInputChannels:
        return getNumMidiInputChannels();
    case effGetNumMidiOutputChannels:
        return getNumMidiOutputChannels();
    default: // 0 to 24, the deprecated opcodes and every unknown one
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

void AudioEffectX::resume()
{
    // Asks the host for MIDI events (filter 1) when the synth flag is set, or when canDo answers
    // exactly 1 to "receiveVstMidiEvent". Because the default canDo answers 0, a non-synth asks
    // only if it overrides canDo.
    if ((cEffect.flags & effFlagsIsSynth) != 0 || canDo("receiveVstMidiEvent") == 1)
        wantEvents(1);
}

// --- Host calls ------------------------------------------------------------

bool AudioEffectX::beginEdit(std::int32_t index)
{
    // The wrappers below send one audioMaster opcode through callHost. A nonzero answer becomes
    // true. Once the host has let go, callHost answers 0, so these report false or 0.
    return callHost(audioMasterBeginEdit, index) != 0;
}

bool AudioEffectX::endEdit(std::int32_t index)
{
    return callHost(audioMasterEndEdit, index) != 0;
}

bool AudioEffectX::ioChanged()
{
    return callHost(audioMasterIOChanged) != 0;
}

double AudioEffectX::updateSampleRate()
{
    // The host returns the rate as an integer in the answer. Only a positive answer replaces the
    // stored rate: 48000 sets 48000.0f, while 0 keeps the current value (44100 until changed).
    const std::intptr_t hostRate = callHost(audioMasterGetSampleRate);
    if (hostRate > 0)
        sampleRate = static_cast<float>(hostRate);
    return sampleRate;
}

std::int32_t AudioEffectX::updateBlockSize()
{
    // The answer is truncated to 32 bits. As with the rate, only a positive block size replaces
    // the stored one.
    const auto hostBlockSize = static_cast<std::int32_t>(callHost(audioMasterGetBlockSize));
    if (hostBlockSize > 0)
        blockSize = hostBlockSize;
    return blockSize;
}

std::int32_t AudioEffectX::getInputLatency()
{
    return static_cast<std::int32_t>(callHost(audioMasterGetInputLatency));
}

std::int32_t AudioEffectX::getOutputLatency()
{
    return static_cast<std::int32_t>(callHost(audioMasterGetOutputLatency));
}

VstTimeInfo* AudioEffectX::getTimeInfo(std::int32_t filter)
{
    // filter travels in value. The answer is taken as a pointer, so an answer of 0 gives null.
    return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
}

std::int32_t AudioEffectX::getCurrentProcessLevel()
{
    return static_cast<std::int32_t>(callHost(audioMasterGetCurrentProcessLevel));
}

std::int32_t AudioEffectX::getAutomationState()
{
    return static_cast<std::int32_t>(callHost(audioMasterGetAutomationState));
}

bool AudioEffectX::sendVstEventsToHost(VstEvents* events)
{
    // Only an answer of exactly 1 counts as sent. The other wrappers accept any nonzero answer.
    return callHost(audioMasterProcessEvents, 0, 0, events) == 1;
}

bool AudioEffectX::getHostVendorString(char* text)
{
    return callHost(audioMasterGetVendorString, 0, 0, text) != 0;
}

bool AudioEffectX::getHostProductString(char* text)
{
    return callHost(audioMasterGetProductString, 0, 0, text) != 0;
}

std::int32_t AudioEffectX::getHostVendorVersion()
{
    return static_cast<std::int32_t>(callHost(audioMasterGetVendorVersion));
}

std::intptr_t AudioEffectX::hostVendorSpecific(std::int32_t arg1, std::intptr_t arg2, void* ptrArg, float floatArg)
{
    return callHost(audioMasterVendorSpecific, arg1, arg2, ptrArg, floatArg);
}

std::int32_t AudioEffectX::canHostDo(const char* text)
{
    // The const is cast away only to fit callHost's pointer parameter. Any nonzero answer becomes
    // 1.
    return callHost(audioMasterCanDo, 0, 0, const_cast<char*>(text)) != 0 ? 1 : 0;
}

std::int32_t AudioEffectX::getHostLanguage()
{
    return static_cast<std::int32_t>(callHost(audioMasterGetLanguage));
}

void* AudioEffectX::getDirectory()
{
    return reinterpret_cast<void*>(callHost(audioMasterGetDirectory));
}

bool AudioEffectX::updateDisplay()
{
    return callHost(audioMasterUpdateDisplay) != 0;
}

bool AudioEffectX::sizeWindow(std::int32_t width, std::int32_t height)
{
    // The width travels in index and the height in value.
    return callHost(audioMasterSizeWindow, width, height) != 0;
}

bool AudioEffectX::openFileSelector(VstFileSelect* select)
{
    // A null select returns false without calling the host. closeFileSelector and getChunkFile
    // follow the same rule.
    return select != nullptr && callHost(audioMasterOpenFileSelector, 0, 0, select) != 0;
}

bool AudioEffectX::closeFileSelector(VstFileSelect* select)
{
    return select != nullptr && callHost(audioMasterCloseFileSelector, 0, 0, select) != 0;
}

bool AudioEffectX::offlineRead(VstOfflineTask* offline, std::int32_t option, bool readSource)
{
    // readSource travels in index as 1 or 0, and option in value.
    return callHost(audioMasterOfflineRead, readSource ? 1 : 0, option, offline) != 0;
}

bool AudioEffectX::offlineWrite(VstOfflineTask* offline, std::int32_t option)
{
    return callHost(audioMasterOfflineWrite, 0, option, offline) != 0;
}

bool AudioEffectX::offlineStart(VstAudioFile* audioFiles, std::int32_t numAudioFiles, std::int32_t numNewAudioFiles)
{
    // The count of new files goes in index and the count of existing files in value, the reverse
    // of the parameter order.
    return callHost(audioMasterOfflineStart, numNewAudioFiles, numAudioFiles, audioFiles) != 0;
}

std::int32_t AudioEffectX::offlineGetCurrentPass()
{
    // Any nonzero answer collapses to 1. offlineGetCurrentMetaPass does the same.
    return callHost(audioMasterOfflineGetCurrentPass) != 0 ? 1 : 0;
}

std::int32_t AudioEffectX::offlineGetCurrentMetaPass()
{
    return callHost(audioMasterOfflineGetCurrentMetaPass) != 0 ? 1 : 0;
}

void AudioEffectX::wantEvents(std::int32_t filter)
{
    // The filter travels in value. The host's answer is discarded.
    callHost(audioMasterWantMidi, 0, filter);
}

std::int32_t AudioEffectX::tempoAt(std::int32_t pos)
{
    return static_cast<std::int32_t>(callHost(audioMasterTempoAt, 0, pos));
}

std::int32_t AudioEffectX::getNumAutomatableParameters()
{
    return static_cast<std::int32_t>(callHost(audioMasterGetNumAutomatableParameters));
}

std::int32_t AudioEffectX::getParameterQuantization()
{
    return static_cast<std::int32_t>(callHost(audioMasterGetParameterQuantization));
}

bool AudioEffectX::needIdle()
{
    return callHost(audioMasterNeedIdle) != 0;
}

AEffect* AudioEffectX::getPreviousPlug(std::int32_t)
{
    // The index argument is not sent: the host is asked with index 0. getNextPlug does the same.
    return reinterpret_cast<AEffect*>(callHost(audioMasterGetPreviousPlug));
}

AEffect* AudioEffectX::getNextPlug(std::int32_t)
{
    return reinterpret_cast<AEffect*>(callHost(audioMasterGetNextPlug));
}

std::int32_t AudioEffectX::willProcessReplacing()
{
    return static_cast<std::int32_t>(callHost(audioMasterWillReplaceOrAccumulate));
}

void AudioEffectX::setOutputSamplerate(float samplerate)
{
    // The rate travels in the float argument, with no integer rounding.
    callHost(audioMasterSetOutputSampleRate, 0, 0, nullptr, samplerate);
}

VstSpeakerArrangement* AudioEffectX::getInputSpeakerArrangement()
{
    return reinterpret_cast<VstSpeakerArrangement*>(callHost(audioMasterGetInputSpeakerArrangement));
}

VstSpeakerArrangement* AudioEffectX::getOutputSpeakerArrangement()
{
    return reinterpret_cast<VstSpeakerArrangement*>(callHost(audioMasterGetOutputSpeakerArrangement));
}

void* AudioEffectX::openWindow(VstWindow* window)
{
    return reinterpret_cast<void*>(callHost(audioMasterOpenWindow, 0, 0, window));
}

bool AudioEffectX::closeWindow(VstWindow* window)
{
    return callHost(audioMasterCloseWindow, 0, 0, window) != 0;
}

bool AudioEffectX::getChunkFile(void* nativePath)
{
    return nativePath != nullptr && callHost(audioMasterGetChunkFile, 0, 0, nativePath) != 0;
}

// --- Speaker arrangements --------------------------------------------------

bool AudioEffectX::allocateArrangement(VstSpeakerArrangement** arrangement, std::int32_t nbChannels)
{
    // A null out-pointer or a negative count is rejected before anything is freed.
    if (arrangement == nullptr || nbChannels < 0)
        return false;
    // Any arrangement already held is freed first and the pointer set to null, so when calloc
    // fails *arrangement is left null rather than pointing at the old block.
    deallocateArrangement(arrangement);
    // calloc zeroes the whole block, so type and every speaker record start at 0. Only numChannels
    // is set afterwards.
    void* const block = std::calloc(1, arrangementBytes(nbChannels));
    if (block == nullptr)
        return false;
    *arrangement = static_cast<VstSpeakerArrangement*>(block);
    (*arrangement)->numChannels = nbChannels;
    return true;
}

bool AudioEffectX::deallocateArrangement(VstSpeakerArrangement** arrangement)
{
    // Does nothing for a null pointer or a null arrangement, and always answers true. Resetting
    // the pointer to null makes a second call harmless.
    if (arrangement != nullptr && *arrangement != nullptr)
    {
        std::free(*arrangement);
        *arrangement = nullptr;
    }
    return true;
}

bool AudioEffectX::copySpeaker(VstSpeakerProperties* to, VstSpeakerProperties* from)
{
    if (to == nullptr || from == nullptr)
        return false;
    // Copies at most one byte less than the field, and the next line terminates the name even when
    // the source fills the field.
    std::strncpy(to->name, from->name, sizeof(to->name) - 1);
    to->name[sizeof(to->name) - 1] = 0;
    to->type = from->type;
    to->azimuth = from->azimuth;
    to->elevation = from->elevation;
    to->radius = from->radius;
    to->reserved = from->reserved;
    std::memcpy(to->future, from->future, sizeof(to->future));
    return true;
}

bool AudioEffectX::matchArrangement(VstSpeakerArrangement** to, VstSpeakerArrangement* from)
{
    if (from == nullptr)
        return false;
    // deallocateArrangement always succeeds. allocateArrangement fails for a negative numChannels
    // or when memory runs out, and *to is then left null.
    if (!deallocateArrangement(to) || !allocateArrangement(to, from->numChannels))
        return false;
    (*to)->type = from->type;
    // The records beyond the declared array are reached through the block, not the array index.
    VstSpeakerProperties* const toSpeakers = (*to)->speakers;
    VstSpeakerProperties* const fromSpeakers = from->speakers;
    // Copies numChannels records from block to block through pointer arithmetic. A channel count
    // of 0 copies nothing, and the answer is still true.
    for (std::int32_t i = 0; i < from->numChannels; ++i)
        if (!copySpeaker(toSpeakers + i, fromSpeakers + i))
            return false;
    return true;
}

// --- Defaults ----------------------------------------------------------------

bool AudioEffectX::canParameterBeAutomated(std::int32_t) { return true; }
bool AudioEffectX::string2parameter(std::int32_t, char*) { return false; }
bool AudioEffectX::getParameterProperties(std::int32_t, VstParameterProperties*) { return false; }
bool AudioEffectX::getProgramNameIndexed(std::int32_t, std::int32_t, char*) { return false; }
bool AudioEffectX::beginSetProgram() { return false; }
bool AudioEffectX::endSetProgram() { return false; }
std::int32_t AudioEffectX::beginLoadBank(VstPatchChunkInfo*) { return 0; }
std::int32_t AudioEffectX::beginLoadProgram(VstPatchChunkInfo*) { return 0; }
bool AudioEffectX::getInputProperties(std::int32_t, VstPinProperties*) { return false; }
bool AudioEffectX::getOutputProperties(std::int32_t, VstPinProperties*) { return false; }
bool AudioEffectX::setSpeakerArrangement(VstSpeakerArrangement*, VstSpeakerArrangement*) { return false; }

bool AudioEffectX::getSpeakerArrangement(VstSpeakerArrangement** pluginInput, VstSpeakerArrangement** pluginOutput)
{
    // Both out-pointers are cleared, so the host reads null arrangements along with the false
    // answer.
    if (pluginInput != nullptr)
        *pluginInput = nullptr;
    if (pluginOutput != nullptr)
        *pluginOutput = nullptr;
    return false;
}

bool AudioEffectX::setBypass(bool) { return false; }
bool AudioEffectX::setPanLaw(std::int32_t, float) { return false; }
bool AudioEffectX::setProcessPrecision(std::int32_t) { return false; }
std::int32_t AudioEffectX::getNumMidiInputChannels() { return 0; }
std::int32_t AudioEffectX::getNumMidiOutputChannels() { return 0; }
std::int32_t AudioEffectX::processEvents(VstEvents*) { return 0; }
std::int32_t AudioEffectX::startProcess() { return 0; }
std::int32_t AudioEffectX::stopProcess() { return 0; }
bool AudioEffectX::processVariableIo(VstVariableIo*) { return false; }
// Echoes the count the host proposed.
std::int32_t AudioEffectX::setTotalSampleToProcess(std::int32_t value) { return value; }
std::int32_t AudioEffectX::getGetTailSize() { return 0; }
bool AudioEffectX::getEffectName(char*) { return false; }
bool AudioEffectX::getVendorString(char*) { return false; }
bool AudioEffectX::getProductString(char*) { return false; }
std::int32_t AudioEffectX::getVendorVersion() { return 0; }
std::intptr_t AudioEffectX::vendorSpecific(std::int32_t, std::intptr_t, void*, float) { return 0; }
std::int32_t AudioEffectX::canDo(const char*) { return 0; }
std::int32_t AudioEffectX::getVstVersion() { return vstVersion; }

std::int32_t AudioEffectX::getPlugCategory()
{
    // The synth flag gives the synth category. Without it the category is unknown.
    return (cEffect.flags & effFlagsIsSynth) != 0 ? kPlugCategSynth : kPlugCategUnknown;
}

std::int32_t AudioEffectX::getMidiProgramName(std::int32_t, MidiProgramName*) { return 0; }
std::int32_t AudioEffectX::getCurrentMidiProgram(std::int32_t, MidiProgramName*) { return -1; }
std::int32_t AudioEffectX::getMidiProgramCategory(std::int32_t, MidiProgramCategory*) { return 0; }
bool AudioEffectX::hasMidiProgramsChanged(std::int32_t) { return false; }
bool AudioEffectX::getMidiKeyName(std::int32_t, MidiKeyName*) { return false; }
std::int32_t AudioEffectX::getNextShellPlugin(char*) { return 0; }
bool AudioEffectX::offlineNotify(VstAudioFile*, std::int32_t, bool) { return false; }
bool AudioEffectX::offlinePrepare(VstOfflineTask*, std::int32_t) { return false; }
bool AudioEffectX::offlineRun(VstOfflineTask*, std::int32_t) { return false; }
std::int32_t AudioEffectX::offlineGetNumPasses() { return 0; }
std::int32_t AudioEffectX::offlineGetNumMetaPasses() { return 0; }
// One category by default.
std::int32_t AudioEffectX::getNumCategories() { return 1; }
bool AudioEffectX::copyProgram(std::int32_t) { return false; }
void AudioEffectX::inputConnected(std::int32_t, bool) {}
void AudioEffectX::outputConnected(std::int32_t, bool) {}
std::int32_t AudioEffectX::reportCurrentPosition() { return 0; }
float* AudioEffectX::reportDestinationBuffer() { return nullptr; }

void AudioEffectX::setBlockSizeAndSampleRate(std::int32_t newBlockSize, float newSampleRate)
{
    // Writes the fields directly, so overrides of setBlockSize and setSampleRate are not called
    // from here.
    blockSize = newBlockSize;
    sampleRate = newSampleRate;
}

bool AudioEffectX::getErrorText(char*) { return false; }
void* AudioEffectX::getIcon() { return nullptr; }
bool AudioEffectX::setViewPosition(std::int32_t, std::int32_t) { return false; }
std::int32_t AudioEffectX::fxIdle() { return 0; }
bool AudioEffectX::keysRequired() { return false; }
