/*
 * Implements the Audio Unit property, parameter and listener surface of a component that hosts a
 * VST effect, and answers the host-side questions that effect asks back. getPropertyInfo is the
 * single table of what exists. It checks the id, scope and element and yields size, minimum size
 * and read/write flags, and both getProperty and setProperty run it first before copying values
 * through memcpy into or out of the caller's buffer. Setters hand off to methods for connections,
 * formats, rates, frame counts, bypass and presets; these refuse changes while the unit is
 * initialised and notify property listeners afterwards. Parameter values move between the AU range
 * in the parameter mapping and the effect's 0 to 1 range. inputLock guards the per-bus connection
 * and callback tables shared with the render thread, and every refusal leaves through refuse as a
 * thrown MacOSException.
 */
#include "tandemAU/TandemComponent.h"

#include "tandemAU/AUPresetFile.h"
#include "tandemAU/CFHolder.h"
#include "tandemAU/MacOSException.h"
#include "tandemAU/PresetConverter.h"
#include "tandemAU/TandemException.h"
#include "tandemAU/TandemFiles.h"
#include "tandemAU/TandemLog.h"
#include "tandemAU/VSTPlugIn.h"

#include "framework/gui/linux/X11ViewWindow.h"
#include "platform/ClassRegistry.h"
#include "platform/HostServices.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace d1tandem
{
namespace property = d1platform::property;
namespace scopes = d1platform::scope;
namespace status = d1platform::status;

namespace
{
// Selectors for the effect's vendorSpecific call. For valueToString the buffer carries a float in
// and comes back as text; for stringToValue it carries text in and comes back holding a float's
// raw bytes.
constexpr std::int32_t valueToString = 0x74563253; // 'tV2S'
constexpr std::int32_t stringToValue = 0x74533256; // 'tS2V'
// Size of the shared buffer each conversion helper uses; both write a terminator or read only
// within it.
constexpr std::size_t conversionBufferSize = 2048;
// Reported size of hostCallbacks and the most that is ever copied in or out; a shorter caller
// buffer gets only a prefix.
constexpr UInt32 hostCallbacksSize = sizeof(HostCallbackInfo);

// Every refusal in this file goes through here as a thrown MacOSException carrying the status, so
// callers unwind instead of checking return values; [[noreturn]] lets a switch case end in a
// refusal without a break.
[[noreturn]] void refuse(OSStatus code)
{
    throw MacOSException(code);
}

// Properties getPropertyInfo can answer; the name is used both for logging and as the key
// noteCallOnRenderThread counts. Null sends getPropertyInfo to the unsupported path and always
// ends in a refusal.
const char* supportedPropertyName(AudioUnitPropertyID id)
{
    switch (id)
    {
    case property::classInfo: return "kAudioUnitProperty_ClassInfo";
    case property::makeConnection: return "kAudioUnitProperty_MakeConnection";
    case property::sampleRate: return "kAudioUnitProperty_SampleRate";
    case property::parameterList: return "kAudioUnitProperty_ParameterList";
    case property::parameterInfo: return "kAudioUnitProperty_ParameterInfo";
    case property::streamFormat: return "kAudioUnitProperty_StreamFormat";
    case property::elementCount: return "kAudioUnitProperty_ElementCount";
    case property::latency: return "kAudioUnitProperty_Latency";
    case property::supportedNumChannels: return "kAudioUnitProperty_SupportedNumChannels";
    case property::maximumFramesPerSlice: return "kAudioUnitProperty_MaximumFramesPerSlice";
    case property::parameterValueStrings: return "kAudioUnitProperty_ParameterValueStrings";
    case property::tailTime: return "kAudioUnitProperty_TailTime";
    case property::bypassEffect: return "kAudioUnitProperty_BypassEffect";
    case property::lastRenderError: return "kAudioUnitProperty_LastRenderError";
    case property::setRenderCallback: return "kAudioUnitProperty_SetRenderCallback";
    case property::factoryPresets: return "kAudioUnitProperty_FactoryPresets";
    case property::hostCallbacks: return "kAudioUnitProperty_HostCallbacks";
    case property::currentPreset: return "kAudioUnitProperty_CurrentPreset";
    case property::elementName: return "kAudioUnitProperty_ElementName";
    case property::cocoaUI: return "kAudioUnitProperty_CocoaUI";
    case property::parameterStringFromValue: return "kAudioUnitProperty_ParameterStringFromValue";
    case property::presentPreset: return "kAudioUnitProperty_PresentPreset";
    case property::parameterValueFromString: return "kAudioUnitProperty_ParameterValueFromString";
    case property::instrumentCount: return "kMusicDeviceProperty_InstrumentCount";
    default: return nullptr;
    }
}

/** Properties this component knows of and does not offer. */
const char* unsupportedPropertyName(AudioUnitPropertyID id)
{
    // Raw ids are used because these names serve only as log text; an id in neither table is
    // logged as unknown.
    switch (id)
    {
    case 5: return "kAudioUnitProperty_FastDispatch";
    case 6: return "kAudioUnitProperty_CPULoad";
    case 9: return "kAudioUnitProperty_SRCAlgorithm";
    case 10: return "kAudioUnitProperty_ReverbRoomType";
    case 15: return "kAudioUnitProperty_SetExternalBuffer";
    case 17: return "kAudioUnitProperty_MIDIControlMapping";
    case 19: return "kAudioUnitProperty_AudioChannelLayout";
    case 25: return "kAudioUnitProperty_ContextName";
    case 26: return "kAudioUnitProperty_RenderQuality";
    case 32: return "kAudioUnitProperty_SupportedChannelLayoutTags";
    case 34: return "kAudioUnitProperty_ParameterIDName";
    case 35: return "kAudioUnitProperty_ParameterClumpName";
    case 37: return "kAudioUnitProperty_OfflineRender";
    case 39: return "kAudioUnitProperty_IconLocation";
    case 40: return "kAudioUnitProperty_PresentationLatency";
    case 41: return "kAudioUnitProperty_AllParameterMIDIMappings";
    case 42: return "kAudioUnitProperty_AddParameterMIDIMapping";
    case 43: return "kAudioUnitProperty_RemoveParameterMIDIMapping";
    case 44: return "kAudioUnitProperty_HotMapParameterMIDIMapping";
    case 45: return "kAudioUnitProperty_DependentParameters";
    case 1001: return "kMusicDeviceProperty_InstrumentName";
    case 1002: return "kMusicDeviceProperty_GroupOutputBus";
    case 1003: return "kMusicDeviceProperty_SoundBankFSSpec";
    case 1004: return "kMusicDeviceProperty_InstrumentNumber";
    case 1005: return "kAudioUnitProperty_UsesInternalReverb";
    case 1006: return "kMusicDeviceProperty_MIDIXMLNames";
    case 1007: return "kMusicDeviceProperty_BankName";
    case 1008: return "kMusicDeviceProperty_SoundBankData";
    case 1010: return "kMusicDeviceProperty_PartGroup";
    case 1011: return "kMusicDeviceProperty_StreamFromDisk";
    case 4000: return "kAudioUnitMigrateProperty_FromPlugin";
    case 4001: return "kAudioUnitMigrateProperty_OldAutomation";
    default: return nullptr;
    }
}

/** The record of a parameter the mapping shows, else null: an unmapped VST parameter
    has an all-zero record whose range would divide by zero. */
const AudioUnitParameterInfo* mappedInfo(const ParameterMapping& mapping, std::uint32_t id)
{
    // A signed index cannot hold ids above INT32_MAX, so the check comes before the cast:
    // 0x80000000 would otherwise wrap to INT32_MIN.
    if (id > static_cast<std::uint32_t>(INT32_MAX))
        return nullptr;
    const AudioUnitParameterInfo* info = mapping.getInfo(static_cast<std::int32_t>(id));
    // A zero flags field is how the all-zero record of an unmapped parameter is recognised.
    return info != nullptr && info->flags != 0 ? info : nullptr;
}

/** A rate the effect can be given: finite and above 0 also as a 32-bit float. */
bool isUsableSampleRate(double rate)
{
    // Both the double and its float form are checked: 1e300 is finite as a double but becomes
    // infinity as a float, and 1e-50 is above zero but becomes 0.0f.
    const auto single = static_cast<float>(rate);
    return rate > 0.0 && std::isfinite(rate) && single > 0.0f && std::isfinite(single);
}

/** Throws FormatException "Data in dictionary is not of expected value" unless the
    dictionary holds the 32-bit integer expected under key. */
void checkIntValueOfKeyInDictionary(CFDictionaryRef dictionary, CFStringRef key, SInt32 expected)
{
    // CFNumberGetValue returns false when the number cannot be represented exactly as an SInt32,
    // and that is treated the same as a wrong value.
    const auto number = static_cast<CFNumberRef>(getValueOfKeyInDictionary(dictionary, key, CFNumberGetTypeID()));
    SInt32 value = 0;
    if (!CFNumberGetValue(number, kCFNumberSInt32Type, &value) || value != expected)
        throw FormatException("Data in dictionary is not of expected value");
}

/** The effect's whole state (all programs and the current one), taken before data is
    loaded into it, so that a load that fails halfway can be taken back. */
class SavedVSTState final
{
public:
    // The program index is read first and then the image. createFXB or createFXP fills size, which
    // restore later passes back as the image length.
    explicit SavedVSTState(VSTPlugIn& plugIn) : vst(plugIn)
    {
        try
        {
            program = vst.getCurrentProgram();
            // Without programs a bank holds nothing: the current values then go as a program.
            image.reset(vst.getProgramCount() > 0 ? vst.createFXB(size) : vst.createFXP(size));
        }
        catch (const std::exception& e)
        {
            // Good data still loads; only bad data can then not be taken back.
            tandemLog("Could not save the VST state before a load: %s", e.what());
            // A null image turns restore into a no-op, so a failed snapshot only costs the ability
            // to roll back.
            image.reset();
        }
    }

    // Runs inside a catch handler just before a rethrow, so it must not throw: errors are only
    // logged and the original exception still reaches the caller.
    void restore() noexcept
    {
        if (image == nullptr)
            return;
        try
        {
            // The program is selected after the image is loaded, so both the contents and which
            // program is current come back. An FXP snapshot of an effect without programs has
            // nothing to select.
            vst.loadFXPOrFXB(size, image.get());
            if (vst.getProgramCount() > 0)
                vst.setCurrentProgram(program);
        }
        catch (const std::exception& e)
        {
            tandemLog("Could not restore the VST state after a failed load: %s", e.what());
        }
    }

private:
    // The effect borrowed for the object's lifetime; loadVSTData keeps the object on its stack, so
    // it never outlives the call.
    VSTPlugIn& vst;
    std::int32_t program = 0;
    std::size_t size = 0;
    // Owns the snapshot bytes, and is null when no snapshot could be taken.
    std::unique_ptr<std::uint8_t[]> image;
};

/** Selects the program (when one is given) and loads FXP or FXB bytes into the
    effect; bad data leaves the effect as it was and throws again for the caller. */
void loadVSTData(VSTPlugIn& vst, CFDataRef data, std::int32_t program = -1)
{
    // The snapshot is taken before anything changes, including the program selection below, so a
    // throw from setCurrentProgram is rolled back as well.
    SavedVSTState saved(vst);
    try
    {
        // The default of -1 keeps the current program, and an effect without programs never has
        // setCurrentProgram called.
        if (program >= 0 && vst.getProgramCount() > 0)
            vst.setCurrentProgram(program);
        const CFIndex length = CFDataGetLength(data);
        const UInt8* bytes = CFDataGetBytePtr(data);
        // Empty CFData may give a null byte pointer; a one-byte dummy supplies a non-null pointer
        // alongside a length of 0, and a negative length is clamped to 0.
        static const UInt8 none = 0;
        // A false return is only logged; only an exception triggers the rollback below.
        if (!vst.loadFXPOrFXB(static_cast<std::size_t>(std::max<CFIndex>(length, 0)), bytes != nullptr ? bytes : &none))
            tandemLog("Warning, FXP / FXB may not have loaded perfectly");
    }
    catch (...)
    {
        // The effect goes back to its snapshot and the same exception travels on, so callers still
        // see why the load failed.
        saved.restore();
        throw;
    }
}

/** The global-scope AU parameter of a VST parameter index. */
AudioUnitParameter parameterOf(AudioComponentInstance instance, std::int32_t index)
{
    // Each VST parameter is exposed as a global-scope AU parameter on element 0 whose ID equals
    // its index, the same mapping the parameter get and set methods assume.
    return {instance, static_cast<AudioUnitParameterID>(index), scopes::global, 0};
}

/** Posts one parameter event to the AU event listeners. */
void notifyParameterEvent(UInt32 type, const AudioUnitParameter& parameter)
{
    AudioUnitEvent event{};
    event.mEventType = type;
    event.mArgument.mParameter = parameter;
    // With a null sending listener and object the event is posted to every AU event listener
    // registered for it.
    AUEventListenerNotify(nullptr, nullptr, &event);
}

std::string utf8Of(CFStringRef text)
{
    // A null string yields an empty result; longer text is bounded by the 1024-byte buffer.
    char buffer[1024] = {};
    if (text != nullptr)
        CFStringGetCString(text, buffer, sizeof(buffer), kCFStringEncodingUTF8);
    return buffer;
}

bool isString(const void* value)
{
    // Guards pointers received from the host before they are used as CFStrings.
    return value != nullptr && CFGetTypeID(value) == CFStringGetTypeID();
}

/** The ParameterStringFromValue answer, in place of the request. */
void getParameterString(TandemComponent& component, void* request)
{
    // The host's record may be unaligned, so it is copied out and back with memcpy. outString is
    // cleared and written back before any check, so every refusal below leaves the caller a null
    // string instead of stale memory.
    AudioUnitParameterStringFromValue copy{};
    std::memcpy(&copy, request, sizeof(copy));
    copy.outString = nullptr;
    std::memcpy(request, &copy, sizeof(copy));
    if (mappedInfo(component.getParameterMapping(), copy.inParamID) == nullptr)
        refuse(status::invalidParameter);
    const auto index = static_cast<std::int32_t>(copy.inParamID);

    // Only the first byte is '?' and the rest are zero, so a display call that writes nothing
    // answers "?".
    char buffer[conversionBufferSize] = {'?'};
    if (copy.inValue != nullptr)
    {
        float auValue = 0.0f;
        // The AU value is scaled to the effect's 0 to 1 range and placed as raw float bytes at the
        // start of the buffer. The extension replaces them with text, and a return of 0 means it
        // declined.
        std::memcpy(&auValue, copy.inValue, sizeof(auValue));
        const float value = component.scaleFromAUParameter(index, auValue);
        std::memcpy(buffer, &value, sizeof(value));
        if (component.getVST().vendorSpecific(valueToString, index, buffer, 0.0f) == 0)
        {
            tandemLog("Warning! Tandem extension 'tV2S' (value to string conversion) returned 0");
            refuse(status::invalidProperty);
        }
    }
    else
    {
        // Without an input value the answer is the effect's display text for its current value.
        component.getVST().getParameterDisplay(index, buffer);
    }
    // The effect's text need not end inside the buffer.
    buffer[conversionBufferSize - 1] = '\0';
    const char* text = buffer;
    // Leading spaces are skipped, so "  -3.5" becomes "-3.5".
    while (*text == ' ')
        ++text;
    // MacRoman matches the encoding getParameterValue sends back to the effect; the created string
    // belongs to the caller under the Create rule.
    copy.outString = CFStringCreateWithCString(nullptr, text, kCFStringEncodingMacRoman);
    std::memcpy(request, &copy, sizeof(copy));
}

/** The ParameterValueFromString answer, in place of the request. */
void getParameterValue(TandemComponent& component, void* request)
{
    AudioUnitParameterValueFromString copy{};
    std::memcpy(&copy, request, sizeof(copy));
    // As in getParameterString, outValue is zeroed and written back first so a refusal leaves 0.
    copy.outValue = 0.0f;
    std::memcpy(request, &copy, sizeof(copy));
    if (mappedInfo(component.getParameterMapping(), copy.inParamID) == nullptr)
        refuse(status::invalidParameter);
    // A pointer that is not a CFString would otherwise be passed to CFStringGetCString.
    if (!isString(copy.inString))
        refuse(status::invalidPropertyValue);
    const auto index = static_cast<std::int32_t>(copy.inParamID);

    char buffer[conversionBufferSize] = {};
    CFStringGetCString(static_cast<CFStringRef>(copy.inString), buffer, sizeof(buffer), kCFStringEncodingMacRoman);
    tandemLog("Trying to convert '%s' for parameter %d", buffer, static_cast<int>(index));
    // Text goes in at the start of the buffer and, on success, the first four bytes come back as a
    // float.
    if (component.getVST().vendorSpecific(stringToValue, index, buffer, 0.0f) == 0)
    {
        tandemLog("Warning! Tandem extension 'tS2V' (string to value conversion) returned 0");
        refuse(status::invalidProperty);
    }
    float value = 0.0f;
    std::memcpy(&value, buffer, sizeof(value));
    // NaN is how the effect reports text it could not parse, and it is refused instead of reaching
    // the scaler.
    if (std::isnan(value))
    {
        tandemLog("Tandem extension 'tS2V' (string to value conversion) gave no number");
        refuse(status::invalidPropertyValue);
    }
    // The effect's answer is clamped to 0 to 1 before scaling: with a range of -60 to 0, an answer
    // of 0.75 gives -60 + 0.75 * 60 = -15.
    copy.outValue = component.scaleToAUParameter(index, std::clamp(value, 0.0f, 1.0f));
    std::memcpy(request, &copy, sizeof(copy));
}
} // namespace

// ---- The property table

TandemComponent::PropertyInfo TandemComponent::getPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                                                               AudioUnitElement element)
{
    // Checks run in a fixed order: known id, logging, per-id size and flags, scope, element range,
    // and then per-element existence. The setters rely on this, because a property that passes
    // here has a valid scope and element for indexing the bus and connection tables.
    const char* name = supportedPropertyName(id);
    // A host may read some properties on its render thread every cycle: there the call is
    // counted for the idle tick's report instead of written to the log.
    if (name == nullptr)
    {
        const char* unsupported = unsupportedPropertyName(id);
        // A true return means the call was on the render thread and has been counted, so the
        // refusal happens without a log line.
        if (noteCallOnRenderThread(unsupported != nullptr ? unsupported : "an unknown property"))
            refuse(status::invalidProperty);
        if (unsupported != nullptr)
            tandemLog("AU GetPropertyInfo: %s (not supported)", unsupported);
        else
            tandemLog("AU GetPropertyInfo: unknown property id: %d", static_cast<int>(id));
        refuse(status::invalidProperty);
    }

    // Properties that may be missing altogether say so instead of the usual line.
    const bool quiet = noteCallOnRenderThread(name);
    if (id == property::supportedNumChannels)
    {
        // SupportedNumChannels exists only when the component has channel infos to give, so a host
        // sees it as absent rather than empty.
        if (channelInfos.empty())
        {
            if (!quiet)
                tandemLog("AU GetPropertyInfo: kAudioUnitProperty_SupportedNumChannels (not supported)");
            refuse(status::invalidProperty);
        }
        if (!quiet)
            tandemLog("AU GetPropertyInfo: %s", name);
    }
    else if (id == property::elementName)
    {
        // ElementName is offered only when bus 0 of the input or output side has a name.
        const bool inputNamed = inputBuses.getBusCount() > 0 && inputBuses.getName(0) != nullptr;
        const bool outputNamed = outputBuses.getBusCount() > 0 && outputBuses.getName(0) != nullptr;
        if (!inputNamed && !outputNamed)
        {
            if (!quiet)
                tandemLog("AU GetPropertyInfo: kAudioUnitProperty_ElementName (unsupported)");
            refuse(status::invalidProperty);
        }
        if (!quiet)
            tandemLog("AU GetPropertyInfo: %s (scope: %d, element: %d)", name, static_cast<int>(scope),
                      static_cast<int>(element));
    }
    else if (id != property::classInfo && id != property::parameterStringFromValue && !quiet)
    {
        tandemLog("AU GetPropertyInfo: %s (scope: %d, element: %d)", name, static_cast<int>(scope),
                  static_cast<int>(element));
    }

    // Decides how the element number is validated after the switch.
    enum class Elements
    {
        none, // "any" scope: the element is not looked at
        bus,
        parameter
    };
    // One bit per scope; the scope number is range-checked before it is used as a shift.
    constexpr unsigned global = 1u << scopes::global, input = 1u << scopes::input, output = 1u << scopes::output;
    // Defaults that most cases keep: global scope only, element checked as a bus, readable.
    unsigned scopesAllowed = global;
    Elements elements = Elements::bus;
    PropertyInfo info;
    info.readable = true;
    UInt32 size = 0;
    switch (id)
    {
    case property::classInfo:
        info.writable = true;
        size = sizeof(CFPropertyListRef);
        break;
    case property::makeConnection:
        // Write-only and input-scope only, like SetRenderCallback; the two are mutually exclusive
        // per bus (see makeConnection and setRenderCallback).
        scopesAllowed = input;
        info.readable = false;
        info.writable = true;
        size = sizeof(AudioUnitConnection);
        break;
    case property::sampleRate:
    case property::streamFormat:
        scopesAllowed = global | input | output;
        info.writable = true;
        size = id == property::sampleRate ? sizeof(Float64) : sizeof(AudioStreamBasicDescription);
        break;
    case property::parameterList:
        scopesAllowed = global | input | output;
        elements = Elements::none;
        // Four bytes per mapped parameter ID in global scope, and nothing in other scopes: 12
        // mapped parameters give 48 bytes.
        size = scope == scopes::global ? 4 * static_cast<UInt32>(parameterMapping->getMappedCount()) : 0;
        break;
    case property::parameterInfo:
        elements = Elements::parameter;
        size = sizeof(AudioUnitParameterInfo);
        break;
    case property::elementCount:
        scopesAllowed = global | input | output;
        elements = Elements::none;
        size = sizeof(UInt32);
        break;
    case property::latency:
        size = sizeof(Float64);
        break;
    case property::supportedNumChannels:
        // Four bytes per channel info (two 16-bit counts), matching the copy in getProperty: 3
        // entries give 12 bytes.
        size = 4 * static_cast<UInt32>(channelInfos.size());
        break;
    case property::maximumFramesPerSlice:
        info.writable = true;
        size = sizeof(UInt32);
        break;
    case property::parameterValueStrings:
        elements = Elements::parameter;
        size = sizeof(CFArrayRef);
        break;
    case property::tailTime:
        // TailTime, BypassEffect, FactoryPresets, CocoaUI and the two conversion properties exist
        // only when the effect supports them, so a host treats them as absent instead of failing
        // on a read.
        if (!vstSupportsTail)
            refuse(status::invalidProperty);
        size = sizeof(Float64);
        break;
    case property::bypassEffect:
        if (!vstSupportsBypass)
            refuse(status::invalidProperty);
        info.writable = true;
        size = sizeof(UInt32);
        break;
    case property::lastRenderError:
    case property::instrumentCount:
        size = sizeof(UInt32);
        break;
    case property::setRenderCallback:
        scopesAllowed = input;
        info.readable = false;
        info.writable = true;
        size = sizeof(AURenderCallbackStruct);
        break;
    case property::factoryPresets:
        if (factoryPresets.getCount() == 0)
            refuse(status::invalidProperty);
        size = sizeof(CFArrayRef);
        break;
    case property::hostCallbacks:
        info.writable = true;
        size = hostCallbacksSize;
        // A minimum of 0 lets any length through; reads and writes copy at most min(given, full
        // size).
        info.minimumSize = 0;
        break;
    case property::currentPreset:
    case property::presentPreset:
        info.writable = true;
        size = sizeof(AUPreset);
        // A four-byte buffer holding only the preset number is accepted; getProperty and
        // selectPreset handle that short form.
        info.minimumSize = sizeof(SInt32);
        break;
    case property::elementName:
        scopesAllowed = input | output;
        size = sizeof(CFStringRef);
        break;
    case property::cocoaUI:
        if (!vst->hasEditor())
        {
            tandemLog("VST has no editor");
            refuse(status::invalidProperty);
        }
        size = sizeof(AudioUnitCocoaViewInfo);
        break;
    case property::parameterStringFromValue:
    case property::parameterValueFromString:
        if (!vstGotTandemExtensions)
            refuse(status::invalidProperty);
        elements = Elements::parameter;
        size = sizeof(AudioUnitParameterStringFromValue);
        break;
    default:
        refuse(status::invalidProperty);
    }
    info.size = size;
    // For every other property the minimum equals the full size.
    if (id != property::hostCallbacks && id != property::currentPreset && id != property::presentPreset)
        info.minimumSize = size;

    // Scopes beyond output are rejected before the shift, so a large scope value never shifts past
    // the width of unsigned.
    if (scope > scopes::output || (scopesAllowed & (1u << scope)) == 0)
        refuse(status::invalidScope);
    switch (elements)
    {
    case Elements::none:
        break;
    case Elements::bus:
    {
        // The global scope has its one element even when the effect has no output.
        const std::int32_t count = scope == scopes::input    ? inputBuses.getBusCount()
                                   : scope == scopes::output ? outputBuses.getBusCount()
                                                             : std::max<std::int32_t>(outputBuses.getBusCount(), 1);
        // With 2 output buses, output element 2 is refused. In global scope the count is at least
        // 1, so element 0 is always valid there.
        if (element >= static_cast<UInt32>(count))
            refuse(status::invalidElement);
        break;
    }
    case Elements::parameter:
        // A negative parameter count from the effect counts as 0, which refuses every element.
        if (element >= static_cast<UInt32>(std::max<std::int32_t>(vst->getParameterCount(), 0)))
            refuse(status::invalidElement);
        break;
    }

    // An input bus fed by a connection takes its format from the source (see makeConnection), so
    // it is reported as not writable while connected.
    if ((id == property::sampleRate || id == property::streamFormat) && scope == scopes::input)
    {
        // The element was already checked against the input bus count above, so the index is in
        // range. The lock keeps the read consistent with makeConnection and setRenderCallback.
        inputLock.lock();
        const bool connected = inputConnections[element].sourceAudioUnit != nullptr;
        inputLock.unlock();
        if (connected)
            info.writable = false;
    }
    // Elements inside the effect's parameter count can still be hidden by the mapping, and those
    // are refused here.
    if (id == property::parameterInfo && mappedInfo(*parameterMapping, element) == nullptr)
        refuse(status::invalidParameter);
    if (id == property::parameterValueStrings
        && parameterMapping->getValueStrings(static_cast<std::int32_t>(element)) == nullptr)
        refuse(status::invalidParameter);
    // Each bus element must have its own name, not just bus 0 as checked above.
    if (id == property::elementName)
    {
        const BusLayout& buses = scope == scopes::input ? inputBuses : outputBuses;
        if (buses.getName(static_cast<std::int32_t>(element)) == nullptr)
            refuse(status::invalidElement);
    }
    return info;
}

