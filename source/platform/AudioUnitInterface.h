/*
 * Declares the binary contract between Audio Unit hosts and components: C scalar aliases, records
 * and callback signatures, and, for C++, named constants for selectors, properties, status codes
 * and flags, plus the per-instance factory record. A factory returns an
 * AudioComponentPlugInInterface; Open hands it the instance, and each call then resolves its
 * selector through Lookup and invokes the returned method with the record as self. The closing
 * static asserts fix every size and offset, so a change that shifts a field stops the build
 * instead of corrupting data exchanged with the other side.
 */
#pragma once

// The Audio Unit C interface as hosts and components on this platform share it:
// scalar types, records, selectors, callbacks and constants, with the binary
// layout of the public AU v2 C API on LP64 (every size and offset checked below).
// The functions that operate on these records live in HostServices.h.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Boolean and UInt8 are one byte, so the transport callbacks store single bytes through their
// Boolean pointers; the record asserts below confirm the 4- and 8-byte widths of Float32 and
// Float64.
typedef int32_t OSStatus;
typedef uint32_t OSType;
typedef uint8_t Boolean;
typedef uint8_t UInt8;
typedef int16_t SInt16;
typedef uint16_t UInt16;
typedef int32_t SInt32;
typedef uint32_t UInt32;
typedef int64_t SInt64;
typedef uint64_t UInt64;
typedef float Float32;
typedef double Float64;

// IDs, scopes and elements are all 32-bit unsigned while selectors are SInt16; a property is
// addressed by the triple of ID, scope and element, as AudioUnitProperty lays it out.
typedef UInt32 AudioUnitPropertyID;
typedef UInt32 AudioUnitScope;
typedef UInt32 AudioUnitElement;
typedef UInt32 AudioUnitParameterID;
typedef Float32 AudioUnitParameterValue;
typedef UInt32 AudioUnitRenderActionFlags;
typedef UInt32 AudioUnitParameterUnit;
typedef UInt32 AudioUnitParameterOptions;

/** An entry of the host-services registry; opaque. */
typedef struct D1AudioComponentEntry* AudioComponent;
/** An instance record owned by the host-services library; opaque. */
typedef struct D1AudioComponentInstanceRecord* AudioComponentInstance;
// Both aliases name the same pointer type, so AudioUnit, ComponentInstance and
// AudioComponentInstance convert without casts.
typedef AudioComponentInstance AudioUnit;
typedef AudioComponentInstance ComponentInstance;

// The factory receives a pointer to this record, and FactoryRecord::description keeps that pointer
// rather than a copy.
typedef struct AudioComponentDescription
{
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    UInt32 componentFlags;
    UInt32 componentFlagsMask;
} AudioComponentDescription;

// One stream format; format::canonicalFlags in mFormatFlags describes packed, non-interleaved
// Float32 samples.
typedef struct AudioStreamBasicDescription
{
    Float64 mSampleRate;
    UInt32 mFormatID;
    UInt32 mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
} AudioStreamBasicDescription;

// Nested inside AudioTimeStamp at offset 32; timeStampFlag::smpteTimeValid in the enclosing mFlags
// says whether it is filled in.
typedef struct SMPTETime
{
    SInt16 mSubframes;
    SInt16 mSubframeDivisor;
    UInt32 mCounter;
    UInt32 mType;
    UInt32 mFlags;
    SInt16 mHours;
    SInt16 mMinutes;
    SInt16 mSeconds;
    SInt16 mFrames;
} SMPTETime;

// mFlags has one timeStampFlag bit per time field; a stamp carrying both sample and host time has
// 1 | 2 = 3.
typedef struct AudioTimeStamp
{
    Float64 mSampleTime;
    UInt64 mHostTime;
    Float64 mRateScalar;
    UInt64 mWordClockTime;
    SMPTETime mSMPTETime;
    UInt32 mFlags;
    UInt32 mReserved;
} AudioTimeStamp;

// mDataByteSize counts the bytes at mData; 512 frames of one Float32 channel occupy 512 × 4 = 2048
// bytes.
typedef struct AudioBuffer
{
    UInt32 mNumberChannels;
    UInt32 mDataByteSize;
    void* mData;
} AudioBuffer;

