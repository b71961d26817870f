/*
 * Drives a VST 2 effect loaded from a CFBundle, for an AU component that answers the effect's host
 * calls through VSTHost. open() loads the executable, calls its entry with
 * staticAudioMasterCallback and stores the driver in the effect's resvd1, so later callbacks reach
 * myAudioMasterCallback and then the host. openFlag, resumedFlag and the editor flags order the
 * calls: open, then resume before any processing, suspend after; the destructor closes the editor
 * and the effect and releases the bundle. Every call into the effect goes through a wrapper that
 * catches its exceptions, while a broken precondition throws TandemException. The second half
 * writes and reads program and bank images in big-endian words.
 */
#include "tandemAU/VSTPlugIn.h"

#include "framework/plugin/vst2/AEffEditor.h"
#include "tandemAU/BigEndian.h"
#include "tandemAU/TandemException.h"
#include "tandemAU/TandemLog.h"
#include "tandemAU/VSTHost.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

namespace d1tandem
{
namespace
{
using EntryFunction = AEffect* (*)(AudioMasterCallback);

// The driver whose open() is running the effect's entry; null at all other times.
std::atomic<VSTPlugIn*> tempPlugInPointer{nullptr};

/** Held while an effect is entered and opened, and while one is closed and its bundle let
    go: instances made on several threads take turns here, since an entry function answers
    through tempPlugInPointer and bundles are shared. Recursive, so that an entry function
    that opens another effect on its own thread meets the refusal below, not a deadlock. */
std::recursive_mutex& openCloseLock()
{
    // A function-local static is built on first use, so the lock exists before any open or
    // destructor reaches it, whatever the order of static initialization.
    static std::recursive_mutex lock;
    return lock;
}

// The four kinds of image: a program of parameter values, a program chunk, a bank of parameter
// programs and a bank chunk; all share chunkMagic as their first word.
constexpr std::int32_t chunkMagic = fourCharacterCode('C', 'c', 'n', 'K');
constexpr std::int32_t programKind = fourCharacterCode('F', 'x', 'C', 'k');
constexpr std::int32_t programChunkKind = fourCharacterCode('F', 'P', 'C', 'h');
constexpr std::int32_t bankKind = fourCharacterCode('F', 'x', 'B', 'k');
constexpr std::int32_t bankChunkKind = fourCharacterCode('F', 'B', 'C', 'h');

// Six 32-bit words of ImageHeader make 24 bytes. A program adds its parameter count and a 28-byte
// name field (24 + 4 + 28 = 56); a bank adds its program count and 128 bytes written as zeros (24
// + 4 + 128 = 156).
constexpr std::size_t headerSize = 24;
constexpr std::size_t nameFieldSize = 28;
constexpr std::size_t programHeaderSize = headerSize + 4 + nameFieldSize; // 56
constexpr std::size_t bankHeaderSize = headerSize + 4 + 128; // 156
// copyName writes at most 24 characters and a NUL, so every name target must hold 25 bytes; the
// 28-byte name field leaves room.
constexpr std::size_t maxNameLength = 24;
// The effect writes its text into a zero-filled buffer of this size whose last byte is then forced
// to NUL, so copyName's read stays inside it even when the effect writes no end.
constexpr std::size_t textBufferSize = 1024;
constexpr std::uint64_t maxImageSize = VSTPlugIn::maxImageSize;

const char* const invalidFormatText = "Invalid format of FXP / FXB data";

/** A broken precondition of the driver: thrown so that it never takes the host down. */
void check(bool condition, const char* text)
{
    if (!condition)
        throw TandemException(text);
}

/** At most 24 characters of text (NUL-terminated within its buffer) and a NUL. */
void copyName(char* target, const char* text)
{
    // strnlen stops at 24 even when text has no NUL there: a 30-character name keeps its first 24
    // characters, and target[24] becomes the NUL.
    const std::size_t length = ::strnlen(text, maxNameLength);
    std::memcpy(target, text, length);
    target[length] = '\0';
}

const char* onOff(bool on)
{
    return on ? "on" : "off";
}

/** The log names of the audioMaster opcodes that are answered 0 as not supported. */
const char* unsupportedOpcodeName(std::int32_t opcode)
{
    switch (opcode)
    {
    case audioMasterProcessEvents: return "audioMasterProcessEvents";
    case audioMasterSetTime: return "audioMasterSetTime";
    case audioMasterTempoAt: return "audioMasterTempoAt";
    case audioMasterGetNumAutomatableParameters: return "audioMasterGetNumAutomatableParameters";
    case audioMasterIOChanged: return "audioMasterIOChanged";
    case audioMasterGetInputLatency: return "audioMasterGetInputLatency";
    case audioMasterGetOutputLatency: return "audioMasterGetOutputLatency";
    case audioMasterGetPreviousPlug: return "audioMasterGetPreviousPlug";
    case audioMasterGetNextPlug: return "audioMasterGetNextPlug";
    case audioMasterWillReplaceOrAccumulate: return "audioMasterWillReplaceOrAccumulate";
    case audioMasterGetAutomationState: return "audioMasterGetAutomationState";
    case audioMasterOfflineStart: return "audioMasterOfflineStart";
    case audioMasterOfflineRead: return "audioMasterOfflineRead";
    case audioMasterOfflineWrite: return "audioMasterOfflineWrite";
    case audioMasterOfflineGetCurrentPass: return "audioMasterOfflineGetCurrentPass";
    case audioMasterOfflineGetCurrentMetaPass: return "audioMasterOfflineGetCurrentMetaPass";
    case audioMasterSetOutputSampleRate: return "audioMasterSetOutputSampleRate";
    case audioMasterGetOutputSpeakerArrangement: return "audioMasterGetSpeakerArrangement";
    case audioMasterVendorSpecific: return "audioMasterVendorSpecific";
    case audioMasterSetIcon: return "audioMasterSetIcon";
    case audioMasterOpenWindow: return "audioMasterOpenWindow";
    case audioMasterCloseWindow: return "audioMasterCloseWindow";
    case audioMasterGetDirectory: return "audioMasterGetDirectory";
    case audioMasterOpenFileSelector: return "audioMasterOpenFileSelector";
    case audioMasterCloseFileSelector: return "audioMasterCloseFileSelector";
    case audioMasterEditFile: return "audioMasterEditFile";
    case audioMasterGetChunkFile: return "audioMasterGetChunkFile";
    case audioMasterGetInputSpeakerArrangement: return "audioMasterGetInputSpeakerArrangement";
    default: return nullptr;
    }
}

/** The six words that open every program and bank image. */
struct ImageHeader
{
    std::int32_t magic = 0, byteSize = 0, kind = 0, version = 0, effectID = 0, effectVersion = 0;
};

/** Reads an image's header; too few bytes throw EOFException. Returns the next position. */
const std::uint8_t* readHeader(const std::uint8_t* position, const std::uint8_t* end, ImageHeader& header)
{
    position = readBigInt32(position, end, header.magic);
    position = readBigInt32(position, end, header.byteSize);
    position = readBigInt32(position, end, header.kind);
    position = readBigInt32(position, end, header.version);
    position = readBigInt32(position, end, header.effectID);
    return readBigInt32(position, end, header.effectVersion);
}

/** The position of an offset into data of the given size, never past its end: a read
    there finds too few bytes and throws EOFException. */
const std::uint8_t* at(const std::uint8_t* begin, std::size_t size, std::size_t offset)
{
    // Clamping the offset keeps the pointer within the data: with 20 bytes and offset 156, the
    // result is begin + 20, equal to end, and the next read throws instead of running past.
    return begin + std::min(offset, size);
}
} // namespace

VSTPlugIn::VSTPlugIn(VSTHost& newHost, CFBundleRef bundle, float sampleRate, std::int32_t blockSize)
    : host(newHost), bundleRef(bundle), currentSampleRate(sampleRate), currentBlockSize(blockSize)
{
    // A null bundle throws before anything is retained; otherwise the driver holds one reference
    // of its own until releaseVSTBundle gives it back.
    check(bundle != nullptr, "VSTPlugIn: bundle != 0");
    CFRetain(bundleRef);
}

VSTPlugIn::~VSTPlugIn()
{
    // The same lock as open(), so an effect is not closed, nor its bundle unloaded, while another
    // instance enters an effect of the shared bundle.
    const std::lock_guard<std::recursive_mutex> hold(openCloseLock());
    try
    {
        // The editor closes first: after effClose the effect record is gone and no effEditClose
        // could reach it.
        if (editorOpenFlag)
            closeEditor();
        if (aeffect != nullptr)
        {
            // The effect deletes itself; it is never suspended here.
            dispatch(effClose);
            // aeffect is cleared at once, so any later call meets dispatch's null check and throws
            // instead of reaching a deleted record.
            openFlag = false;
            aeffect = nullptr;
        }
    }
    catch (const std::exception& e)
    {
        // Exceptions stop here, so the destructor never throws and the bundle is released below
        // even when closing failed.
        tandemLog("Caught exception while closing VST: %s", e.what());
    }
    releaseVSTBundle(bundleRef);
}

void VSTPlugIn::releaseVSTBundle(CFBundleRef& bundle)
{
    if (bundle == nullptr)
        return;
    // The executable is unloaded only when this reference is the last the count shows; any other
    // holder keeps the code loaded.
    const CFIndex count = CFGetRetainCount(bundle);
    tandemLog("Bundle retain count before releasing: %ld", static_cast<long>(count));
    if (count == 1 && CFBundleIsExecutableLoaded(bundle))
    {
        CFBundleUnloadExecutable(bundle);
        tandemLog("Unloaded bundle executable");
    }
    CFRelease(bundle);
    // The caller's reference is cleared, so a second call does nothing.
    bundle = nullptr;
}

std::int32_t VSTPlugIn::flags() const
{
    // These accessors read the effect record directly and throw rather than dereference a null
    // aeffect, before open or after close.
    check(aeffect != nullptr, "VSTPlugIn: aeffect != 0");
    return aeffect->flags;
}

std::int32_t VSTPlugIn::getProgramCount() const
{
    check(aeffect != nullptr, "getProgramCount: aeffect != 0");
    return aeffect->numPrograms;
}

std::int32_t VSTPlugIn::getParameterCount() const
{
    check(aeffect != nullptr, "getParameterCount: aeffect != 0");
    return aeffect->numParams;
}

std::int32_t VSTPlugIn::getInputCount() const
{
    check(aeffect != nullptr, "getInputCount: aeffect != 0");
    return aeffect->numInputs;
}

std::int32_t VSTPlugIn::getOutputCount() const
{
    check(aeffect != nullptr, "getOutputCount: aeffect != 0");
    return aeffect->numOutputs;
}

std::int32_t VSTPlugIn::getInitialDelay() const
{
    check(aeffect != nullptr, "getInitialDelay: aeffect != 0");
    return aeffect->initialDelay;
}

std::intptr_t VSTPlugIn::dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr, float opt)
{
    check(aeffect != nullptr, "dispatch: aeffect != 0");
    // A null dispatcher is logged, then thrown as a broken precondition like a missing effect.
    if (aeffect->dispatcher == nullptr)
    {
        tandemLog("VST dispatcher function pointer was null");
        check(false, "dispatch: aeffect->dispatcher != 0");
    }
    try
    {
        return aeffect->dispatcher(aeffect, opcode, index, value, ptr, opt);
    }
    catch (...)
    {
        tandemLog("Caught exception in VST dispatcher");
        return 0;
    }
}

