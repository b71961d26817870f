/*
 * Builds the AU v2 factory record a host opens one instance through, and serves that record's
 * Open, Close and Lookup entries. TandemV2Factory allocates and fills the record. Open reads the
 * record back from the host's self pointer, builds a TandemAUV2 from the stored description and
 * keeps it in the record. Lookup maps each selector to a TandemAUV2 method. Close deletes the
 * component, unless it is inside its own render, then clears the magic and frees the record.
 */
#include "tandemAU/TandemV2Factory.h"

#include "tandemAU/EntrySupport.h"
#include "tandemAU/HostServicesLink.h"
#include "tandemAU/TandemAUV2.h"
#include "tandemAU/TandemLog.h"

#include <cstdlib>

using namespace d1tandem;

namespace
{
using d1platform::FactoryRecord;

// self is taken as the record itself, so the interface handed out by TandemV2Factory must sit at
// the record's start; a null self or a cleared magic gives null, and Open and Close then answer
// uninitialized.
FactoryRecord* recordOf(void* self) noexcept
{
    auto* record = static_cast<FactoryRecord*>(self);
    return record != nullptr && record->magic == d1platform::factoryRecordMagic ? record : nullptr;
}

OSStatus auV2FactoryOpen(void* self, AudioComponentInstance instance)
{
    tandemLog("Opening component instance %p via AU v2 factory", static_cast<void*>(instance));
    try
    {
        // The name is set before the record is checked; setTandemLogName keeps only the first
        // non-empty name, so the first instance opened names the lines of every later one.
        const std::string name = copyComponentName(instance);
        setTandemLogName(name.c_str());
        FactoryRecord* record = recordOf(self);
        if (record == nullptr)
            return d1platform::status::uninitialized;
        // The component keeps the description pointer stored by TandemV2Factory, which is why that
        // description must outlive the instance.
        auto* component = new TandemAUV2(instance, record->description, name.c_str());
        record->implementation = component;
        tandemLog("TandemAUV2 %p constructed for %s AudioComponentInstance %p", static_cast<void*>(component),
                  name.c_str(), static_cast<void*>(instance));
        return 0;
    }
    catch (...)
    {
        // Nothing is stored: the record stays without an instance, and Close frees it.
        return statusOfCurrentException("auV2FactoryOpen");
    }
}

OSStatus auV2FactoryClose(void* self)
{
    tandemLog("Closing component instance via AU v2 factory");
    FactoryRecord* record = recordOf(self);
    if (record == nullptr)
        return d1platform::status::uninitialized;
    // Closed from inside its own render, the unit goes as that render ends.
    auto* component = static_cast<TandemAUV2*>(record->implementation);
    if (component != nullptr && !component->destroyAfterOwnRender())
        delete component;
    // A host that calls through a stale record meets a bad magic, not freed memory it trusts.
    record->magic = 0;
    record->implementation = nullptr;
    std::free(record);
    writeQueuedLogAfterClose();
    return 0;
}

// Casts each TandemAUV2 entry to the untyped AudioComponentMethod that Lookup hands back; the host
// calls it with the arguments of that selector.
template <typename Method>
AudioComponentMethod method(Method function)
{
    return reinterpret_cast<AudioComponentMethod>(function);
}

// Any selector not listed, and every selector added later without a case here, answers null.
AudioComponentMethod auV2FactoryLookup(SInt16 selector)
{
    namespace s = d1platform::selector;
    switch (selector)
    {
        case s::initialize: return method(&TandemAUV2::AUMethodInitialize);
        case s::uninitialize: return method(&TandemAUV2::AUMethodUninitialize);
        case s::getPropertyInfo: return method(&TandemAUV2::AUMethodGetPropertyInfo);
        case s::getProperty: return method(&TandemAUV2::AUMethodGetProperty);
        case s::setProperty: return method(&TandemAUV2::AUMethodSetProperty);
        case s::getParameter: return method(&TandemAUV2::AUMethodGetParameter);
        case s::setParameter: return method(&TandemAUV2::AUMethodSetParameter);
        case s::reset: return method(&TandemAUV2::AUMethodReset);
        case s::addPropertyListener: return method(&TandemAUV2::AUMethodAddPropertyListener);
        case s::removePropertyListener: return method(&TandemAUV2::AUMethodRemovePropertyListener);
        case s::render: return method(&TandemAUV2::AUMethodRender);
        case s::addRenderNotify: return method(&TandemAUV2::AUMethodAddRenderNotify);
        case s::removeRenderNotify: return method(&TandemAUV2::AUMethodRemoveRenderNotify);
        case s::scheduleParameters: return method(&TandemAUV2::AUMethodScheduleParameters);
        case s::removePropertyListenerWithUserData:
            return method(&TandemAUV2::AUMethodRemovePropertyListenerWithUserData);
        case s::midiEvent: return method(&TandemAUV2::AUMethodMIDIEvent);
        default: return nullptr;
    }
}
} // namespace

AudioComponentPlugInInterface* TandemV2Factory(const AudioComponentDescription* description)
{
    tandemLog("Getting component factory via AU v2 entry point:");
    // A null description yields null before any host services are linked or memory taken.
    if (description == nullptr)
    {
        tandemLog("  no component description");
        return nullptr;
    }
    logComponentCodes(*description);
    if (!linkHostServices())
        return nullptr;
    // The record's own Close frees it.
    auto* record = static_cast<FactoryRecord*>(std::calloc(1, sizeof(FactoryRecord)));
    if (record == nullptr)
        return nullptr;
    record->plugInInterface.Open = auV2FactoryOpen;
    record->plugInInterface.Close = auV2FactoryClose;
    record->plugInInterface.Lookup = auV2FactoryLookup;
    record->plugInInterface.reserved = nullptr;
    record->magic = d1platform::factoryRecordMagic;
    record->description = description;
    record->implementation = nullptr;
    return &record->plugInInterface;
}