/** Variable length: mNumberBuffers entries follow from offset 8. */
typedef struct AudioBufferList
{
    UInt32 mNumberBuffers;
    // The header field is 4 bytes, but mBuffers starts at 8 because AudioBuffer holds a pointer; a
    // list of n buffers takes 8 + 16 × n bytes, 40 for two, while sizeof covers only one entry.
    AudioBuffer mBuffers[1];
} AudioBufferList;

// inRefCon is the inputProcRefCon stored beside inputProc in AURenderCallbackStruct; ioActionFlags
// carries renderFlag bits such as preRender or postRender.
typedef OSStatus (*AURenderCallback)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                     const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                                     UInt32 inNumberFrames, AudioBufferList* ioData);
// Receives the unit and the ID, scope and element of the property that changed, with the reference
// pointer supplied when the listener was added.
typedef void (*AudioUnitPropertyListenerProc)(void* inRefCon, AudioUnit inUnit, AudioUnitPropertyID inID,
                                              AudioUnitScope inScope, AudioUnitElement inElement);
// Each host callback takes HostCallbackInfo::hostUserData as its first argument and returns its
// results through out-pointers.
typedef OSStatus (*HostCallback_GetBeatAndTempo)(void* inHostUserData, Float64* outCurrentBeat, Float64* outCurrentTempo);
typedef OSStatus (*HostCallback_GetMusicalTimeLocation)(void* inHostUserData, UInt32* outDeltaSampleOffsetToNextBeat,
                                                        Float32* outTimeSigNumerator, UInt32* outTimeSigDenominator,
                                                        Float64* outCurrentMeasureDownBeat);
typedef OSStatus (*HostCallback_GetTransportState)(void* inHostUserData, Boolean* outIsPlaying,
                                                   Boolean* outTransportStateChanged, Float64* outCurrentSampleInTimeLine,
                                                   Boolean* outIsCycling, Float64* outCycleStartBeat,
                                                   Float64* outCycleEndBeat);
// Differs from GetTransportState only by outIsRecording after outIsPlaying, so the two
// function-pointer types are not interchangeable.
typedef OSStatus (*HostCallback_GetTransportState2)(void* inHostUserData, Boolean* outIsPlaying, Boolean* outIsRecording,
                                                    Boolean* outTransportStateChanged,
                                                    Float64* outCurrentSampleInTimeLine, Boolean* outIsCycling,
                                                    Float64* outCycleStartBeat, Float64* outCycleEndBeat);

// Value of property::setRenderCallback; the unit calls inputProc with inputProcRefCon as its first
// argument.
typedef struct AURenderCallbackStruct
{
    AURenderCallback inputProc;
    void* inputProcRefCon;
} AURenderCallbackStruct;

// Value of property::makeConnection: output bus sourceOutputNumber of sourceAudioUnit feeds input
// bus destInputNumber of the receiving unit.
typedef struct AudioUnitConnection
{
    AudioUnit sourceAudioUnit;
    UInt32 sourceOutputNumber;
    UInt32 destInputNumber;
} AudioUnitConnection;

// name is a fixed 52-byte C string; when parameterFlag::hasCFNameString is set, cfNameString
// carries the name as a string object, and parameterFlag::cfNameRelease says whether the receiver
// releases it. The string fields are const void* so this header needs only stddef and stdint.
typedef struct AudioUnitParameterInfo
{
    char name[52];
    const void* unitName; // CFStringRef
    UInt32 clumpID;
    const void* cfNameString; // CFStringRef
    AudioUnitParameterUnit unit;
    AudioUnitParameterValue minValue;
    AudioUnitParameterValue maxValue;
    AudioUnitParameterValue defaultValue;
    AudioUnitParameterOptions flags;
} AudioUnitParameterInfo;

// Used by property::factoryPresets and property::presentPreset; presetName is a string object, not
// a C string.
typedef struct AUPreset
{
    SInt32 presetNumber;
    const void* presetName; // CFStringRef
} AUPreset;

// Two 16-bit counts per entry, so an array of k configurations takes 4 × k bytes.
typedef struct AUChannelInfo
{
    SInt16 inChannels;
    SInt16 outChannels;
} AUChannelInfo;

typedef struct AudioUnitCocoaViewInfo
{
    const void* mCocoaAUViewBundleLocation; // CFURLRef
    const void* mCocoaAUViewClass[1]; // CFStringRef
} AudioUnitCocoaViewInfo;