void VSTPlugIn::open()
{
    tandemLog("VST open");
    // Checked before the lock: a second open, or one on a resumed driver, throws without touching
    // the bundle.
    check(!openFlag && !resumedFlag, "open: !openFlag && !resumedFlag");
    const std::lock_guard<std::recursive_mutex> hold(openCloseLock());
    if (!CFBundleIsExecutableLoaded(bundleRef) && !CFBundleLoadExecutable(bundleRef))
        throw TandemException("Could not load VST bundle executable");
    // The first name is looked up first; the second only when the first is missing, and neither
    // found throws.
    auto entry = reinterpret_cast<EntryFunction>(CFBundleGetFunctionPointerForName(bundleRef, CFSTR("main_macho")));
    if (entry == nullptr)
        entry = reinterpret_cast<EntryFunction>(CFBundleGetFunctionPointerForName(bundleRef, CFSTR("VSTPluginMain")));
    if (entry == nullptr)
        throw TandemException("Could not locate function in bundle executable (\"main_macho\" or \"VSTPluginMain\")");

    VSTPlugIn* expected = nullptr;
    // Inside the recursive lock this fails only for a nested open on the same thread, an entry
    // function opening another effect; it throws rather than overwrite the pointer that the outer
    // entry's callbacks rely on.
    check(tempPlugInPointer.compare_exchange_strong(expected, this), "open: tempPlugInPointer == 0");
    try
    {
        // During the entry, callbacks come with a null effect or with resvd1 still 0 and find this
        // driver only through tempPlugInPointer.
        AEffect* effect = entry(&VSTPlugIn::staticAudioMasterCallback);
        if (effect == nullptr || effect->magic != kEffectMagic)
            throw TandemException("VST main() doesn't return object AEffect*");
        // A callback made after the entry created its record may already have stored it in
        // aeffect; any other record here throws.
        check(aeffect == nullptr || aeffect == effect, "open: aeffect == 0 || aeffect == effect");
        aeffect = effect;
        // From here on callbacks find the driver through resvd1, so the shared pointer is freed
        // for the next open.
        effect->resvd1 = reinterpret_cast<std::intptr_t>(this);
        tempPlugInPointer.store(nullptr);
        // Not open yet: these only store, and reach the effect with the next calls.
        setSampleRate(currentSampleRate);
        if (currentBlockSize != 0)
            setBlockSize(currentBlockSize);
        dispatch(effOpen);
        openFlag = true;
    }
    catch (...)
    {
        // On any failure the driver holds no effect and gives the shared pointer back only if it
        // still names this driver, then rethrows.
        aeffect = nullptr;
        expected = this;
        tempPlugInPointer.compare_exchange_strong(expected, nullptr);
        throw;
    }
}

