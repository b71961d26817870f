#pragma once

#include "tandemAU/TandemComponent.h"

namespace d1tandem
{
/** The Audio Unit instance made through the v2 component factory. Owned by its
    factory record (Open makes it, Close deletes it). Its methods are what the
    factory's Lookup hands the host: plain functions whose self pointer is that
    record; each answers 0 or the status of the exception its call raised, and
    runs on whichever thread the host calls it from. */
class TandemAUV2 final : public TandemComponent
{
public:
    using TandemComponent::TandemComponent;
    ~TandemAUV2() override;

    /** The instance behind a factory record. Throws TandemException for a null
        pointer, a record without the magic, or a record that holds no instance. */
    static TandemAUV2& retrieveImplementation(void* self);

    static OSStatus AUMethodInitialize(void* self) noexcept;
    static OSStatus AUMethodUninitialize(void* self) noexcept;
    static OSStatus AUMethodGetPropertyInfo(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                            AudioUnitElement element, UInt32* outSize, Boolean* outWritable) noexcept;
    static OSStatus AUMethodGetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                        AudioUnitElement element, void* data, UInt32* ioSize) noexcept;
    static OSStatus AUMethodSetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                        AudioUnitElement element, const void* data, UInt32 size) noexcept;
    static OSStatus AUMethodGetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope,
                                         AudioUnitElement element, AudioUnitParameterValue* outValue) noexcept;
    static OSStatus AUMethodSetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope,
                                         AudioUnitElement element, AudioUnitParameterValue value,
                                         UInt32 bufferOffset) noexcept;
    static OSStatus AUMethodReset(void* self, AudioUnitScope scope, AudioUnitElement element) noexcept;
    static OSStatus AUMethodAddPropertyListener(void* self, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                                void* userData) noexcept;
    static OSStatus AUMethodRemovePropertyListener(void* self, AudioUnitPropertyID id,
                                                   AudioUnitPropertyListenerProc proc) noexcept;
    static OSStatus AUMethodRender(void* self, AudioUnitRenderActionFlags* ioActionFlags,
                                   const AudioTimeStamp* timeStamp, UInt32 outputBus, UInt32 frames,
                                   AudioBufferList* ioData) noexcept;
    static OSStatus AUMethodAddRenderNotify(void* self, AURenderCallback proc, void* userData) noexcept;
    static OSStatus AUMethodRemoveRenderNotify(void* self, AURenderCallback proc, void* userData) noexcept;
    static OSStatus AUMethodScheduleParameters(void* self, const AudioUnitParameterEvent* events,
                                               UInt32 count) noexcept;
    static OSStatus AUMethodRemovePropertyListenerWithUserData(void* self, AudioUnitPropertyID id,
                                                               AudioUnitPropertyListenerProc proc,
                                                               void* userData) noexcept;
    /** The AU order (status, data 1, data 2, offset); the component takes the offset first. */
    static OSStatus AUMethodMIDIEvent(void* self, UInt32 status, UInt32 data1, UInt32 data2,
                                      UInt32 offsetSampleFrame) noexcept;
};
} // namespace d1tandem
