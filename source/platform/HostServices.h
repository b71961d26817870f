#pragma once

// The host-services library d1audiounit.services: what the operating system gives
// an Audio Unit host and the components it loads. Components are registered
// from a bundle's Info.plist "AudioComponents" entry; instances are records of
// the library that lead to the component's factory record.

#include "platform/AudioUnitInterface.h"
#include "platform/CoreFoundation.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Host side: registry and instances

/** Registers every "AudioComponents" entry of folder/Contents/Info.plist, served by
    Contents/<platform>/<CFBundleExecutable>.so. A folder registered again adds
    nothing. -43 without Info.plist (an Info.plist that is not a regular file of at most
    4 MiB counts as none: it is refused at once, unread, with a line on standard error
    naming it), -50 without a valid entry, -108 when memory runs out. outCount (may be
    null): the entries of that folder. */
D1_AU_EXPORT OSStatus D1AudioComponentRegisterBundle(const char* folder, UInt32* outCount);
/** The next match after `after` (null: the first) in registration order; a zero
    type, subtype or manufacturer matches any. */
D1_AU_EXPORT AudioComponent AudioComponentFindNext(AudioComponent after, const AudioComponentDescription* description);
D1_AU_EXPORT UInt32 AudioComponentCount(const AudioComponentDescription* description);
D1_AU_EXPORT OSStatus AudioComponentGetDescription(AudioComponent component, AudioComponentDescription* outDescription);
D1_AU_EXPORT OSStatus AudioComponentGetVersion(AudioComponent component, UInt32* outVersion);
/** The name, NUL-terminated, cut at a character boundary to fit capacity. */
D1_AU_EXPORT OSStatus D1AudioComponentGetNameUTF8(AudioComponent component, char* buffer, UInt32 capacity);
D1_AU_EXPORT OSStatus AudioComponentCopyName(AudioComponent component, CFStringRef* outName);
/** Loads the executable (once, never unloaded), calls the factory and Open. A
    failed Open is followed by Close; the instance is then null. */
D1_AU_EXPORT OSStatus AudioComponentInstanceNew(AudioComponent component, AudioComponentInstance* outInstance);
/** Close, then frees the record. */
D1_AU_EXPORT OSStatus AudioComponentInstanceDispose(AudioComponentInstance instance);
D1_AU_EXPORT AudioComponent AudioComponentInstanceGetComponent(AudioComponentInstance instance);

// ---- The AU methods: Lookup's method (cached per instance) with self = the
// factory record; 0x80008002 when the component has no such method, -50 for a null unit.
D1_AU_EXPORT OSStatus AudioUnitInitialize(AudioUnit unit);
D1_AU_EXPORT OSStatus AudioUnitUninitialize(AudioUnit unit);
D1_AU_EXPORT OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                               AudioUnitElement element, UInt32* outDataSize, Boolean* outWritable);
D1_AU_EXPORT OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                           AudioUnitElement element, void* outData, UInt32* ioDataSize);
D1_AU_EXPORT OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                           AudioUnitElement element, const void* data, UInt32 dataSize);
D1_AU_EXPORT OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                                            AudioUnitElement element, AudioUnitParameterValue* outValue);
D1_AU_EXPORT OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                                            AudioUnitElement element, AudioUnitParameterValue value,
                                            UInt32 bufferOffsetInFrames);
D1_AU_EXPORT OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element);
D1_AU_EXPORT OSStatus AudioUnitAddPropertyListener(AudioUnit unit, AudioUnitPropertyID id,
                                                   AudioUnitPropertyListenerProc proc, void* userData);
D1_AU_EXPORT OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit unit, AudioUnitPropertyID id,
                                                                  AudioUnitPropertyListenerProc proc, void* userData);
D1_AU_EXPORT OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags,
                                      const AudioTimeStamp* timeStamp, UInt32 outputBusNumber, UInt32 numberFrames,
                                      AudioBufferList* ioData);
