#include "tandemAU/TandemAUV2.h"

#include "tandemAU/EntrySupport.h"
#include "tandemAU/MacOSException.h"
#include "tandemAU/TandemException.h"
#include "tandemAU/TandemLog.h"

namespace d1tandem
{
TandemAUV2::~TandemAUV2()
{
    tandemLog("TandemAUV2 %p destroyed", static_cast<void*>(this));
}

TandemAUV2& TandemAUV2::retrieveImplementation(void* self)
{
    if (self == nullptr)
        throw TandemException("NULL self passed to AU selector");
    const auto* record = static_cast<const d1platform::FactoryRecord*>(self);
    if (record->magic != d1platform::factoryRecordMagic)
        throw TandemException("Magic check failed: cannot trust the self pointer passed back to the AU selector");
    if (record->implementation == nullptr)
        throw TandemException("Cannot retrieve implementation pointer");
    return *static_cast<TandemAUV2*>(record->implementation);
}

namespace
{
/** A pointer the host must give for the call to mean anything. */
template <typename Pointer>
Pointer* required(Pointer* pointer)
{
    if (pointer == nullptr)
        throw MacOSException(d1platform::status::parameterError);
    return pointer;
}
} // namespace

OSStatus TandemAUV2::AUMethodInitialize(void* self) noexcept
{
    try
    {
        retrieveImplementation(self).initialize();
        return 0;
    }
    catch (...)
    {
        return statusOfCurrentException("TandemAUV2::AUMethodInitialize");
    }
}

OSStatus TandemAUV2::AUMethodUninitialize(void* self) noexcept
{
    try
    {
        retrieveImplementation(self).uninitialize();
        return 0;
    }
    catch (...)
    {
        return statusOfCurrentException("TandemAUV2::AUMethodUninitialize");
    }
}

OSStatus TandemAUV2::AUMethodGetPropertyInfo(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                             AudioUnitElement element, UInt32* outSize, Boolean* outWritable) noexcept
{
    try
    {
        retrieveImplementation(self).getPropertyInfoChecked(id, scope, element, outSize, outWritable);
        return 0;
    }
    catch (...)
    {
        return statusOfCurrentException("TandemAUV2::AUMethodGetPropertyInfo");
    }
}

OSStatus TandemAUV2::AUMethodGetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                         AudioUnitElement element, void* data, UInt32* ioSize) noexcept
{
    try
    {
        TandemAUV2& component = retrieveImplementation(self);
        component.getProperty(id, scope, element, data, *required(ioSize));
        return 0;
    }
    catch (...)
    {
        return statusOfCurrentException("TandemAUV2::AUMethodGetProperty");
    }
}

OSStatus TandemAUV2::AUMethodSetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                         AudioUnitElement element, const void* data, UInt32 size) noexcept
{
    try
    {
        retrieveImplementation(self).setProperty(id, scope, element, data, size);
        return 0;
    }
    catch (...)
    {
        return statusOfCurrentException("TandemAUV2::AUMethodSetProperty");
    }
}

OSStatus TandemAUV2::AUMethodGetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope,
                                          AudioUnitElement element, AudioUnitParameterValue* outValue) noexcept
{
    try
    {
        TandemAUV2& component = retrieveImplementation(self);
        component.AudioUnitGetParameter(id, scope, element, required(outValue));
        return 0;
    }
    catch (...)
    {
        return statusOfCurrentException("TandemAUV2::AUMethodGetParameter");
    }
}

OSStatus TandemAUV2::AUMethodSetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope,
                                          AudioUnitElement element, AudioUnitParameterValue value,
                                          UInt32 bufferOffset) noexcept
{
    try
    {
        retrieveImplementation(self).AudioUnitSetParameter(id, scope, element, value, bufferOffset);
        return 0;
    }
    catch (...)
    {
        return statusOfCurrentException("TandemAUV2::AUMethodSetParameter");
    }
}