// Value of property::parameterStringFromValue: the caller fills inParamID and inValue, and the
// unit answers in outString.
typedef struct AudioUnitParameterStringFromValue
{
    AudioUnitParameterID inParamID;
    const AudioUnitParameterValue* inValue;
    const void* outString; // CFStringRef
} AudioUnitParameterStringFromValue;

// Value of property::parameterValueFromString, the reverse direction: inString is read and
// outValue is written.
typedef struct AudioUnitParameterValueFromString
{
    AudioUnitParameterID inParamID;
    const void* inString; // CFStringRef
    AudioUnitParameterValue outValue;
} AudioUnitParameterValueFromString;

// Value of property::hostCallbacks; the unit calls any of the procs with hostUserData as the first
// argument.
typedef struct HostCallbackInfo
{
    void* hostUserData;
    HostCallback_GetBeatAndTempo beatAndTempoProc;
    HostCallback_GetMusicalTimeLocation musicalTimeLocationProc;
    HostCallback_GetTransportState transportStateProc;
    HostCallback_GetTransportState2 transportStateProc2;
} HostCallbackInfo;

// A scheduled parameter change for selector::scheduleParameters: parameterEventType::immediate
// selects eventValues.immediate and ramped selects eventValues.ramp, both starting at offset 16,
// so bufferOffset overlaps startBufferOffset.
typedef struct AudioUnitParameterEvent
{
    AudioUnitScope scope;
    AudioUnitElement element;
    AudioUnitParameterID parameter;
    UInt32 eventType;
    union
    {
        struct
        {
            SInt32 startBufferOffset;
            UInt32 durationInFrames;
            AudioUnitParameterValue startValue;
            AudioUnitParameterValue endValue;
        } ramp;
        struct
        {
            UInt32 bufferOffset;
            AudioUnitParameterValue value;
        } immediate;
    } eventValues;
} AudioUnitParameterEvent;

typedef struct AudioUnitParameter
{
    AudioUnit mAudioUnit;
    AudioUnitParameterID mParameterID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
} AudioUnitParameter;

typedef struct AudioUnitProperty
{
    AudioUnit mAudioUnit;
    AudioUnitPropertyID mPropertyID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
} AudioUnitProperty;

// mEventType picks the union member: eventType::propertyChange uses mProperty, the value-change
// and gesture types use mParameter; both members share one layout, so the common fields sit at the
// same offsets.
typedef struct AudioUnitEvent
{
    UInt32 mEventType;
    union
    {
        AudioUnitParameter mParameter;
        AudioUnitProperty mProperty;
    } mArgument;
} AudioUnitEvent;

/** The public method type is variadic; every method is a plain function of its
    exact signature and callers cast to it. */
typedef OSStatus (*AudioComponentMethod)(void* self, ...);

// Lookup maps a selector to the method to call, and that method must be cast to its exact
// signature before the call.
typedef struct AudioComponentPlugInInterface
{
    OSStatus (*Open)(void* self, AudioComponentInstance instance);
    OSStatus (*Close)(void* self);
    AudioComponentMethod (*Lookup)(SInt16 selector);
    void* reserved;
} AudioComponentPlugInInterface;

// Receives the description the component was found under and returns the interface at the head of
// a FactoryRecord.
typedef AudioComponentPlugInInterface* (*AudioComponentFactoryFunction)(const AudioComponentDescription* description);

/** The AU v1 parameter block: params[0] is the instance, argument k of a
    method is params[k + 1] at the start of its 8-byte slot. */
typedef struct ComponentParameters
{
    UInt8 flags;
    UInt8 paramSize;
    // what has the SInt16 type of the selector constants; for a two-argument method, the arguments
    // sit in params[1] and params[2] after the instance.
    SInt16 what;
    UInt32 padding;
    int64_t params[1];
} ComponentParameters;

// inParameterValue is meaningful for parameter events; inObject is the object the listener was
// registered with.
typedef void (*AUEventListenerProc)(void* inCallbackRefCon, void* inObject, const AudioUnitEvent* inEvent,
                                    UInt64 inEventHostTime, AudioUnitParameterValue inParameterValue);
// A parameter listener is the same handle type as an event listener, so one handle serves both
// uses.
typedef struct D1AUEventListener* AUEventListenerRef;
typedef AUEventListenerRef AUParameterListenerRef;

#ifdef __cplusplus
} // extern "C"
#endif