D1_AU_EXPORT OSStatus AudioUnitAddRenderNotify(AudioUnit unit, AURenderCallback proc, void* userData);
D1_AU_EXPORT OSStatus AudioUnitRemoveRenderNotify(AudioUnit unit, AURenderCallback proc, void* userData);
D1_AU_EXPORT OSStatus AudioUnitScheduleParameters(AudioUnit unit, const AudioUnitParameterEvent* events, UInt32 numEvents);
D1_AU_EXPORT OSStatus MusicDeviceMIDIEvent(AudioUnit unit, UInt32 status, UInt32 data1, UInt32 data2,
                                           UInt32 offsetSampleFrame);

// ---- Event listeners: delivery is immediate, on the notifying thread.
D1_AU_EXPORT OSStatus AUEventListenerCreate(AUEventListenerProc proc, void* userData, void* runLoop, void* runLoopMode,
                                            Float32 notificationInterval, Float32 valueChangeGranularity,
                                            AUEventListenerRef* outListener);
D1_AU_EXPORT OSStatus AUEventListenerAddEventType(AUEventListenerRef listener, void* object, const AudioUnitEvent* event);
D1_AU_EXPORT OSStatus AUEventListenerRemoveEventType(AUEventListenerRef listener, void* object, const AudioUnitEvent* event);
D1_AU_EXPORT OSStatus AUListenerDispose(AUEventListenerRef listener);
/** Delivers the event to every listener registered for it (sendingListener and object: null). */
D1_AU_EXPORT OSStatus AUEventListenerNotify(AUEventListenerRef sendingListener, void* object, const AudioUnitEvent* event);
/** A value-change event for the parameter, its value read with AudioUnitGetParameter. */
D1_AU_EXPORT OSStatus AUParameterListenerNotify(AUParameterListenerRef sendingListener, void* object,
                                                const AudioUnitParameter* parameter);

// ---- AU v1: a bare record, no entry called; the host drives the entry by hand.
D1_AU_EXPORT OSStatus D1ComponentInstanceCreate(AudioComponent component, ComponentInstance* outInstance);
D1_AU_EXPORT OSStatus D1ComponentInstanceDispose(ComponentInstance instance);

// ---- Component side
D1_AU_EXPORT void SetComponentInstanceStorage(ComponentInstance instance, void* storage);
D1_AU_EXPORT void* GetComponentInstanceStorage(ComponentInstance instance);
/** Copies up to *ioSize bytes and stores the full size (null buffer: size only).
    The one resource is 'thng' 10000 (52 bytes, big-endian); others -192. */
D1_AU_EXPORT OSStatus D1ComponentGetResource(AudioComponent component, OSType type, SInt16 id, void* buffer, UInt32* ioSize);

/** Runs due main-thread timers and jobs; the host calls it on its main thread
    at least every 25 ms. */
D1_AU_EXPORT void D1AudioComponentIdle(void);

// ---- Event-loop timers on the library's main loop (run by D1AudioComponentIdle)
typedef struct D1EventLoopTimer* D1EventLoopTimerRef;
typedef void (*D1EventLoopTimerProc)(D1EventLoopTimerRef timer, void* userData);
/** First call after firstDelaySeconds, then every intervalSeconds (rounded to
    milliseconds). -50 for a null procedure or out-pointer, or a negative or
    non-finite time. Any thread. */
D1_AU_EXPORT OSStatus D1InstallEventLoopTimer(double firstDelaySeconds, double intervalSeconds, D1EventLoopTimerProc proc,
                                              void* userData, D1EventLoopTimerRef* outTimer);
/** Stops and frees the timer; also from inside its own call. -50 for null. Called off the
    main thread, it stops the timer at once and has the main thread free it: -108 when
    memory runs out for that, and the timer is stopped but not freed (a later call frees it). */
D1_AU_EXPORT OSStatus D1RemoveEventLoopTimer(D1EventLoopTimerRef timer);

#ifdef __cplusplus
} // extern "C"
#endif