// Outputs are zeroed first, so a refusal leaves 0 size and not writable.
void TandemComponent::getPropertyInfoChecked(AudioUnitPropertyID id, AudioUnitScope scope,
                                             AudioUnitElement element, UInt32* outSize, Boolean* outWritable)
{
    if (outSize != nullptr)
        *outSize = 0;
    if (outWritable != nullptr)
        *outWritable = 0;
    const PropertyInfo info = getPropertyInfo(id, scope, element);
    if (outSize != nullptr)
        *outSize = info.size;
    if (outWritable != nullptr)
        *outWritable = info.writable ? 1 : 0;
}

void TandemComponent::getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                  void* data, UInt32& ioSize)
{
    // All scope, element and existence checks happen in getPropertyInfo, so the cases below index
    // tables without checking again.
    const PropertyInfo info = getPropertyInfo(id, scope, element);
    if (!info.readable)
    {
        if (!onRenderThread())
            tandemLog("Cannot read property: %d", static_cast<int>(id));
        refuse(status::invalidProperty);
    }
    const UInt32 given = ioSize;
    // The minimum size is reported even for a size-only query with null data. HostCallbacks and
    // the preset properties later overwrite it with the size actually written.
    ioSize = info.minimumSize;
    if (data == nullptr)
        return;
    if (given < info.minimumSize)
    {
        if (!onRenderThread())
            tandemLog("Trying to get a property with min size: %d with a buffer of size: %d",
                      static_cast<int>(info.minimumSize), static_cast<int>(given));
        refuse(status::invalidPropertyValue);
    }

    // The caller's buffer may have any alignment: everything goes in through memcpy.
    const auto put = [data](const auto& value) { std::memcpy(data, &value, sizeof(value)); };
    const auto bus = static_cast<std::int32_t>(element);
    switch (id)
    {
    case property::classInfo:
    {
        // The dictionary holds the whole bank or just the current program, depending on
        // options.presetIsFXB.
        PresetConverter converter(*vst, *componentDescription, options.presetIsFXB);
        const std::string name = utf8Of(currentPresetName);
        CFMutableDictionaryRef preset = options.presetIsFXB ? converter.createAUPresetOfCurrentBank(name)
                                                            : converter.createAUPresetOfCurrentProgram(name);
        if (preset == nullptr)
            refuse(status::memoryFull);
        CFHolder held(preset);
        // ProgramNumber is stored so that loadClassInfo can select the same program before it
        // loads vstdata.
        addIntToDictionary(preset, CFSTR("ProgramNumber"), vst->getCurrentProgram());
        // The caller takes the reference.
        const CFPropertyListRef value = held.release();
        put(value);
        break;
    }
    case property::sampleRate:
        put(streamFormat.mSampleRate);
        break;
    case property::parameterList:
        // The scope test in the loop condition means non-global scopes write nothing, matching
        // their size of 0.
        for (std::int32_t i = 0; i < parameterMapping->getMappedCount() && scope == scopes::global; ++i)
        {
            const auto parameter = static_cast<AudioUnitParameterID>(parameterMapping->getMappedParameter(i));
            std::memcpy(static_cast<char*>(data) + 4 * static_cast<std::size_t>(i), &parameter, 4);
        }
        break;
    case property::parameterInfo:
        // getPropertyInfo already refused unmapped parameters, so the record here is non-null.
        put(*parameterMapping->getInfo(bus));
        break;
    case property::streamFormat:
    {
        AudioStreamBasicDescription format = streamFormat;
        const BusLayout& buses = scope == scopes::input ? inputBuses : outputBuses;
        // The channel count is each bus's active count. In global scope the output buses are used,
        // and an index past their count (element 0 with no outputs) falls back to the stored
        // format's channels.
        format.mChannelsPerFrame = bus < buses.getBusCount() ? static_cast<UInt32>(buses.getActiveChannels(bus))
                                                             : streamFormat.mChannelsPerFrame;
        put(format);
        break;
    }
    case property::elementCount:
    {
        // Global scope reports 0 elements.
        const UInt32 count = scope == scopes::input    ? static_cast<UInt32>(inputBuses.getBusCount())
                             : scope == scopes::output ? static_cast<UInt32>(outputBuses.getBusCount())
                                                       : 0u;
        put(count);
        break;
    }
    case property::latency:
        // The latency is recomputed before it is read, so the value is current even without a
        // prior change notification.
        updateInitialDelayTime();
        put(latencySeconds);
        break;
    case property::supportedNumChannels:
        std::memcpy(data, channelInfos.data(), channelInfos.size() * sizeof(AUChannelInfo));
        break;
    case property::maximumFramesPerSlice:
        put(maxFramesPerSlice);
        break;
    case property::parameterValueStrings:
    {
        const CFArrayRef names = parameterMapping->getValueStrings(bus);
        // The caller gets its own reference; getPropertyInfo already refused a null array for this
        // element.
        CFRetain(names);
        put(names);
        break;
    }
    case property::tailTime:
        updateTailTime();
        put(tailSeconds);
        break;
    case property::bypassEffect:
        put(static_cast<UInt32>(bypassed ? 1 : 0));
        break;
    case property::lastRenderError:
    case property::instrumentCount:
        put(static_cast<UInt32>(0));
        break;
    case property::factoryPresets:
    {
        const CFArrayRef presets = factoryPresets.getArray();
        CFRetain(presets);
        put(presets);
        break;
    }
    case property::hostCallbacks:
        // Copies at most what the caller supplied, and ioSize reports how many bytes were actually
        // written.
        ioSize = std::min(given, hostCallbacksSize);
        std::memcpy(data, &hostCallbacks, ioSize);
        break;
    case property::currentPreset:
    case property::presentPreset:
        updateCurrentAUPreset();
        // A buffer too small for the whole record gets the number alone.
        if (given >= sizeof(AUPreset))
        {
            AUPreset preset{};
            preset.presetNumber = currentPresetNumber;
            preset.presetName = currentPresetName;
            // Only PresentPreset hands the name out retained; CurrentPreset passes the component's
            // own reference without a retain.
            if (id == property::presentPreset && currentPresetName != nullptr)
                CFRetain(currentPresetName);
            put(preset);
            ioSize = sizeof(AUPreset);
        }
        else
        {
            put(currentPresetNumber);
            ioSize = sizeof(SInt32);
        }
        break;
    case property::elementName:
    {
        const CFStringRef busName = (scope == scopes::input ? inputBuses : outputBuses).getName(bus);
        // The name is non-null because getPropertyInfo refused unnamed elements, and the caller
        // gets a retained reference.
        CFRetain(busName);
        put(busName);
        break;
    }
    case property::cocoaUI:
    {
        AudioUnitCocoaViewInfo view{};
        getCocoaViewInfo(view);
        put(view);
        break;
    }
    case property::parameterStringFromValue:
        // The buffer holds the request, and the helper writes its answer into the same memory.
        getParameterString(*this, data);
        break;
    case property::parameterValueFromString:
        getParameterValue(*this, data);
        break;
    default:
        refuse(status::invalidProperty);
    }
}