#ifdef __cplusplus
namespace d1platform
{
/** Four-character code, first character in the top byte. */
constexpr OSType fourCharCode(const char (&code)[5]) noexcept
{
    // Each character is cast to unsigned char first, so a byte of 0x80 or above is not
    // sign-extended into the upper bytes; "abcd" gives 0x61626364, and code[4], the terminator, is
    // ignored.
    return (static_cast<OSType>(static_cast<unsigned char>(code[0])) << 24)
           | (static_cast<OSType>(static_cast<unsigned char>(code[1])) << 16)
           | (static_cast<OSType>(static_cast<unsigned char>(code[2])) << 8)
           | static_cast<OSType>(static_cast<unsigned char>(code[3]));
}

namespace selector
{
// SInt16 to match Lookup's argument and ComponentParameters::what; the Component Manager selectors
// are negative, so they never collide with the positive unit selectors.
constexpr SInt16 initialize = 1, uninitialize = 2, getPropertyInfo = 3, getProperty = 4, setProperty = 5,
                 getParameter = 6, setParameter = 7, reset = 9, addPropertyListener = 10,
                 removePropertyListener = 11, render = 14, addRenderNotify = 15, removeRenderNotify = 16,
                 scheduleParameters = 17, removePropertyListenerWithUserData = 18, midiEvent = 257;
// AU v1 Component Manager selectors.
constexpr SInt16 componentOpen = -1, componentClose = -2, componentCanDo = -3, componentVersion = -4;
} // namespace selector

namespace property
{
// Property IDs, each used with a scope and element; several records above are the values of these
// properties.
constexpr AudioUnitPropertyID classInfo = 0, makeConnection = 1, sampleRate = 2, parameterList = 3,
                              parameterInfo = 4, streamFormat = 8, elementCount = 11, latency = 12,
                              supportedNumChannels = 13, maximumFramesPerSlice = 14, parameterValueStrings = 16,
                              tailTime = 20, bypassEffect = 21, lastRenderError = 22, setRenderCallback = 23,
                              factoryPresets = 24, hostCallbacks = 27, currentPreset = 28, elementName = 30,
                              cocoaUI = 31, parameterStringFromValue = 33, presentPreset = 36,
                              parameterValueFromString = 38, instrumentCount = 1000;
} // namespace property

namespace scope
{
constexpr AudioUnitScope global = 0, input = 1, output = 2;
}

namespace status
{
// Every error code is negative; badComponentSelector is written as its unsigned bit pattern, and
// the cast wraps it to 2147516418 − 4294967296 = −2147450878.
constexpr OSStatus noError = 0, invalidProperty = -10879, invalidParameter = -10878, invalidElement = -10877,
                   formatNotSupported = -10868, uninitialized = -10867, invalidScope = -10866,
                   propertyNotWritable = -10865, cannotDoInCurrentContext = -10863, initialized = -10849,
                   invalidPropertyValue = -10851, parameterError = -50, memoryFull = -108, endOfFile = -39,
                   fileNotFound = -43, resourceNotFound = -192, otherWrapperException = -32767,
                   badComponentSelector = static_cast<OSStatus>(0x80008002u),
                   // Not an AU code: a registered component whose executable or factory cannot be reached.
                   invalidComponent = -3000;
} // namespace status

namespace format
{
// canonicalFlags combines the three flags: 0x1 | 0x8 | 0x20 = 0x29.
constexpr UInt32 linearPCM = 0x6C70636D, flagIsFloat = 0x1, flagIsPacked = 0x8, flagIsNonInterleaved = 0x20,
                 canonicalFlags = 0x29;
}

namespace renderFlag
{
// Bits of a render callback's ioActionFlags; a render notifier sees preRender before the unit
// renders and postRender after.
constexpr AudioUnitRenderActionFlags preRender = 0x4, postRender = 0x8, outputIsSilence = 0x10;
}

namespace timeStampFlag
{
// Powers of two for AudioTimeStamp::mFlags; all five together give 31.
constexpr UInt32 sampleTimeValid = 1, hostTimeValid = 2, rateScalarValid = 4, wordClockTimeValid = 8,
                 smpteTimeValid = 16;
}

namespace parameterFlag
{
// Bits of AudioUnitParameterInfo::flags; a readable and writable parameter carries 0x80000000 |
// 0x40000000 = 0xC0000000.
constexpr UInt32 isWritable = 0x80000000u, isReadable = 0x40000000u, hasCFNameString = 0x08000000u,
                 isGlobalMeta = 0x10000000u, valuesHaveStrings = 0x00200000u, cfNameRelease = 0x10;
}

namespace parameterUnit
{
// Values of AudioUnitParameterInfo::unit.
constexpr AudioUnitParameterUnit generic = 0, indexed = 1, boolean = 2, customUnit = 26;
}

namespace parameterEventType
{
// Values of AudioUnitParameterEvent::eventType.
constexpr UInt32 immediate = 1, ramped = 2;
}

namespace eventType
{
// Values of AudioUnitEvent::mEventType; the first three name a parameter and propertyChange names
// a property.
constexpr UInt32 parameterValueChange = 0, beginParameterChangeGesture = 1, endParameterChangeGesture = 2,
                 propertyChange = 3;
}

namespace componentType
{
// Values of AudioComponentDescription::componentType.
constexpr OSType effect = 0x61756678, musicDevice = 0x61756D75;
}

/** Magic of the factory record a component hands out ('Acpi'). */
constexpr UInt32 factoryRecordMagic = 0x41637069;

/** The record a component's factory hands out, one per instance: the host
    passes it back as the self pointer of every method. */
struct FactoryRecord
{
    // At offset 0, so a FactoryRecord pointer is also a valid AudioComponentPlugInInterface
    // pointer for the host, and each method can cast self back to the full record.
    AudioComponentPlugInInterface plugInInterface;
    // Lets a method check that its self pointer really is a FactoryRecord before reading the later
    // fields.
    UInt32 magic; // factoryRecordMagic
    const AudioComponentDescription* description; // as given to the factory
    void* implementation; // the component's instance; null until Open
};
/** Any parameter, in an event listener's registration. */
constexpr AudioUnitParameterID anyParameter = 0xFFFFFFFFu;
} // namespace d1platform