void VSTPlugIn::setSampleRate(float sampleRate)
{
    tandemLog("VST setSampleRate: %f", static_cast<double>(sampleRate));
    // The value is stored even before open, so audioMasterGetSampleRate answers it during the
    // entry and effOpen.
    currentSampleRate = sampleRate;
    if (openFlag)
        dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate);
}

void VSTPlugIn::setBlockSize(std::int32_t blockSize)
{
    tandemLog("VST setBlockSize: %d", blockSize);
    // Like the sample rate, the stored size answers audioMasterGetBlockSize before and after open.
    currentBlockSize = blockSize;
    if (openFlag)
        dispatch(effSetBlockSize, 0, blockSize);
}

void VSTPlugIn::setCurrentProgram(std::int32_t program)
{
    tandemLog("VST setCurrentProgram: %d", program);
    // An effect with no programs makes every call throw, since no index passes.
    check(program >= 0 && program < getProgramCount(), "setCurrentProgram: 0 <= program < numPrograms");
    dispatch(effSetProgram, 0, program);
}

std::int32_t VSTPlugIn::getCurrentProgram()
{
    tandemLog("VST getCurrentProgram");
    const std::intptr_t answer = dispatch(effGetProgram);
    // Callers select the answer again later, so it must name an existing program.
    const std::int32_t count = getProgramCount();
    if (count <= 0 || answer < 0)
        return 0;
    // An answer out of range is pulled in: with 8 programs an answer of 12 gives 7, an answer of
    // -1 gives 0, and an effect with no programs gives 0.
    return static_cast<std::int32_t>(std::min<std::intptr_t>(answer, count - 1));
}

void VSTPlugIn::getCurrentProgramName(char* name)
{
    tandemLog("VST getCurrentProgramName");
    // name must hold 25 bytes; at most 24 characters and a NUL are written into it.
    check(name != nullptr, "getCurrentProgramName: name != 0");
    char text[textBufferSize] = {};
    dispatch(effGetProgramName, 0, 0, text);
    text[textBufferSize - 1] = '\0';
    copyName(name, text);
}

void VSTPlugIn::setCurrentProgramName(const char* name)
{
    tandemLog("VST setCurrentProgramName: %s", name != nullptr ? name : "<null>");
    // The 25-character limit tells a name of exactly 24 from a longer one: 25 characters read as
    // 25, which fails.
    check(name != nullptr && ::strnlen(name, maxNameLength + 1) <= maxNameLength,
          "setCurrentProgramName: strlen(name) <= 24");
    dispatch(effSetProgramName, 0, 0, const_cast<char*>(name));
}

bool VSTPlugIn::getProgramName(std::int32_t index, char* name)
{
    tandemLog("VST getProgramName: %d", index);
    check(name != nullptr && index >= 0 && index < getProgramCount(), "getProgramName: index < numPrograms");
    char text[textBufferSize] = {};
    // An answer of 0 means the effect has no name for that index; name is then left as it was.
    if (dispatch(effGetProgramNameIndexed, index, -1, text) == 0)
        return false;
    text[textBufferSize - 1] = '\0';
    copyName(name, text);
    return true;
}