void TandemComponent::setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                  const void* data, UInt32 size)
{
    // Validation is shared with getProperty, so only writable properties with a valid scope and
    // element reach the switch.
    const PropertyInfo info = getPropertyInfo(id, scope, element);
    if (!info.writable)
    {
        tandemLog("Cannot write property: %d", static_cast<int>(id));
        refuse(status::invalidProperty);
    }
    if (size < info.minimumSize)
    {
        tandemLog("Trying to set a property with min size: %d with a value of size: %d",
                  static_cast<int>(info.minimumSize), static_cast<int>(size));
        refuse(status::invalidPropertyValue);
    }
    // Null data passes only with size 0, and only HostCallbacks has a minimum low enough for that.
    if (data == nullptr && size > 0)
        refuse(status::parameterError);

    // Copies exactly sizeof(value) bytes, which the minimum-size check above guarantees for every
    // case that uses it.
    const auto get = [data](auto& value) { std::memcpy(&value, data, sizeof(value)); };
    switch (id)
    {
    case property::classInfo:
    {
        CFPropertyListRef preset = nullptr;
        get(preset);
        // The dictionary stays owned by the caller; loadClassInfo only reads from it.
        loadClassInfo(preset);
        break;
    }
    case property::makeConnection:
    {
        AudioUnitConnection connection{};
        get(connection);
        makeConnection(element, connection);
        break;
    }
    case property::sampleRate:
    {
        Float64 rate = 0.0;
        get(rate);
        // Checked here to log the rejected rate; setSampleRate checks it again for its other
        // callers.
        if (!isUsableSampleRate(rate))
        {
            tandemLog("Refusing sample rate %f", rate);
            refuse(status::invalidPropertyValue);
        }
        setSampleRate(rate);
        break;
    }
    case property::streamFormat:
    {
        AudioStreamBasicDescription format{};
        get(format);
        setStreamFormat(scope, element, format);
        break;
    }
    case property::maximumFramesPerSlice:
    {
        UInt32 frames = 0;
        get(frames);
        setMaxFramesPerSlice(frames);
        break;
    }
    case property::bypassEffect:
    {
        UInt32 value = 0;
        get(value);
        setBypass(value != 0);
        break;
    }
    case property::setRenderCallback:
    {
        AURenderCallbackStruct callback{};
        get(callback);
        setRenderCallback(element, callback);
        break;
    }
    case property::hostCallbacks:
    {
        HostCallbackInfo given{};
        // A shorter record is zero-filled to full size. Listeners are notified only when the bytes
        // actually differ.
        std::memcpy(&given, data, std::min(size, hostCallbacksSize));
        if (std::memcmp(&given, &hostCallbacks, sizeof(given)) != 0)
        {
            hostCallbacks = given;
            notifyPropertyListeners(id, scope, element);
        }
        break;
    }
    case property::currentPreset:
    case property::presentPreset:
        // The raw data and size are passed on, because the record may be just the four-byte
        // number.
        selectPreset(data, size);
        break;
    default:
        refuse(status::invalidProperty);
    }
}

