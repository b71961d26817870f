#include "tandemAU/TandemAUV2.h"

#include "tandemAU/EntrySupport.h"
#include "tandemAU/TandemException.h"
#include "tandemAU/TandemLog.h"

#include <type_traits>

namespace d1tandem
{
TandemAUV2::~TandemAUV2()
{
    stopRendering();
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
/** Runs one AU method's work: its own status, or 0 when it has none, else the status
    of what it threw, logged under the method's name. */
template <typename Work>
OSStatus answerOf(const char* methodName, Work&& work) noexcept
{
    try
    {
        if constexpr (std::is_void_v<decltype(work())>)
        {
            work();
            return 0;
        }
        else
            return work();
    }
    catch (...)
    {
        return statusOfCurrentException(methodName);
    }
}
} // namespace

OSStatus TandemAUV2::AUMethodInitialize(void* self) noexcept
{
    return answerOf("TandemAUV2::AUMethodInitialize", [&] {
        retrieveImplementation(self).initialize();
    });
}

OSStatus TandemAUV2::AUMethodUninitialize(void* self) noexcept
{
    return answerOf("TandemAUV2::AUMethodUninitialize", [&] {
        retrieveImplementation(self).uninitialize();
    });
}

OSStatus TandemAUV2::AUMethodGetPropertyInfo(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                             AudioUnitElement element, UInt32* outSize, Boolean* outWritable) noexcept
{
    return answerOf("TandemAUV2::AUMethodGetPropertyInfo", [&] {
        retrieveImplementation(self).getPropertyInfoChecked(id, scope, element, outSize, outWritable);
    });
}

OSStatus TandemAUV2::AUMethodGetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                         AudioUnitElement element, void* data, UInt32* ioSize) noexcept
{
    return answerOf("TandemAUV2::AUMethodGetProperty", [&] {
        TandemAUV2& component = retrieveImplementation(self);
        component.getProperty(id, scope, element, data, *required(ioSize));
    });
}

OSStatus TandemAUV2::AUMethodSetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                         AudioUnitElement element, const void* data, UInt32 size) noexcept
{
    return answerOf("TandemAUV2::AUMethodSetProperty", [&] {
        retrieveImplementation(self).setProperty(id, scope, element, data, size);
    });
}

OSStatus TandemAUV2::AUMethodGetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope,
                                          AudioUnitElement element, AudioUnitParameterValue* outValue) noexcept
{
    return answerOf("TandemAUV2::AUMethodGetParameter", [&] {
        TandemAUV2& component = retrieveImplementation(self);
        component.AudioUnitGetParameter(id, scope, element, required(outValue));
    });
}

OSStatus TandemAUV2::AUMethodSetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope,
                                          AudioUnitElement element, AudioUnitParameterValue value,
                                          UInt32 bufferOffset) noexcept
{
    return answerOf("TandemAUV2::AUMethodSetParameter", [&] {
        retrieveImplementation(self).AudioUnitSetParameter(id, scope, element, value, bufferOffset);
    });
}

OSStatus TandemAUV2::AUMethodReset(void* self, AudioUnitScope scope, AudioUnitElement) noexcept
{
    return answerOf("TandemAUV2::AUMethodReset", [&] { return retrieveImplementation(self).reset(scope); });
}

OSStatus TandemAUV2::AUMethodAddPropertyListener(void* self, AudioUnitPropertyID id,
                                                 AudioUnitPropertyListenerProc proc, void* userData) noexcept
{
    return answerOf("TandemAUV2::AUMethodAddPropertyListener", [&] {
        retrieveImplementation(self).addPropertyListener(id, proc, userData);
    });
}

OSStatus TandemAUV2::AUMethodRemovePropertyListener(void* self, AudioUnitPropertyID id,
                                                    AudioUnitPropertyListenerProc proc) noexcept
{
    return answerOf("TandemAUV2::AUMethodRemovePropertyListener", [&] {
        retrieveImplementation(self).removePropertyListener(id, proc);
    });
}

OSStatus TandemAUV2::AUMethodRender(void* self, AudioUnitRenderActionFlags* ioActionFlags,
                                    const AudioTimeStamp* timeStamp, UInt32 outputBus, UInt32 frames,
                                    AudioBufferList* ioData) noexcept
{
    return answerOf("TandemAUV2::AUMethodRender", [&] {
        return retrieveImplementation(self).render(ioActionFlags, timeStamp, outputBus, frames, ioData);
    });
}

OSStatus TandemAUV2::AUMethodAddRenderNotify(void* self, AURenderCallback proc, void* userData) noexcept
{
    return answerOf("TandemAUV2::AUMethodAddRenderNotify", [&] {
        retrieveImplementation(self).addRenderNotify(proc, userData);
    });
}

OSStatus TandemAUV2::AUMethodRemoveRenderNotify(void* self, AURenderCallback proc, void* userData) noexcept
{
    return answerOf("TandemAUV2::AUMethodRemoveRenderNotify", [&] {
        retrieveImplementation(self).removeRenderNotify(proc, userData);
    });
}

OSStatus TandemAUV2::AUMethodScheduleParameters(void* self, const AudioUnitParameterEvent* events,
                                                UInt32 count) noexcept
{
    return answerOf("TandemAUV2::AUMethodScheduleParameters", [&] {
        TandemAUV2& component = retrieveImplementation(self);
        if (count != 0)
            required(events);
        component.AudioUnitScheduleParameters(events, count);
    });
}

OSStatus TandemAUV2::AUMethodRemovePropertyListenerWithUserData(void* self, AudioUnitPropertyID id,
                                                                AudioUnitPropertyListenerProc proc,
                                                                void* userData) noexcept
{
    return answerOf("TandemAUV2::AUMethodRemovePropertyListenerWithUserData", [&] {
        retrieveImplementation(self).removePropertyListenerWithUserData(id, proc, userData);
    });
}

OSStatus TandemAUV2::AUMethodMIDIEvent(void* self, UInt32 status, UInt32 data1, UInt32 data2,
                                       UInt32 offsetSampleFrame) noexcept
{
    return answerOf("TandemAUV2::AUMethodMIDIEvent", [&] {
        retrieveImplementation(self).midiInput(offsetSampleFrame, status, data1, data2);
    });
}
} // namespace d1tandem