float VSTPlugIn::getParameter(std::int32_t index)
{
    check(aeffect != nullptr, "getParameter: aeffect != 0");
    check(index >= 0 && index < aeffect->numParams, "getParameter: 0 <= index < numParams");
    if (aeffect->getParameter == nullptr)
    {
        tandemLog("VST getParameter function pointer was null");
        check(false, "getParameter: aeffect->getParameter != 0");
    }
    float value = 0.0f;
    // An exception leaves value at 0, which passes the range check below, so it reads as a
    // parameter at 0.
    try
    {
        value = aeffect->getParameter(aeffect, index);
    }
    catch (...)
    {
        tandemLog("Caught exception in VST getParameter");
    }
    // NaN fails both comparisons and throws like any value outside 0 to 1.
    check(value >= 0.0f && value <= 1.0f, "getParameter: 0 <= value <= 1");
    return value;
}

void VSTPlugIn::setParameter(std::int32_t index, float value)
{
    check(aeffect != nullptr, "setParameter: aeffect != 0");
    check(index >= 0 && index < aeffect->numParams, "setParameter: 0 <= index < numParams");
    // The range is checked before the effect sees the value, so a NaN or 1.5 throws and never
    // reaches it.
    check(value >= 0.0f && value <= 1.0f, "setParameter: 0 <= value <= 1");
    if (aeffect->setParameter == nullptr)
    {
        tandemLog("VST setParameter function pointer was null");
        check(false, "setParameter: aeffect->setParameter != 0");
    }
    try
    {
        aeffect->setParameter(aeffect, index, value);
    }
    catch (...)
    {
        tandemLog("Caught exception in VST setParameter");
    }
}

void VSTPlugIn::getTextOf(std::int32_t opcode, std::int32_t index, char* text)
{
    // Shared by the name, display and label requests; the target must hold 25 bytes, and the
    // effect's text is cut to 24 characters.
    check(text != nullptr && index >= 0 && index < getParameterCount(), "parameter text: 0 <= index < numParams");
    char answer[textBufferSize] = {};
    dispatch(opcode, index, -1, answer);
    answer[textBufferSize - 1] = '\0';
    copyName(text, answer);
}

void VSTPlugIn::getParameterName(std::int32_t index, char* name)
{
    tandemLog("VST getParameterName: %d", index);
    getTextOf(effGetParamName, index, name);
}

void VSTPlugIn::getParameterDisplay(std::int32_t index, char* text)
{
    tandemLog("VST getParameterDisplay: %d", index);
    getTextOf(effGetParamDisplay, index, text);
}

void VSTPlugIn::getParameterLabel(std::int32_t index, char* label)
{
    tandemLog("VST getParameterLabel: %d", index);
    getTextOf(effGetParamLabel, index, label);
}

bool VSTPlugIn::setParameterFromString(std::int32_t index, const char* text)
{
    tandemLog("VST setParameterFromString: %d=%s", index, text != nullptr ? text : "<null>");
    check(index >= 0 && index < getParameterCount(), "setParameterFromString: 0 <= index < numParams");
    // True when the effect answers nonzero for the text it was given.
    return dispatch(effString2Parameter, index, 0, const_cast<char*>(text)) != 0;
}

void VSTPlugIn::resume()
{
    tandemLog("VST resume");
    // Resume and suspend must alternate: a second resume or a suspend while suspended throws
    // before the effect hears of it.
    check(openFlag && !resumedFlag, "resume: openFlag && !resumedFlag");
    dispatch(effMainsChanged, 0, 1);
    resumedFlag = true;
}

void VSTPlugIn::suspend()
{
    tandemLog("VST suspend");
    check(openFlag && resumedFlag, "suspend: openFlag && resumedFlag");
    dispatch(effMainsChanged, 0, 0);
    resumedFlag = false;
}