// ---- Presets

void TandemComponent::loadClassInfo(CFPropertyListRef preset)
{
    // Program 0 is used when the preset names no valid program.
    std::int32_t program = 0;
    CFDataRef vstData = nullptr;
    CFStringRef name = nullptr;
    // Everything is checked before anything changes.
    try
    {
        if (preset == nullptr || CFGetTypeID(preset) != CFDictionaryGetTypeID())
            throw FormatException("Invalid AUPreset format");
        const auto dictionary = static_cast<CFDictionaryRef>(preset);
        checkIntValueOfKeyInDictionary(dictionary, CFSTR("version"), 1);
        checkIntValueOfKeyInDictionary(dictionary, CFSTR("type"),
                                       static_cast<SInt32>(componentDescription->componentType));
        checkIntValueOfKeyInDictionary(dictionary, CFSTR("subtype"),
                                       static_cast<SInt32>(componentDescription->componentSubType));
        checkIntValueOfKeyInDictionary(dictionary, CFSTR("manufacturer"),
                                       static_cast<SInt32>(componentDescription->componentManufacturer));
        // ProgramNumber is optional, and an out-of-range number falls back to 0: requesting 10
        // from an effect with 8 programs selects program 0.
        if (const void* number = CFDictionaryGetValue(dictionary, CFSTR("ProgramNumber")))
        {
            if (CFGetTypeID(number) != CFNumberGetTypeID())
                throw FormatException("Value in dictionary is not of expected type");
            SInt32 requested = 0;
            CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberSInt32Type, &requested);
            tandemLog("Requested program number: %d", static_cast<int>(requested));
            if (requested >= 0 && requested < vst->getProgramCount())
                program = requested;
        }
        // name and vstdata are required; a missing or mistyped key throws and is caught below.
        name = static_cast<CFStringRef>(getValueOfKeyInDictionary(dictionary, CFSTR("name"), CFStringGetTypeID()));
        vstData = static_cast<CFDataRef>(getValueOfKeyInDictionary(dictionary, CFSTR("vstdata"), CFDataGetTypeID()));

        // The only step that changes the effect; on failure loadVSTData rolls it back and rethrows
        // into the handlers below.
        loadVSTData(*vst, vstData, program);
    }
    catch (const FormatException& e)
    {
        tandemLog("Failed reading AUPreset, caught format exception: %s", e.what());
        refuse(status::invalidPropertyValue);
    }
    catch (const EOFException& e)
    {
        tandemLog("Failed reading AUPreset, caught end of file exception: %s", e.what());
        refuse(status::invalidPropertyValue);
    }
    catch (const TandemException& e)
    {
        // A missing key: the preset cannot be this unit's.
        tandemLog("Failed reading AUPreset, caught exception: %s", e.what());
        refuse(status::invalidPropertyValue);
    }

    // Runs only after a successful load, since every handler above leaves through refuse.
    if (options.updateNameOnLoad)
        updateCurrentVSTProgramName(name);
    updateCurrentAUPreset();
    // -1 marks the loaded state as not a factory preset, the same number selectPreset uses for a
    // named user preset.
    currentPresetNumber = -1;
    notifyPresetListeners();
}