// The binary layout: LP64, natural alignment, sizes with tail padding.
static_assert(sizeof(void*) == 8, "the interface is laid out for LP64");
// Five 32-bit fields at 4-byte steps: 5 × 4 = 20 bytes, with no padding.
static_assert(sizeof(AudioComponentDescription) == 20 && alignof(AudioComponentDescription) == 4);
static_assert(offsetof(AudioComponentDescription, componentType) == 0);
static_assert(offsetof(AudioComponentDescription, componentSubType) == 4);
static_assert(offsetof(AudioComponentDescription, componentManufacturer) == 8);
static_assert(offsetof(AudioComponentDescription, componentFlags) == 12);
static_assert(offsetof(AudioComponentDescription, componentFlagsMask) == 16);

// The leading Float64 sets 8-byte alignment, and eight UInt32 fields follow: 8 + 8 × 4 = 40.
static_assert(sizeof(AudioStreamBasicDescription) == 40);
static_assert(offsetof(AudioStreamBasicDescription, mSampleRate) == 0);
static_assert(offsetof(AudioStreamBasicDescription, mFormatID) == 8);
static_assert(offsetof(AudioStreamBasicDescription, mFormatFlags) == 12);
static_assert(offsetof(AudioStreamBasicDescription, mBytesPerPacket) == 16);
static_assert(offsetof(AudioStreamBasicDescription, mFramesPerPacket) == 20);
static_assert(offsetof(AudioStreamBasicDescription, mBytesPerFrame) == 24);
static_assert(offsetof(AudioStreamBasicDescription, mChannelsPerFrame) == 28);
static_assert(offsetof(AudioStreamBasicDescription, mBitsPerChannel) == 32);
static_assert(offsetof(AudioStreamBasicDescription, mReserved) == 36);

// Two SInt16, three UInt32 and four SInt16: 4 + 12 + 8 = 24 bytes.
static_assert(sizeof(SMPTETime) == 24);
static_assert(offsetof(SMPTETime, mSubframes) == 0);
static_assert(offsetof(SMPTETime, mSubframeDivisor) == 2);
static_assert(offsetof(SMPTETime, mCounter) == 4);
static_assert(offsetof(SMPTETime, mType) == 8);
static_assert(offsetof(SMPTETime, mFlags) == 12);
static_assert(offsetof(SMPTETime, mHours) == 16);
static_assert(offsetof(SMPTETime, mMinutes) == 18);
static_assert(offsetof(SMPTETime, mSeconds) == 20);
static_assert(offsetof(SMPTETime, mFrames) == 22);