bool VSTPlugIn::wantsMidi()
{
    check(resumedFlag, "wantsMidi: resumedFlag");
    // A positive answer means yes and a negative one no; 0 leaves the choice to whether the effect
    // sent audioMasterWantMidi.
    const std::intptr_t answer = dispatch(effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent"));
    if (answer != 0)
        return answer > 0;
    return wantsMidiFlag;
}

void VSTPlugIn::processAccumulating(float** inputs, float** outputs, std::int32_t frames)
{
    check(aeffect != nullptr && openFlag && resumedFlag, "processAccumulating: openFlag && resumedFlag");
    if (aeffect->process == nullptr)
    {
        tandemLog("VST process function pointer was null");
        check(false, "processAccumulating: aeffect->process != 0");
    }
    try
    {
        aeffect->process(aeffect, inputs, outputs, frames);
    }
    catch (...)
    {
        // The exception is swallowed; the outputs hold whatever the effect had written before it
        // threw.
        tandemLog("Caught exception in VST process");
    }
}

void VSTPlugIn::processEvents(VstEvents* events)
{
    check(openFlag && resumedFlag, "processEvents: openFlag && resumedFlag");
    dispatch(effProcessEvents, 0, 0, events);
}

void VSTPlugIn::processReplacing(float** inputs, float** outputs, std::int32_t frames)
{
    // Replacing processing also needs the effect to say it can process replacing; otherwise the
    // call throws.
    check(aeffect != nullptr && openFlag && resumedFlag && canProcessReplacing(),
          "processReplacing: openFlag && resumedFlag && canProcessReplacing()");
    if (aeffect->processReplacing == nullptr)
    {
        tandemLog("VST processReplacing function pointer was null");
        check(false, "processReplacing: aeffect->processReplacing != 0");
    }
    try
    {
        aeffect->processReplacing(aeffect, inputs, outputs, frames);
    }
    catch (...)
    {
        tandemLog("Caught exception in VST processReplacing");
    }
}

std::intptr_t VSTPlugIn::vendorSpecific(std::int32_t index, std::intptr_t value, void* ptr, float opt)
{
    return dispatch(effVendorSpecific, index, value, ptr, opt);
}

bool VSTPlugIn::setBypass(bool bypass)
{
    tandemLog("VST setBypass: %s", onOff(bypass));
    return dispatch(effSetBypass, 0, bypass ? 1 : 0) != 0;
}

bool VSTPlugIn::getInputProperties(std::int32_t pin, VstPinProperties* properties)
{
    tandemLog("VST getInputProperties: %d", pin);
    check(pin >= 0 && pin < getInputCount(), "getInputProperties: 0 <= pin < numInputs");
    return dispatch(effGetInputProperties, pin, 0, properties) != 0;
}

bool VSTPlugIn::getOutputProperties(std::int32_t pin, VstPinProperties* properties)
{
    tandemLog("VST getOutputProperties: %d", pin);
    check(pin >= 0 && pin < getOutputCount(), "getOutputProperties: 0 <= pin < numOutputs");
    return dispatch(effGetOutputProperties, pin, 0, properties) != 0;
}

std::intptr_t VSTPlugIn::connectInputPin(std::int32_t pin, bool connected)
{
    tandemLog("VST connectInputPin: %d=%s", pin, onOff(connected));
    return dispatch(effConnectInput, pin, connected ? 1 : 0);
}

std::intptr_t VSTPlugIn::connectOutputPin(std::int32_t pin, bool connected)
{
    tandemLog("VST connectOutputPin: %d=%s", pin, onOff(connected));
    return dispatch(effConnectOutput, pin, connected ? 1 : 0);
}

std::intptr_t VSTPlugIn::getTailSize()
{
    return dispatch(effGetTailSize);
}

std::intptr_t VSTPlugIn::getVersion()
{
    tandemLog("VST getVersion");
    return dispatch(effGetVstVersion);
}

void VSTPlugIn::idle()
{
    dispatch(effIdle);
    // The editor's idle goes out only while an editor is open.
    if (editorOpenFlag)
        dispatch(effEditIdle);
}

void VSTPlugIn::getEditorDimensions(std::int32_t& width, std::int32_t& height)
{
    check(hasEditor(), "getEditorDimensions: hasEditor()");
    ERect* rect = nullptr;
    // The effect hands back a pointer to its own rectangle; a null one or one with right before
    // left throws.
    dispatch(effEditGetRect, 0, 0, &rect);
    check(rect != nullptr, "getEditorDimensions: rect != 0");
    check(rect->left <= rect->right && rect->top <= rect->bottom,
          "getEditorDimensions: left <= right && top <= bottom");
    // From left 0, right 640, top 0, bottom 480 come a width of 640 and a height of 480.
    width = rect->right - rect->left;
    height = rect->bottom - rect->top;
}

std::intptr_t VSTPlugIn::openEditor(unsigned long window)
{
    check(hasEditor(), "openEditor: hasEditor()");
    check(window != 0, "openEditor: window != 0");
    check(!editorOpenFlag && !editorOpening, "openEditor: !editorOpenFlag");
    // An editor may ask for its size while it opens; it is open only once it said so.
    editorOpening = true;
    std::intptr_t answer = 0;
    try
    {
        answer = dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(window));
    }
    catch (...)
    {
        editorOpening = false;
        throw;
    }
    editorOpening = false;
    // An answer of 0 throws and leaves editorOpenFlag false, so closeEditor and the destructor
    // treat the editor as never opened.
    if (answer == 0)
        throw TandemException("VST could not open editor");
    editorOpenFlag = true;
    return answer;
}

void VSTPlugIn::openEditor(void* view)
{
    check(view != nullptr, "openEditor: view != 0");
    // The view pointer is passed as the integer window handle of the other overload.
    openEditor(reinterpret_cast<unsigned long>(view));
}

void VSTPlugIn::closeEditor()
{
    check(editorOpenFlag, "closeEditor: editorOpenFlag");
    // Cleared before effEditClose, so a resize the effect asks for while closing is refused.
    editorOpenFlag = false;
    dispatch(effEditClose);
}

std::intptr_t VSTPlugIn::staticAudioMasterCallback(AEffect* effect, std::int32_t opcode, std::int32_t index,
                                                   std::intptr_t value, void* ptr, float opt)
{
    try
    {
        VSTPlugIn* plugIn = nullptr;
        // Three cases: no record yet, a record the entry made but open() has not marked, and a
        // marked record that names its driver in resvd1.
        if (effect == nullptr)
        {
            // Asked by an entry function before it has a record.
            plugIn = tempPlugInPointer.load();
        }
        else if (effect->resvd1 == 0)
        {
            // Asked by an entry function that already made its record.
            plugIn = tempPlugInPointer.load();
            // When a driver is opening, the record is stored at once, so myAudioMasterCallback can
            // already answer audioMasterCurrentId from it.
            if (plugIn != nullptr)
                plugIn->aeffect = effect;
        }
        else
        {
            plugIn = reinterpret_cast<VSTPlugIn*>(effect->resvd1);
            // resvd1 must name a driver that holds this very record; otherwise the check throws,
            // and the catch below answers 0.
            check(plugIn->aeffect == effect, "audioMasterCallback: plugIn->aeffect == effect");
        }
        if (plugIn == nullptr)
        {
            // No driver is opening, so nothing can answer for this effect.
            tandemLog("VST audio master callback without a plug-in: opcode %d", opcode);
            return 0;
        }
        return plugIn->myAudioMasterCallback(opcode, index, value, ptr, opt);
    }
    catch (...)
    {
        tandemLog("Caught exception in VST audio master callback");
        return 0;
    }
}