void TandemComponent::selectPreset(const void* data, UInt32 size)
{
    SInt32 number = 0;
    // The first four bytes are the preset number in both the short and the full form.
    std::memcpy(&number, data, sizeof(number));
    CFStringRef name = nullptr;
    // The name is read only when the caller passed a whole AUPreset; the four-byte form carries
    // none.
    if (size >= sizeof(AUPreset))
        std::memcpy(&name, static_cast<const char*>(data) + offsetof(AUPreset, presetName), sizeof(name));

    // A negative number means renaming the current program instead of choosing a factory preset.
    if (number < 0)
    {
        if (name != nullptr)
        {
            if (!isString(name))
                refuse(status::invalidPropertyValue);
            updateCurrentVSTProgramName(name);
        }
        // Listeners are told only when the preset refresh changed something or the number was not
        // already -1.
        if (!updateCurrentAUPreset() && currentPresetNumber == -1)
            return;
        currentPresetNumber = -1;
        notifyPresetListeners();
        return;
    }

    const CFArrayRef presets = factoryPresets.getArray();
    // The number must be valid both for the preset array and for the stored data, so the smaller
    // of the two counts bounds it.
    if (presets == nullptr || number >= CFArrayGetCount(presets) || number >= factoryPresets.getCount())
        refuse(status::invalidPropertyValue);
    try
    {
        // No program argument is passed, so the current program stays selected while the preset
        // data loads.
        loadVSTData(*vst, factoryPresets.getData(number));
    }
    catch (const TandemException& e)
    {
        tandemLog("Failed loading factory preset %d, caught exception: %s", static_cast<int>(number), e.what());
        refuse(status::invalidPropertyValue);
    }
    const AUPreset& preset = factoryPresets.getPreset(number);
    const auto presetName = static_cast<CFStringRef>(preset.presetName);
    // The new name is retained before the old one is released, so selecting the preset that is
    // already current cannot free the string in between.
    if (presetName != nullptr)
        CFRetain(presetName);
    if (currentPresetName != nullptr)
        CFRelease(currentPresetName);
    currentPresetName = presetName;
    currentPresetNumber = preset.presetNumber;
    notifyPresetListeners();
}

