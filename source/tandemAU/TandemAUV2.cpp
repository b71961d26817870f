/*
 * Adapts the host's plain-function Audio Unit calls to the TandemAUV2 instance behind a factory
 * record. Each AUMethod function hands a lambda to answerOf, and answerOf does three things: it
 * resolves self through retrieveImplementation, runs the lambda on that component, and turns a
 * returned status or a thrown exception into the OSStatus the host receives, so no exception
 * leaves these noexcept entries. A refusal off the render thread is logged at once. One on the
 * unit's render thread is only counted, for the idle tick to report. Statuses from the render
 * entry itself are passed back with neither.
 */
#include "tandemAU/TandemAUV2.h"

#include "tandemAU/EntrySupport.h"
#include "tandemAU/TandemException.h"
#include "tandemAU/TandemLog.h"

#include <type_traits>

namespace d1tandem
{
// Closes the render gate and waits out renders already inside it while the object is still whole.
// The base destructor's uninit then calls stopRendering again, finds the gate already negative and
// adds no second bias.
TandemAUV2::~TandemAUV2()
{
    stopRendering();
    tandemLog("TandemAUV2 %p destroyed", static_cast<void*>(this));
}

// The checks run in order: null first, then the magic before any other field of the record is
// read, then the implementation slot. Each failure throws rather than returning null. In this file
// it is called only from answerOf, which turns the throw into a status.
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
/** Runs one AU method's work on the component of self: its own status, or 0 when it
    has none, else the status of what it threw. A refusal is logged under the method's
    name, except on the unit's render thread, where it is counted for the idle tick's
    report (a host that repeats it would have a line written there every block). */
template <typename Work>
OSStatus answerOf(void* self, const char* methodName, Work&& work, bool isRender = false) noexcept
{
    // Stays null when retrieveImplementation throws. The catch uses this to tell a bad self
    // pointer, where there is no component whose render thread could be asked, from a failure
    // inside the work.
    TandemAUV2* component = nullptr;
    OSStatus answer = 0;
    try
    {
        component = &TandemAUV2::retrieveImplementation(self);
        // A work returning void, such as a property or listener call, leaves answer at 0, so it
        // reports success unless it throws. A work returning OSStatus has that status passed on.
        if constexpr (std::is_void_v<decltype(work(*component))>)
            work(*component);
        else
            answer = work(*component);
    }
    catch (...)
    {
        // Off the render thread, or with no component to ask, the status comes from
        // statusOfCurrentException under the method's name and is returned at once, skipping the
        // refusal handling below.
        if (component == nullptr || !component->onRenderThread())
            return statusOfCurrentException(methodName);
        // On the render thread the quiet variant is used. The status then falls through to
        // noteRefusalOnRenderThread, which counts it instead of logging, except for the render
        // entry, which skips both.
        answer = quietStatusOfCurrentException();
    }
    // A render's own statuses (a refused block, a failed pull) are its answer, not a fault.
    if (answer != 0 && !isRender && !component->noteRefusalOnRenderThread(methodName, answer))
        tandemLog("Refused in %s: status %d", methodName, static_cast<int>(answer));
    return answer;
}
} // namespace

OSStatus TandemAUV2::AUMethodInitialize(void* self) noexcept
{
    // initialize's own status is passed back, for example cannotDoInCurrentContext when a render
    // thread could not take the render pause.
    return answerOf(self, "TandemAUV2::AUMethodInitialize", [&](TandemAUV2& c) { return c.initialize(); });
}

OSStatus TandemAUV2::AUMethodUninitialize(void* self) noexcept
{
    return answerOf(self, "TandemAUV2::AUMethodUninitialize", [&](TandemAUV2& c) { return c.uninitialize(); });
}

OSStatus TandemAUV2::AUMethodGetPropertyInfo(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                             AudioUnitElement element, UInt32* outSize, Boolean* outWritable) noexcept
{
    return answerOf(self, "TandemAUV2::AUMethodGetPropertyInfo", [&](TandemAUV2& c) {
        c.getPropertyInfoChecked(id, scope, element, outSize, outWritable);
    });
}

OSStatus TandemAUV2::AUMethodGetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                         AudioUnitElement element, void* data, UInt32* ioSize) noexcept
{
    return answerOf(self, "TandemAUV2::AUMethodGetProperty", [&](TandemAUV2& c) {
        c.getProperty(id, scope, element, data, *required(ioSize));
    });
}

OSStatus TandemAUV2::AUMethodSetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                         AudioUnitElement element, const void* data, UInt32 size) noexcept
{
    return answerOf(self, "TandemAUV2::AUMethodSetProperty", [&](TandemAUV2& c) {
        c.setProperty(id, scope, element, data, size);
    });
}