std::intptr_t VSTPlugIn::myAudioMasterCallback(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                               void* ptr, float opt)
{
    switch (opcode)
    {
    case audioMasterAutomate:
        // The value comes in opt, the parameter index in index.
        host.automate(*this, index, opt);
        return 0;
    case audioMasterVersion:
        tandemLog("VST audioMasterVersion");
        return 2300;
    case audioMasterCurrentId:
        tandemLog("VST audioMasterCurrentId");
        return aeffect != nullptr ? aeffect->uniqueID : 0;
    case audioMasterIdle:
        tandemLog("VST audioMasterIdle");
        host.idle(*this);
        return 0;
    case audioMasterPinConnected:
        tandemLog("VST audioMasterPinConnected: i/o=%s, pin=%d", value != 0 ? "out" : "in", index);
        // The interface asks "is it disconnected?": 0 means connected.
        return host.isIOPinConnected(*this, value != 0, index) ? 0 : 1;
    case audioMasterWantMidi:
        tandemLog("VST audioMasterWantMidi");
        wantsMidiFlag = true;
        return 1;
    case audioMasterGetTime:
        // value carries the flags; the pointer goes back as an integer, and a null one comes back
        // as 0.
        return reinterpret_cast<std::intptr_t>(host.getTimeInfo(*this, static_cast<std::int32_t>(value)));
    case audioMasterGetParameterQuantization:
        tandemLog("VST audioMasterGetParameterQuantization");
        return 1;
    case audioMasterNeedIdle:
        tandemLog("VST audioMasterNeedIdle");
        return 1;
    case audioMasterSizeWindow:
        // The effect passes the width in index and the height in value.
        tandemLog("VST audioMasterSizeWindow: width=%d, height=%d", index, static_cast<int>(value));
        // Only an editor that is open (or opening) has a view to resize.
        if (!editorOpenFlag && !editorOpening)
            return 0;
        host.resizeWindow(*this, index, static_cast<std::int32_t>(value));
        return 1;
    case audioMasterGetSampleRate:
    {
        tandemLog("VST audioMasterGetSampleRate");
        check(currentSampleRate != 0.0f, "audioMasterGetSampleRate: currentSampleRate != 0");
        // Rounded to the nearest integer by adding one half and truncating: 44100 gives 44100.5,
        // then 44100; 47999.6 gives 48000.1, then 48000.
        const double rounded = static_cast<double>(currentSampleRate) + 0.5;
        // A rate no integer can hold has no answer.
        if (!(rounded > -2147483648.0 && rounded < 2147483648.0))
            return 0;
        return static_cast<std::intptr_t>(rounded);
    }
    case audioMasterGetBlockSize:
        tandemLog("VST audioMasterGetBlockSize");
        return currentBlockSize;
    case audioMasterGetCurrentProcessLevel:
        return 0;
    case audioMasterGetVendorString:
        tandemLog("VST audioMasterGetVendorString");
        // Without a buffer the answer is 0 and the host is not asked.
        if (ptr == nullptr)
            return 0;
        host.getVendor(*this, static_cast<char*>(ptr));
        return 1;
    case audioMasterGetProductString:
        tandemLog("VST audioMasterGetProductString");
        if (ptr == nullptr)
            return 0;
        host.getProduct(*this, static_cast<char*>(ptr));
        return 1;
    case audioMasterGetVendorVersion:
        tandemLog("VST audioMasterGetVendorVersion");
        return host.getVersion(*this);
    case audioMasterCanDo:
        tandemLog("VST audioMasterCanDo: %s", ptr != nullptr ? static_cast<const char*>(ptr) : "<null>");
        if (ptr == nullptr)
            return 0;
        return host.canDo(*this, static_cast<const char*>(ptr)) ? 1 : 0;
    case audioMasterGetLanguage:
        tandemLog("VST audioMasterGetLanguage (not supported)");
        return 1;
    case audioMasterUpdateDisplay:
        tandemLog("VST audioMasterUpdateDisplay");
        host.updateDisplay(*this);
        return 1;
    case audioMasterBeginEdit:
        tandemLog("VST audioMasterBeginEdit: %d", index);
        host.beginEdit(*this, index);
        return 1;
    case audioMasterEndEdit:
        tandemLog("VST audioMasterEndEdit: %d", index);
        host.endEdit(*this, index);
        return 1;
    default:
        // Known opcodes are logged by name, others by number; either way the effect gets 0.
        if (const char* name = unsupportedOpcodeName(opcode))
            tandemLog("VST %s (not supported)", name);
        else
            tandemLog("VST unknown callback opcode: %d", opcode);
        return 0;
    }
}

// Program and bank images.

std::uint8_t* VSTPlugIn::writeHeader(std::uint8_t* position, std::int32_t kind, std::size_t totalSize)
{
    check(position != nullptr, "writeHeader: position != 0");
    position = writeBigInt32(position, chunkMagic);
    // The size word counts the bytes after itself: a program of 10 parameters totals 56 + 40 = 96
    // bytes and stores 88.
    position = writeBigInt32(position, static_cast<std::int32_t>(totalSize - 8));
    position = writeBigInt32(position, kind);
    position = writeBigInt32(position, 1);
    position = writeBigInt32(position, aeffect->uniqueID);
    return writeBigInt32(position, aeffect->version);
}

std::uint8_t* VSTPlugIn::writeProgramHeader(std::uint8_t* position, std::int32_t kind, std::size_t totalSize)
{
    position = writeHeader(position, kind, totalSize);
    position = writeBigInt32(position, getParameterCount());
    // The name field is zeroed first, so the bytes past the name of at most 25 bytes stay zero.
    std::memset(position, 0, nameFieldSize);
    getCurrentProgramName(reinterpret_cast<char*>(position));
    return position + nameFieldSize;
}