void TandemComponent::updateCurrentVSTProgramName(CFStringRef name)
{
    // At most 24 characters: the conversion keeps the whole characters that fit.
    char text[25] = {};
    CFStringGetCString(name, text, sizeof(text), kCFStringEncodingMacRoman);
    vst->setCurrentProgramName(text);
    tandemLog("Updated current VST program name to %s", text);
}

// ---- Connections, formats, rates and frame counts

void TandemComponent::makeConnection(AudioUnitElement bus, const AudioUnitConnection& connection)
{
    // The connection record must name the same input bus as the element it is set on.
    if (connection.destInputNumber != bus)
        refuse(status::invalidPropertyValue);
    if (connection.sourceAudioUnit != nullptr)
    {
        // A unit that pulls from itself, directly or through others, would recurse until
        // the stack runs out at its first render.
        if (isFedBy(connection.sourceAudioUnit))
        {
            tandemLog("Refusing a connection from %p: it would feed this unit its own output",
                      static_cast<void*>(connection.sourceAudioUnit));
            refuse(status::invalidPropertyValue);
        }
        AudioStreamBasicDescription format{};
        UInt32 size = sizeof(format);
        // The source's output format is adopted on this input bus. A failure from the source is
        // passed through unchanged, before any state here changes.
        const OSStatus answer = AudioUnitGetProperty(connection.sourceAudioUnit, property::streamFormat, scopes::output,
                                                     connection.sourceOutputNumber, &format, &size);
        if (answer != status::noError)
            refuse(answer);
        // This may refuse, for example while initialised or for an unsupported format, and then
        // the stored connection stays as it was.
        setStreamFormat(scopes::input, bus, format);
    }
    // The connection and the callback it replaces change as one for the render thread.
    inputLock.lock();
    // bus was range-checked by getPropertyInfo before this method was reached.
    AudioUnitConnection& stored = inputConnections[bus];
    const bool changed = stored.sourceAudioUnit != connection.sourceAudioUnit
                         || stored.sourceOutputNumber != connection.sourceOutputNumber;
    if (changed)
        stored = connection;
    const bool hadCallback = inputCallbacks[bus].inputProc != nullptr;
    // A bus is fed either by a connection or by a render callback, so making a connection clears
    // any callback.
    inputCallbacks[bus] = AURenderCallbackStruct{};
    inputLock.unlock();
    // Listeners are notified after the lock is released, so a listener that reads these properties
    // cannot block on inputLock.
    if (changed)
        notifyPropertyListeners(property::makeConnection, scopes::input, bus);
    if (hadCallback)
        notifyPropertyListeners(property::setRenderCallback, scopes::input, bus);
}

void TandemComponent::setRenderCallback(AudioUnitElement bus, const AURenderCallbackStruct& callback)
{
    // The callback and its user pointer change as one for the render thread.
    inputLock.lock();
    AURenderCallbackStruct& stored = inputCallbacks[bus];
    const bool changed = stored.inputProc != callback.inputProc || stored.inputProcRefCon != callback.inputProcRefCon;
    if (changed)
        stored = callback;
    const bool hadConnection = inputConnections[bus].sourceAudioUnit != nullptr;
    // Setting a callback clears any connection, the mirror image of makeConnection.
    inputConnections[bus] = AudioUnitConnection{};
    inputLock.unlock();
    if (hadConnection)
        notifyPropertyListeners(property::makeConnection, scopes::input, bus);
    if (changed)
        notifyPropertyListeners(property::setRenderCallback, scopes::input, bus);
}

void TandemComponent::appendSourceUnits(std::vector<AudioUnit>& units)
{
    inputLock.lock();
    // Only buses with a source are listed, read under the lock so the table is consistent.
    for (std::int32_t b = 0; b < inputBuses.getBusCount(); ++b)
        if (AudioUnit source = inputConnections[static_cast<size_t>(b)].sourceAudioUnit; source != nullptr)
            units.push_back(source);
    inputLock.unlock();
}

void TandemComponent::setStreamFormat(AudioUnitScope scope, AudioUnitElement bus,
                                      const AudioStreamBasicDescription& format)
{
    const bool isInput = scope == scopes::input;
    tandemLog("Trying to set %s format on bus %d to %u channels", isInput ? "input" : "output", static_cast<int>(bus),
              static_cast<unsigned>(format.mChannelsPerFrame));
    namespace fmt = d1platform::format;
    const UInt32 requiredFlags = fmt::flagIsFloat | fmt::flagIsNonInterleaved;
    // Only 32-bit float, non-interleaved linear PCM with one sample per buffer frame and at least
    // one channel is accepted.
    if (format.mFormatID != fmt::linearPCM || format.mFramesPerPacket != 1 || format.mBytesPerPacket != 4
        || format.mBytesPerFrame != 4 || (format.mFormatFlags & requiredFlags) != requiredFlags
        || format.mBitsPerChannel != 32 || format.mChannelsPerFrame == 0)
        refuse(status::formatNotSupported);
    if (!isUsableSampleRate(format.mSampleRate))
    {
        tandemLog("Refusing sample rate %f", format.mSampleRate);
        refuse(status::formatNotSupported);
    }
    BusLayout& buses = isInput ? inputBuses : outputBuses;
    if (bus >= static_cast<UInt32>(buses.getBusCount()))
        refuse(status::invalidElement);

    const auto index = static_cast<std::int32_t>(bus);
    // pins is the bus's maximum. A request must match it exactly, or be mono on a stereo bus when
    // canDoMonoIO is set, or be stereo on a mono bus for host kinds 2 and 3. For example, pins 2
    // with a request of 1 and canDoMonoIO gives 1 channel.
    const std::int32_t pins = buses.getMaxChannels(index);
    const UInt32 requested = format.mChannelsPerFrame;
    std::int32_t channels = pins;
    if (requested == static_cast<UInt32>(pins))
        channels = pins;
    else if (pins == 2 && requested == 1 && options.canDoMonoIO)
        channels = 1;
    else if (pins == 1 && requested == 2 && (hostKind == 2 || hostKind == 3))
    {
        tandemLog("%s is incorrectly trying to set the format on a mono bus to stereo (accepting this for now).",
                  hostKind == 3 ? "Logic 8" : "GarageBand");
        channels = 2;
    }
    else
    {
        tandemLog("Expecting 1 to %d channels", static_cast<int>(pins));
        refuse(status::formatNotSupported);
    }
    // A request that changes nothing succeeds even while initialised.
    if (channels == buses.getActiveChannels(index) && format.mSampleRate == streamFormat.mSampleRate)
        return; // the format there already
    // The render thread reads the bus layout and the rate while the unit is initialised.
    if (isInitialized())
    {
        tandemLog("Cannot change the %s format of bus %d while initialized", isInput ? "input" : "output",
                  static_cast<int>(bus));
        refuse(status::propertyNotWritable);
    }
    // Channels are set before the rate, but both happen only after the initialised check, so
    // setSampleRate's own check cannot then refuse.
    buses.setActiveChannels(index, channels);
    setSampleRate(format.mSampleRate);
}