OSStatus TandemAUV2::AUMethodGetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope,
                                          AudioUnitElement element, AudioUnitParameterValue* outValue) noexcept
{
    // Parameter calls return their own status rather than throwing, so a non-zero one is still
    // logged or counted as a refusal.
    return answerOf(self, "TandemAUV2::AUMethodGetParameter",
                    [&](TandemAUV2& c) { return c.AudioUnitGetParameter(id, scope, element, outValue); });
}

OSStatus TandemAUV2::AUMethodSetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope,
                                          AudioUnitElement element, AudioUnitParameterValue value,
                                          UInt32 bufferOffset) noexcept
{
    return answerOf(self, "TandemAUV2::AUMethodSetParameter",
                    [&](TandemAUV2& c) { return c.AudioUnitSetParameter(id, scope, element, value, bufferOffset); });
}

// The element is ignored. reset itself answers invalidScope for any scope but global.
OSStatus TandemAUV2::AUMethodReset(void* self, AudioUnitScope scope, AudioUnitElement) noexcept
{
    return answerOf(self, "TandemAUV2::AUMethodReset", [&](TandemAUV2& c) { return c.reset(scope); });
}

OSStatus TandemAUV2::AUMethodAddPropertyListener(void* self, AudioUnitPropertyID id,
                                                 AudioUnitPropertyListenerProc proc, void* userData) noexcept
{
    return answerOf(self, "TandemAUV2::AUMethodAddPropertyListener",
                    [&](TandemAUV2& c) { c.addPropertyListener(id, proc, userData); });
}

OSStatus TandemAUV2::AUMethodRemovePropertyListener(void* self, AudioUnitPropertyID id,
                                                    AudioUnitPropertyListenerProc proc) noexcept
{
    return answerOf(self, "TandemAUV2::AUMethodRemovePropertyListener",
                    [&](TandemAUV2& c) { c.removePropertyListener(id, proc); });
}

OSStatus TandemAUV2::AUMethodRender(void* self, AudioUnitRenderActionFlags* ioActionFlags,
                                    const AudioTimeStamp* timeStamp, UInt32 outputBus, UInt32 frames,
                                    AudioBufferList* ioData) noexcept
{
    // Passing isRender keeps the render's statuses out of both the log and the refusal counter.
    // Only a throw off the render thread, or a bad self, is logged here.
    return answerOf(self, "TandemAUV2::AUMethodRender", [&](TandemAUV2& c) {
        return c.render(ioActionFlags, timeStamp, outputBus, frames, ioData);
    }, true);
}

OSStatus TandemAUV2::AUMethodAddRenderNotify(void* self, AURenderCallback proc, void* userData) noexcept
{
    return answerOf(self, "TandemAUV2::AUMethodAddRenderNotify",
                    [&](TandemAUV2& c) { c.addRenderNotify(proc, userData); });
}

OSStatus TandemAUV2::AUMethodRemoveRenderNotify(void* self, AURenderCallback proc, void* userData) noexcept
{
    return answerOf(self, "TandemAUV2::AUMethodRemoveRenderNotify",
                    [&](TandemAUV2& c) { c.removeRenderNotify(proc, userData); });
}

OSStatus TandemAUV2::AUMethodScheduleParameters(void* self, const AudioUnitParameterEvent* events,
                                                UInt32 count) noexcept
{
    return answerOf(self, "TandemAUV2::AUMethodScheduleParameters",
                    [&](TandemAUV2& c) { return c.AudioUnitScheduleParameters(events, count); });
}

OSStatus TandemAUV2::AUMethodRemovePropertyListenerWithUserData(void* self, AudioUnitPropertyID id,
                                                                AudioUnitPropertyListenerProc proc,
                                                                void* userData) noexcept
{
    return answerOf(self, "TandemAUV2::AUMethodRemovePropertyListenerWithUserData",
                    [&](TandemAUV2& c) { c.removePropertyListenerWithUserData(id, proc, userData); });
}

OSStatus TandemAUV2::AUMethodMIDIEvent(void* self, UInt32 status, UInt32 data1, UInt32 data2,
                                       UInt32 offsetSampleFrame) noexcept
{
    // The arguments are reordered for midiInput, which takes the sample offset first.
    return answerOf(self, "TandemAUV2::AUMethodMIDIEvent",
                    [&](TandemAUV2& c) { c.midiInput(offsetSampleFrame, status, data1, data2); });
}
} // namespace d1tandem