std::uint8_t* VSTPlugIn::writeFXPProgram(std::uint8_t* position)
{
    const std::int32_t numParams = getParameterCount();
    // Writes the selected program only: its values, four bytes each, after a 56-byte header.
    position = writeProgramHeader(position, programKind, programHeaderSize + 4 * static_cast<std::size_t>(numParams));
    for (std::int32_t i = 0; i < numParams; ++i)
        position = writeBigFloat32(position, getParameter(i));
    return position;
}

template <typename Visit>
void VSTPlugIn::forEachProgram(std::int32_t count, Visit&& visit)
{
    // The program selected before is selected again, also when a visit throws.
    const std::int32_t current = getCurrentProgram();
    try
    {
        for (std::int32_t i = 0; i < count; ++i)
        {
            setCurrentProgram(i);
            visit();
        }
    }
    catch (...)
    {
        setCurrentProgram(current);
        throw;
    }
    setCurrentProgram(current);
}

std::uint8_t* VSTPlugIn::createFXP(std::size_t& size)
{
    tandemLog("VST createFXP");
    // size stays 0 on any throw; on success the caller owns the returned array and frees it with
    // delete[].
    size = 0;
    check(openFlag, "createFXP: openFlag");
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t total = 0;
    std::uint8_t* position = nullptr;
    if (hasProgramChunks())
    {
        void* chunk = nullptr;
        // Index 1 asks the effect for the current program's chunk, index 0 in createFXB for the
        // whole bank's; the chunk's memory is the effect's and is copied.
        const std::intptr_t chunkSize = dispatch(effGetChunk, 1, 0, &chunk);
        if (chunkSize == 0)
            throw TandemException("VST could not create chunk for FXP");
        check(chunkSize > 0 && static_cast<std::uint64_t>(chunkSize) + programHeaderSize + 4 <= maxImageSize
                  && chunk != nullptr,
              "createFXP: the chunk fits 32 bits and is not null");
        // A program chunk image: 56 header bytes, a 4-byte chunk size, then the chunk; a 1000-byte
        // chunk gives 1060.
        total = programHeaderSize + 4 + static_cast<std::size_t>(chunkSize);
        data.reset(new std::uint8_t[total]);
        position = writeProgramHeader(data.get(), programChunkKind, total);
        position = writeBigInt32(position, static_cast<std::int32_t>(chunkSize));
        std::memcpy(position, chunk, static_cast<std::size_t>(chunkSize));
        position += chunkSize;
    }
    else
    {
        const std::int32_t numParams = getParameterCount();
        check(numParams >= 0 && programHeaderSize + 4 * static_cast<std::uint64_t>(numParams) <= maxImageSize,
              "createFXP: 0 <= numParams");
        total = programHeaderSize + 4 * static_cast<std::size_t>(numParams);
        data.reset(new std::uint8_t[total]);
        position = writeFXPProgram(data.get());
    }
    // A write that did not reach exactly the allocated end throws, and the unique_ptr frees the
    // buffer.
    check(position == data.get() + total, "createFXP: written size == allocated size");
    size = total;
    return data.release();
}

std::uint8_t* VSTPlugIn::createFXB(std::size_t& size)
{
    tandemLog("VST createFXB");
    size = 0;
    check(openFlag, "createFXB: openFlag");
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t total = 0;
    std::uint8_t* position = nullptr;
    if (hasProgramChunks())
    {
        void* chunk = nullptr;
        const std::intptr_t chunkSize = dispatch(effGetChunk, 0, 0, &chunk);
        if (chunkSize == 0)
            throw TandemException("VST could not create chunk for FXB");
        check(chunkSize > 0 && static_cast<std::uint64_t>(chunkSize) + bankHeaderSize + 4 <= maxImageSize
                  && chunk != nullptr,
              "createFXB: the chunk fits 32 bits and is not null");
        // A bank chunk image: 156 header bytes, a 4-byte chunk size, then the chunk.
        total = bankHeaderSize + 4 + static_cast<std::size_t>(chunkSize);
        data.reset(new std::uint8_t[total]);
        position = writeHeader(data.get(), bankChunkKind, total);
        position = writeBigInt32(position, getProgramCount());
        std::memset(position, 0, 128);
        position += 128;
        position = writeBigInt32(position, static_cast<std::int32_t>(chunkSize));
        std::memcpy(position, chunk, static_cast<std::size_t>(chunkSize));
        position += chunkSize;
    }
    else
    {
        const std::int32_t numParams = getParameterCount();
        const std::int32_t numPrograms = getProgramCount();
        // Each program in a parameter bank is a full program image: with 10 parameters 96 bytes,
        // so 3 programs make 156 + 288 = 444.
        const std::uint64_t programSize = programHeaderSize + 4 * static_cast<std::uint64_t>(std::max(numParams, 0));
        check(numParams >= 0 && numPrograms >= 0
                  && bankHeaderSize + static_cast<std::uint64_t>(numPrograms) * programSize <= maxImageSize,
              "createFXB: the bank fits 32 bits");
        total = bankHeaderSize + static_cast<std::size_t>(numPrograms) * static_cast<std::size_t>(programSize);
        data.reset(new std::uint8_t[total]);
        position = writeHeader(data.get(), bankKind, total);
        position = writeBigInt32(position, numPrograms);
        std::memset(position, 0, 128);
        position += 128;
        // forEachProgram selects each program, writes it after the last, and selects the first
        // program again at the end.
        if (numPrograms > 0)
            forEachProgram(numPrograms, [&] { position = writeFXPProgram(position); });
    }
    check(position == data.get() + total, "createFXB: written size == allocated size");
    size = total;
    return data.release();
}

const std::uint8_t* VSTPlugIn::readProgramName(const std::uint8_t* position, const std::uint8_t* end)
{
    // The whole field must be there: a name is never read past the end of the data.
    if (position > end || static_cast<std::size_t>(end - position) < nameFieldSize)
        throw EOFException("End of file error");
    char name[maxNameLength + 1];
    // At most 24 characters of the 28-byte field are read; the result becomes the current
    // program's name.
    copyName(name, reinterpret_cast<const char*>(position));
    setCurrentProgramName(name);
    return position + nameFieldSize;
}