void TandemComponent::setSampleRate(double rate)
{
    if (!isUsableSampleRate(rate))
        refuse(status::invalidPropertyValue);
    // An unchanged rate sends no notifications.
    if (rate == streamFormat.mSampleRate)
        return;
    // The render thread reads the rate, and a running effect must not have it changed.
    if (isInitialized())
    {
        tandemLog("Cannot change the sample rate while initialized");
        refuse(status::propertyNotWritable);
    }
    streamFormat.mSampleRate = rate;
    // The effect takes its rate as a float, which isUsableSampleRate ensured is finite and above
    // 0.
    vst->setSampleRate(static_cast<float>(rate));
    // Every bus in both scopes reports a new format and rate.
    for (std::int32_t bus = 0; bus < inputBuses.getBusCount(); ++bus)
    {
        notifyPropertyListeners(property::streamFormat, scopes::input, static_cast<AudioUnitElement>(bus));
        notifyPropertyListeners(property::sampleRate, scopes::input, static_cast<AudioUnitElement>(bus));
    }
    for (std::int32_t bus = 0; bus < outputBuses.getBusCount(); ++bus)
    {
        notifyPropertyListeners(property::streamFormat, scopes::output, static_cast<AudioUnitElement>(bus));
        notifyPropertyListeners(property::sampleRate, scopes::output, static_cast<AudioUnitElement>(bus));
    }
    // Latency and tail may be given in samples, so they are recomputed for the new rate.
    updateLatencyAndTail();
}

void TandemComponent::setMaxFramesPerSlice(UInt32 frames)
{
    // The effect takes its block size as a signed 32-bit number.
    if (frames == 0 || frames > static_cast<UInt32>(INT32_MAX))
        refuse(status::invalidPropertyValue);
    if (frames == maxFramesPerSlice)
        return;
    // The render thread uses the buffers while the unit is initialised.
    if (isInitialized())
        refuse(status::initialized);
    // The old count is restored if reallocation throws, so the stored size always matches the
    // buffers.
    const std::uint32_t previous = maxFramesPerSlice;
    maxFramesPerSlice = frames;
    try
    {
        reallocateIOBuffers();
    }
    catch (...)
    {
        maxFramesPerSlice = previous;
        throw;
    }
    // Listeners and the effect hear of the new size only after the buffers exist.
    notifyPropertyListeners(property::maximumFramesPerSlice, scopes::global, 0);
    vst->setBlockSize(static_cast<std::int32_t>(frames));
}

void TandemComponent::updateLatencyAndTail()
{
    // Each update reports whether its value changed, and only a change is notified.
    if (updateInitialDelayTime())
        notifyPropertyListeners(property::latency, scopes::global, 0);
    if (updateTailTime())
        notifyPropertyListeners(property::tailTime, scopes::global, 0);
}

void TandemComponent::setBypass(bool bypass)
{
    tandemLog("AU Bypassing %s", bypass ? "on" : "off");
    // The stored flag changes only after the effect accepts the new state.
    if (!vst->setBypass(bypass))
    {
        // The effect still runs as before: so does the stored state, and the host hears why.
        tandemLog("Could not set or reset VST bypass state");
        refuse(status::invalidPropertyValue);
    }
    bypassed = bypass;
}

// ---- Parameters

OSStatus TandemComponent::AudioUnitGetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement,
                                                AudioUnitParameterValue* outValue)
{
    if (scope != scopes::global)
        return status::invalidScope;
    // Unmapped IDs, including ones past INT32_MAX, are refused before the cast below.
    if (mappedInfo(*parameterMapping, id) == nullptr)
        return status::invalidParameter;
    if (outValue == nullptr)
        return status::parameterError;
    const auto index = static_cast<std::int32_t>(id);
    *outValue = scaleToAUParameter(index, vst->getParameter(index));
    return status::noError;
}

OSStatus TandemComponent::AudioUnitSetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement,
                                                AudioUnitParameterValue value, UInt32)
{
    if (scope != scopes::global)
        return status::invalidScope;
    if (mappedInfo(*parameterMapping, id) == nullptr)
        return status::invalidParameter;
    // NaN is answered with a status here, instead of the exception scaleFromAUParameter would
    // throw.
    if (std::isnan(value))
        return status::parameterError;
    const auto index = static_cast<std::int32_t>(id);
    vst->setParameter(index, scaleFromAUParameter(index, value));
    return status::noError;
}

OSStatus TandemComponent::AudioUnitScheduleParameters(const AudioUnitParameterEvent* events, UInt32 count)
{
    // Hosts call this on the render thread every cycle: a line there would be one per block.
    if (!noteCallOnRenderThread("kAudioUnitScheduleParametersSelect"))
        tandemLog("AU kAudioUnitScheduleParametersSelect");
    // A null event array is refused only when events are promised; 0 events with null is fine.
    if (count > 0 && events == nullptr)
        return status::parameterError;
    for (UInt32 i = 0; i < count; ++i)
    {
        const AudioUnitParameterEvent& event = events[i];
        if (event.scope != scopes::global)
            return status::invalidScope;
        if (mappedInfo(*parameterMapping, event.parameter) == nullptr)
            return status::invalidParameter;
        // Ramp events are still validated above, so a bad scope or parameter is reported even for
        // them.
        if (event.eventType != d1platform::parameterEventType::immediate)
            continue; // ramps are not supported: the effect smooths its own changes
        // The offset must lie within the slice. The value is applied at once, since
        // AudioUnitSetParameter leaves its offset argument unused.
        if (event.eventValues.immediate.bufferOffset >= maxFramesPerSlice)
            return status::parameterError;
        if (const OSStatus set = AudioUnitSetParameter(event.parameter, event.scope, event.element,
                                                       event.eventValues.immediate.value,
                                                       event.eventValues.immediate.bufferOffset);
            set != status::noError)
            return set;
    }
    return status::noError;
}

// The AU value is clamped into [min, max] and then normalised: with a range of -60 to 0, -15 gives
// 0.75. Equal bounds give 0/0, and an infinite range gives a non-finite value; both end as 0.
float TandemComponent::scaleFromAUParameter(std::int32_t index, float auValue) const
{
    const AudioUnitParameterInfo* info = mappedInfo(*parameterMapping, static_cast<std::uint32_t>(index));
    if (info == nullptr || index < 0)
        refuse(status::invalidParameter);
    if (std::isnan(auValue))
        refuse(status::parameterError);
    const double minimum = info->minValue, maximum = info->maxValue;
    const double value = std::clamp(static_cast<double>(auValue), minimum, maximum);
    const double scaled = (value - minimum) / (maximum - minimum);
    // An unbounded range has no position inside it.
    return std::isfinite(scaled) ? static_cast<float>(std::clamp(scaled, 0.0, 1.0)) : 0.0f;
}