// Four 8-byte fields, the 24-byte SMPTETime and two UInt32: 32 + 24 + 8 = 64.
static_assert(sizeof(AudioTimeStamp) == 64);
static_assert(offsetof(AudioTimeStamp, mSampleTime) == 0);
static_assert(offsetof(AudioTimeStamp, mHostTime) == 8);
static_assert(offsetof(AudioTimeStamp, mRateScalar) == 16);
static_assert(offsetof(AudioTimeStamp, mWordClockTime) == 24);
static_assert(offsetof(AudioTimeStamp, mSMPTETime) == 32);
static_assert(offsetof(AudioTimeStamp, mFlags) == 56);
static_assert(offsetof(AudioTimeStamp, mReserved) == 60);

// mData needs 8-byte alignment, and the two UInt32 fields exactly fill the bytes before it.
static_assert(sizeof(AudioBuffer) == 16);
static_assert(offsetof(AudioBuffer, mNumberChannels) == 0);
static_assert(offsetof(AudioBuffer, mDataByteSize) == 4);
static_assert(offsetof(AudioBuffer, mData) == 8);
static_assert(sizeof(AudioBufferList) == 8 + 16 * 1);
static_assert(offsetof(AudioBufferList, mNumberBuffers) == 0);
static_assert(offsetof(AudioBufferList, mBuffers) == 8);

// Two pointers: 16 bytes.
static_assert(sizeof(AURenderCallbackStruct) == 16);
static_assert(offsetof(AURenderCallbackStruct, inputProc) == 0);
static_assert(offsetof(AURenderCallbackStruct, inputProcRefCon) == 8);

// A pointer, then two UInt32: 8 + 4 + 4 = 16.
static_assert(sizeof(AudioUnitConnection) == 16);
static_assert(offsetof(AudioUnitConnection, sourceAudioUnit) == 0);
static_assert(offsetof(AudioUnitConnection, sourceOutputNumber) == 8);
static_assert(offsetof(AudioUnitConnection, destInputNumber) == 12);

// Four padding bytes after the 52-byte name align unitName to 56; clumpID at 64 is followed by 4
// more before cfNameString at 72; flags ends at 100, and tail padding rounds the size to 104.
static_assert(sizeof(AudioUnitParameterInfo) == 104);
static_assert(offsetof(AudioUnitParameterInfo, name) == 0);
static_assert(offsetof(AudioUnitParameterInfo, unitName) == 56);
static_assert(offsetof(AudioUnitParameterInfo, clumpID) == 64);
static_assert(offsetof(AudioUnitParameterInfo, cfNameString) == 72);
static_assert(offsetof(AudioUnitParameterInfo, unit) == 80);
static_assert(offsetof(AudioUnitParameterInfo, minValue) == 84);
static_assert(offsetof(AudioUnitParameterInfo, maxValue) == 88);
static_assert(offsetof(AudioUnitParameterInfo, defaultValue) == 92);
static_assert(offsetof(AudioUnitParameterInfo, flags) == 96);

// Four bytes of padding between presetNumber and the pointer make 16.
static_assert(sizeof(AUPreset) == 16);
static_assert(offsetof(AUPreset, presetNumber) == 0);
static_assert(offsetof(AUPreset, presetName) == 8);

static_assert(sizeof(AUChannelInfo) == 4);
static_assert(offsetof(AUChannelInfo, inChannels) == 0);
static_assert(offsetof(AUChannelInfo, outChannels) == 2);

static_assert(sizeof(AudioUnitCocoaViewInfo) == 16);
static_assert(offsetof(AudioUnitCocoaViewInfo, mCocoaAUViewBundleLocation) == 0);
static_assert(offsetof(AudioUnitCocoaViewInfo, mCocoaAUViewClass) == 8);

// Both string-conversion records pad the 32-bit ID to 8 before the first pointer; ValueFromString
// ends at 20 and pads to 24.
static_assert(sizeof(AudioUnitParameterStringFromValue) == 24);
static_assert(offsetof(AudioUnitParameterStringFromValue, inParamID) == 0);
static_assert(offsetof(AudioUnitParameterStringFromValue, inValue) == 8);
static_assert(offsetof(AudioUnitParameterStringFromValue, outString) == 16);