const std::uint8_t* VSTPlugIn::readFXPProgram(const std::uint8_t* position, const std::uint8_t* end, bool& ok)
{
    ImageHeader header;
    position = readHeader(position, end, header);
    // Only version 1 is taken here, though loadFXPOrFXB also takes version 2 in its first check.
    if (header.magic != chunkMagic || header.version != 1 || header.effectID != aeffect->uniqueID)
        throw FormatException(invalidFormatText);

    std::int32_t fileCount = 0;
    position = readBigInt32(position, end, fileCount);
    const std::int32_t numParams = getParameterCount();
    // A mismatched count is noted, not fatal: the result turns false and loading goes on.
    if (fileCount != numParams)
    {
        tandemLog("Unexpected parameter count in FXP, expected %d, got %d", numParams, fileCount);
        ok = false;
    }
    position = readProgramName(position, end);

    // Every parameter change between these two calls belongs to one program change; the end call
    // goes out also when reading throws.
    dispatch(effBeginSetProgram);
    try
    {
        for (std::int32_t i = 0; i < numParams; ++i)
        {
            float value = 0.0f;
            // Parameters past the file's count are set to 0.
            if (i < fileCount)
                position = readBigFloat32(position, end, value);
            // NaN fails both comparisons and is as invalid as a value out of range.
            if (!(value >= 0.0f && value <= 1.0f))
            {
                tandemLog("Invalid parameter in FXP: %d=%f", i, static_cast<double>(value));
                ok = false;
                // Out of range is pulled to the nearer end: 1.5 becomes 1, -0.2 becomes 0, and NaN
                // becomes 0.
                value = value > 1.0f ? 1.0f : 0.0f;
            }
            setParameter(i, value);
        }
    }
    catch (...)
    {
        dispatch(effEndSetProgram);
        throw;
    }
    dispatch(effEndSetProgram);
    return position;
}

bool VSTPlugIn::loadChunk(const std::uint8_t* position, const std::uint8_t* end, std::int32_t index,
                          const char* endText)
{
    std::int32_t chunkSize = 0;
    position = readBigInt32(position, end, chunkSize);
    // The size is unsigned on the wire: a "negative" size is a very large one.
    const auto size = static_cast<std::uint32_t>(chunkSize);
    // A size word of -1 reads as 4294967295, far past any data, and throws instead of passing a
    // bad length.
    if (static_cast<std::uint64_t>(size) > static_cast<std::uint64_t>(end - position))
        throw EOFException(endText);
    // The chunk is handed to the effect in place, as a pointer into the caller's bytes.
    return dispatch(effSetChunk, index, static_cast<std::intptr_t>(size), const_cast<std::uint8_t*>(position)) != 0;
}

bool VSTPlugIn::loadFXPOrFXB(std::size_t size, const void* bytes)
{
    check(bytes != nullptr, "loadFXPOrFXB: data != 0");
    check(openFlag, "loadFXPOrFXB: openFlag");
    tandemLog("VST loadFXPOrFXB (size=%ld)", static_cast<long>(size));
    const auto* begin = static_cast<const std::uint8_t*>(bytes);
    const std::uint8_t* end = begin + size;

    ImageHeader header;
    // The first read throws EOFException for data under 24 bytes.
    readHeader(begin, end, header);
    const std::int32_t kind = header.kind;
    // The byte size is unsigned on the wire; in 64 bits no size can wrap past the check.
    if (header.magic != chunkMagic || static_cast<std::uint64_t>(static_cast<std::uint32_t>(header.byteSize)) + 8 > size
        || (header.version != 1 && header.version != 2) || header.effectID != aeffect->uniqueID)
        throw FormatException(invalidFormatText);

    if (kind == programKind)
    {
        tandemLog("VST loading FxCk");
        bool ok = true;
        // The program is read again from its start, header included, with readFXPProgram's
        // stricter checks.
        readFXPProgram(begin, end, ok);
        return ok;
    }
    if (kind == programChunkKind || kind == bankChunkKind)
    {
        const bool isProgram = kind == programChunkKind;
        tandemLog(isProgram ? "VST loading FPCh" : "VST loading FBCh");
        if (!hasProgramChunks())
            throw FormatException("FXP / FXB data holds a chunk but the VST has no program chunks");
        if (isProgram)
        {
            // A program chunk image keeps its name after the parameter count word, at offset 28,
            // and its chunk size at offset 56.
            readProgramName(at(begin, size, headerSize + 4), end);
            return loadChunk(at(begin, size, programHeaderSize), end, 1, "Unexpected end of file in FXP / FXB data");
        }
        return loadChunk(at(begin, size, bankHeaderSize), end, 0, "Unexpected end of file in FXB data");
    }
    if (kind == bankKind)
    {
        tandemLog("VST loading FxBk");
        bool ok = true;
        std::int32_t fileCount = 0;
        // The bank's program count sits right after the header, at offset 24.
        readBigInt32(at(begin, size, headerSize), end, fileCount);
        const std::int32_t numPrograms = getProgramCount();
        if (fileCount != numPrograms)
        {
            tandemLog("Unexpected program count in FXB data, expected %d, got %d", numPrograms, fileCount);
            ok = false;
        }
        // Only as many programs as both the file and the effect have are read, from offset 156 on,
        // each a full program image.
        const std::int32_t count = std::min(fileCount, numPrograms);
        if (count <= 0)
            return ok;
        const std::uint8_t* position = at(begin, size, bankHeaderSize);
        forEachProgram(count, [&] { position = readFXPProgram(position, end, ok); });
        return ok;
    }
    // Any other kind is a format error.
    throw FormatException(invalidFormatText);
}
} // namespace d1tandem