float TandemComponent::scaleToAUParameter(std::int32_t index, float value) const
{
    const AudioUnitParameterInfo* info = mappedInfo(*parameterMapping, static_cast<std::uint32_t>(index));
    if (info == nullptr || index < 0)
        refuse(status::invalidParameter);
    if (std::isnan(value))
        refuse(status::parameterError);
    const double minimum = info->minValue, maximum = info->maxValue;
    const double v = std::clamp(static_cast<double>(value), 0.0, 1.0);
    double scaled = minimum + v * (maximum - minimum);
    // Indexed and boolean units round to the nearest whole step: with a range of 0 to 4, 0.6 gives
    // 2.4 and then 2.
    if (info->unit == ParameterMapping::unitIndexed || info->unit == ParameterMapping::unitBoolean)
        scaled = std::floor(scaled + 0.5);
    // An infinite bound makes the result non-finite, and it then falls back to the minimum.
    if (!std::isfinite(scaled))
        scaled = minimum;
    return static_cast<float>(std::clamp(scaled, minimum, maximum));
}

// ---- Property listeners

void TandemComponent::addPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* userData)
{
    tandemLog("AU kAudioUnitAddPropertyListenerSelect");
    if (proc == nullptr)
        refuse(status::parameterError);
    // The table has a fixed capacity, and a full table answers memoryFull.
    if (propertyListenerCount >= maxPropertyListeners)
        refuse(status::memoryFull);
    // Duplicates are not merged, so a triple added twice is also called twice.
    propertyListeners[static_cast<std::size_t>(propertyListenerCount++)] = {id, proc, userData};
    tandemLog("AU Added listener %p (refcon: %p) on property: %d", reinterpret_cast<void*>(proc), userData,
              static_cast<int>(id));
}

void TandemComponent::removePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc)
{
    tandemLog("AU kAudioUnitRemovePropertyListenerSelect");
    removeListeners(id, proc, false, nullptr);
}

void TandemComponent::removePropertyListenerWithUserData(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                                         void* userData)
{
    tandemLog("AU kAudioUnitRemovePropertyListenerWithUserDataSelect");
    removeListeners(id, proc, true, userData);
}

void TandemComponent::removeListeners(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                      bool matchUserData, void* userData)
{
    // Removes every matching entry, not just the first, and keeps the survivors in order, which
    // notifyPropertyListeners relies on when a listener removes entries during a call.
    const auto end = std::remove_if(propertyListeners.begin(), propertyListeners.begin() + propertyListenerCount,
                                    [&](const PropertyListener& listener) {
                                        const bool match = listener.id == id && listener.proc == proc
                                                           && (!matchUserData || listener.userData == userData);
                                        if (match)
                                            tandemLog("AU Removed listener on %d", static_cast<int>(id));
                                        return match;
                                    });
    propertyListenerCount = static_cast<std::int32_t>(end - propertyListeners.begin());
}

void TandemComponent::notifyPropertyListeners(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element)
{
    // With no registered listener the change is posted as a property-change event to AU event
    // listeners instead.
    if (propertyListenerCount == 0)
    {
        AudioUnitEvent event{};
        event.mEventType = d1platform::eventType::propertyChange;
        event.mArgument.mProperty = {auComponentInstance, id, scope, element};
        AUEventListenerNotify(nullptr, nullptr, &event);
        return;
    }
    // A listener may remove itself (or others) while it is called: the position only
    // moves on while the record just called is still in it.
    std::int32_t i = 0;
    while (i < propertyListenerCount)
    {
        // Copied because a listener that removes itself can overwrite this slot during the call.
        const PropertyListener called = propertyListeners[static_cast<std::size_t>(i)];
        if (called.id == id)
            called.proc(called.userData, auComponentInstance, id, scope, element);
        if (i >= propertyListenerCount)
            break;
        const PropertyListener& now = propertyListeners[static_cast<std::size_t>(i)];
        // The same listener still in the slot means nothing shifted, so the loop moves on.
        // Otherwise a removal moved the next listener into slot i: with A and B listed, if A
        // removes itself then B moves to slot 0, i stays 0, and B is still called.
        if (now.id == called.id && now.proc == called.proc && now.userData == called.userData)
            ++i;
    }
}

void TandemComponent::notifyPresetListeners()
{
    // Both preset properties are notified, since one change affects both.
    notifyPropertyListeners(property::currentPreset, scopes::global, 0);
    notifyPropertyListeners(property::presentPreset, scopes::global, 0);
}

// ---- What the effect asks of its host

void TandemComponent::getVendor(VSTPlugIn& plugIn, char* text)
{
    // Each host callback from the effect starts with checkCaller on the calling plug-in.
    checkCaller(plugIn);
    // Writes at most 64 bytes including the terminator.
    std::snprintf(text, 64, "%s", "Larkmoor Softworks");
}

void TandemComponent::getProduct(VSTPlugIn& plugIn, char* text)
{
    checkCaller(plugIn);
    std::snprintf(text, 64, "%s", "Tandem");
}

std::int32_t TandemComponent::getVersion(VSTPlugIn& plugIn)
{
    checkCaller(plugIn);
    return 0x10000;
}

bool TandemComponent::canDo(VSTPlugIn& plugIn, const char* text)
{
    checkCaller(plugIn);
    // Exact, case-sensitive matches only; a null question answers false.
    static const char* const abilities[] = {"sendVstEvents",           "sendVstMidiEvent", "sendVstTimeInfo",
                                            "reportConnectionChanges", "sizeWindow",       "supplyIdle"};
    return text != nullptr
           && std::any_of(std::begin(abilities), std::end(abilities),
                          [text](const char* ability) { return std::strcmp(text, ability) == 0; });
}

void TandemComponent::beginEdit(VSTPlugIn& plugIn, std::int32_t index)
{
    checkCaller(plugIn);
    // Indices outside the effect's parameter count are ignored without an error to the effect.
    if (index < 0 || index >= vst->getParameterCount())
        return;
    tandemLog("Notifying kAudioUnitEvent_BeginParameterChangeGesture on parameter %d", static_cast<int>(index));
    notifyParameterEvent(d1platform::eventType::beginParameterChangeGesture, parameterOf(auComponentInstance, index));
}

void TandemComponent::automate(VSTPlugIn& plugIn, std::int32_t index, float)
{
    checkCaller(plugIn);
    // An index the effect does not have names no AU parameter.
    if (index < 0 || index >= vst->getParameterCount())
        return;
    const AudioUnitParameter parameter = parameterOf(auComponentInstance, index);
    // The listener notification already reaches every AU event listener of the parameter
    // as a value change: posting a value-change event too would show one change twice.
    const OSStatus answer = AUParameterListenerNotify(nullptr, nullptr, &parameter);
    // A failed notification becomes a thrown status, like every refusal here.
    if (answer != status::noError)
        refuse(answer);
}

void TandemComponent::endEdit(VSTPlugIn& plugIn, std::int32_t index)
{
    checkCaller(plugIn);
    if (index < 0 || index >= vst->getParameterCount())
        return;
    tandemLog("Notifying kAudioUnitEvent_EndParameterChangeGesture on parameter %d", static_cast<int>(index));
    notifyParameterEvent(d1platform::eventType::endParameterChangeGesture, parameterOf(auComponentInstance, index));
}

bool TandemComponent::isIOPinConnected(VSTPlugIn& plugIn, bool checkOutputPin, std::int32_t pin)
{
    checkCaller(plugIn);
    // Every pin the effect has counts as connected; one it does not have cannot be.
    return pin >= 0 && pin < (checkOutputPin ? vst->getOutputCount() : vst->getInputCount());
}

void TandemComponent::updateDisplay(VSTPlugIn& plugIn)
{
    checkCaller(plugIn);
    // The effect signals a display change, and preset listeners hear of it only when the preset
    // refresh finds something changed.
    if (updateCurrentAUPreset())
    {
        notifyPresetListeners();
    }
}

void TandemComponent::resizeWindow(VSTPlugIn& plugIn, std::int32_t width, std::int32_t height)
{
    checkCaller(plugIn);
    // Without a view there is nothing to resize, and a frame needs a size.
    if (width < 1 || height < 1 || cocoaView == nullptr)
        return;
    // The view is sized first, then the X11 window it sits in is given the same size.
    D1ViewSetFrameSize(cocoaView, width, height);
    // The window the host embeds follows, or the grown editor would be cut off.
    d1framework::X11ViewWindow::resize(D1ViewGetX11Window(cocoaView), width, height);
}
} // namespace d1tandem