OSStatus TandemAUV2::AUMethodReset(void* self, AudioUnitScope scope, AudioUnitElement) noexcept
{
    try
    {
        return retrieveImplementation(self).reset(scope);
    }
    catch (...)
    {
        return statusOfCurrentException("TandemAUV2::AUMethodReset");
    }
}

OSStatus TandemAUV2::AUMethodAddPropertyListener(void* self, AudioUnitPropertyID id,
                                                 AudioUnitPropertyListenerProc proc, void* userData) noexcept
{
    try
    {
        retrieveImplementation(self).addPropertyListener(id, proc, userData);
        return 0;
    }
    catch (...)
    {
        return statusOfCurrentException("TandemAUV2::AUMethodAddPropertyListener");
    }
}

OSStatus TandemAUV2::AUMethodRemovePropertyListener(void* self, AudioUnitPropertyID id,
                                                    AudioUnitPropertyListenerProc proc) noexcept
{
    try
    {
        retrieveImplementation(self).removePropertyListener(id, proc);
        return 0;
    }
    catch (...)
    {
        return statusOfCurrentException("TandemAUV2::AUMethodRemovePropertyListener");
    }
}

OSStatus TandemAUV2::AUMethodRender(void* self, AudioUnitRenderActionFlags* ioActionFlags,
                                    const AudioTimeStamp* timeStamp, UInt32 outputBus, UInt32 frames,
                                    AudioBufferList* ioData) noexcept
{
    try
    {
        retrieveImplementation(self).render(ioActionFlags, timeStamp, outputBus, frames, ioData);
        return 0;
    }
    catch (...)
    {
        return statusOfCurrentException("TandemAUV2::AUMethodRender");
    }
}

OSStatus TandemAUV2::AUMethodAddRenderNotify(void* self, AURenderCallback proc, void* userData) noexcept
{
    try
    {
        retrieveImplementation(self).addRenderNotify(proc, userData);
        return 0;
    }
    catch (...)
    {
        return statusOfCurrentException("TandemAUV2::AUMethodAddRenderNotify");
    }
}

OSStatus TandemAUV2::AUMethodRemoveRenderNotify(void* self, AURenderCallback proc, void* userData) noexcept
{
    try
    {
        retrieveImplementation(self).removeRenderNotify(proc, userData);
        return 0;
    }
    catch (...)
    {
        return statusOfCurrentException("TandemAUV2::AUMethodRemoveRenderNotify");
    }
}

OSStatus TandemAUV2::AUMethodScheduleParameters(void* self, const AudioUnitParameterEvent* events,
                                                UInt32 count) noexcept
{
    try
    {
        TandemAUV2& component = retrieveImplementation(self);
        if (count != 0)
            required(events);
        component.AudioUnitScheduleParameters(events, count);
        return 0;
    }
    catch (...)
    {
        return statusOfCurrentException("TandemAUV2::AUMethodScheduleParameters");
    }
}

OSStatus TandemAUV2::AUMethodRemovePropertyListenerWithUserData(void* self, AudioUnitPropertyID id,
                                                                AudioUnitPropertyListenerProc proc,
                                                                void* userData) noexcept
{
    try
    {
        retrieveImplementation(self).removePropertyListenerWithUserData(id, proc, userData);
        return 0;
    }
    catch (...)
    {
        return statusOfCurrentException("TandemAUV2::AUMethodRemovePropertyListenerWithUserData");
    }
}

OSStatus TandemAUV2::AUMethodMIDIEvent(void* self, UInt32 status, UInt32 data1, UInt32 data2,
                                       UInt32 offsetSampleFrame) noexcept
{
    try
    {
        retrieveImplementation(self).midiInput(offsetSampleFrame, status, data1, data2);
        return 0;
    }
    catch (...)
    {
        return statusOfCurrentException("TandemAUV2::AUMethodMIDIEvent");
    }
}
} // namespace d1tandem