static_assert(sizeof(AudioUnitParameterValueFromString) == 24);
static_assert(offsetof(AudioUnitParameterValueFromString, inParamID) == 0);
static_assert(offsetof(AudioUnitParameterValueFromString, inString) == 8);
static_assert(offsetof(AudioUnitParameterValueFromString, outValue) == 16);

// Five pointers: 40 bytes.
static_assert(sizeof(HostCallbackInfo) == 40);
static_assert(offsetof(HostCallbackInfo, hostUserData) == 0);
static_assert(offsetof(HostCallbackInfo, beatAndTempoProc) == 8);
static_assert(offsetof(HostCallbackInfo, musicalTimeLocationProc) == 16);
static_assert(offsetof(HostCallbackInfo, transportStateProc) == 24);
static_assert(offsetof(HostCallbackInfo, transportStateProc2) == 32);

// A 16-byte header plus the 16-byte ramp, the larger union member; immediate uses only bytes 16 to
// 23.
static_assert(sizeof(AudioUnitParameterEvent) == 32);
static_assert(offsetof(AudioUnitParameterEvent, scope) == 0);
static_assert(offsetof(AudioUnitParameterEvent, element) == 4);
static_assert(offsetof(AudioUnitParameterEvent, parameter) == 8);
static_assert(offsetof(AudioUnitParameterEvent, eventType) == 12);
static_assert(offsetof(AudioUnitParameterEvent, eventValues.immediate.bufferOffset) == 16);
static_assert(offsetof(AudioUnitParameterEvent, eventValues.immediate.value) == 20);
static_assert(offsetof(AudioUnitParameterEvent, eventValues.ramp.startBufferOffset) == 16);
static_assert(offsetof(AudioUnitParameterEvent, eventValues.ramp.durationInFrames) == 20);
static_assert(offsetof(AudioUnitParameterEvent, eventValues.ramp.startValue) == 24);
static_assert(offsetof(AudioUnitParameterEvent, eventValues.ramp.endValue) == 28);

// A pointer plus three UInt32 ends at 20, and both records pad to 24.
static_assert(sizeof(AudioUnitParameter) == 24 && sizeof(AudioUnitProperty) == 24);
static_assert(offsetof(AudioUnitParameter, mAudioUnit) == 0 && offsetof(AudioUnitProperty, mAudioUnit) == 0);
static_assert(offsetof(AudioUnitParameter, mParameterID) == 8 && offsetof(AudioUnitProperty, mPropertyID) == 8);
static_assert(offsetof(AudioUnitParameter, mScope) == 12 && offsetof(AudioUnitProperty, mScope) == 12);
static_assert(offsetof(AudioUnitParameter, mElement) == 16 && offsetof(AudioUnitProperty, mElement) == 16);

// mEventType is padded to 8 because the union members start with a pointer: 8 + 24 = 32.
static_assert(sizeof(AudioUnitEvent) == 32);
static_assert(offsetof(AudioUnitEvent, mEventType) == 0);
static_assert(offsetof(AudioUnitEvent, mArgument) == 8);

// Four pointers: 32 bytes.
static_assert(sizeof(AudioComponentPlugInInterface) == 32);
static_assert(offsetof(AudioComponentPlugInInterface, Open) == 0);
static_assert(offsetof(AudioComponentPlugInInterface, Close) == 8);
static_assert(offsetof(AudioComponentPlugInInterface, Lookup) == 16);
static_assert(offsetof(AudioComponentPlugInInterface, reserved) == 24);

// The 32-byte interface, magic at 32, 4 bytes of padding, then pointers at 40 and 48: 56 bytes.
static_assert(sizeof(d1platform::FactoryRecord) == 56);
static_assert(offsetof(d1platform::FactoryRecord, plugInInterface) == 0);
static_assert(offsetof(d1platform::FactoryRecord, magic) == 32);
static_assert(offsetof(d1platform::FactoryRecord, description) == 40);
static_assert(offsetof(d1platform::FactoryRecord, implementation) == 48);

// No size is asserted, since params is variable length; only the 8-byte header and the start of
// params are fixed.
static_assert(offsetof(ComponentParameters, flags) == 0);
static_assert(offsetof(ComponentParameters, paramSize) == 1);
static_assert(offsetof(ComponentParameters, what) == 2);
static_assert(offsetof(ComponentParameters, padding) == 4);
static_assert(offsetof(ComponentParameters, params) == 8);
#endif
