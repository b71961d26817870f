/*
 * Routes the AU v1 component entry. The exported TandemEntry links the host-services library and
 * hands the parameter block to entry. entry answers Open, Close, CanDo and Version itself and
 * passes every other selector to the TandemAUV1 stored for the instance. Open builds that
 * TandemAUV1 and stores it as the instance's storage, which comes back as storage on later calls.
 * Exceptions thrown below TandemEntry become statuses there, quietly when the call runs on the
 * unit's render thread.
 */
#include "tandemAU/TandemEntry.h"

#include "tandemAU/EntrySupport.h"
#include "tandemAU/HostServicesLink.h"
#include "tandemAU/MacOSException.h"
#include "tandemAU/TandemAUV1.h"
#include "tandemAU/TandemLog.h"

#include "platform/HostServices.h"

#include <cstdint>

using namespace d1tandem;

namespace
{
namespace selector = d1platform::selector;
namespace status = d1platform::status;

/** Read from the component registry at the first Open and shared by every v1 instance. */
AudioComponentDescription v1Description{};

// Takes the component's name for the log and builds the instance. A failure to read the name or
// description throws MacOSException, which TandemEntry turns into a status.
OSStatus openV1(ComponentInstance instance)
{
    tandemLog("AU kComponentOpenSelect");
    AudioComponent component = AudioComponentInstanceGetComponent(instance);
    char name[256] = {};
    const OSStatus named = D1AudioComponentGetNameUTF8(component, name, sizeof(name));
    if (named != 0)
        throw MacOSException(named);
    setTandemLogName(name);
    if (v1Description.componentType == 0)
    {
        const OSStatus described = AudioComponentGetDescription(component, &v1Description);
        if (described != 0)
            throw MacOSException(described);
    }
    tandemLog("Opening %s component instance %p via AU v1 entry point:", name, static_cast<void*>(instance));
    logComponentCodes(v1Description);
    auto* made = new TandemAUV1(instance, &v1Description, name);
    tandemLog("TandemAUV1 %p constructed for %s AudioUnit instance %p", static_cast<void*>(made), name,
              static_cast<void*>(instance));
    // The storage set here is what the host passes back as storage to entry for this instance.
    SetComponentInstanceStorage(instance, made);
    return 0;
}

std::int32_t entry(ComponentParameters* params, void* storage)
{
    if (params == nullptr)
        throw MacOSException(status::parameterError);
    // The first slot holds the instance for every selector, so it is cast through std::intptr_t
    // from the slot's integer to a pointer.
    const auto instance = reinterpret_cast<ComponentInstance>(static_cast<std::intptr_t>(params->params[0]));
    switch (params->what)
    {
        case selector::componentOpen:
            return openV1(instance);
        case selector::componentClose:
        {
            tandemLog("AU kComponentCloseSelect");
            // Closed from inside its own render, the unit goes as that render ends.
            auto* closed = static_cast<TandemAUV1*>(storage);
            // Deleting here while the unit's own render runs would free it under that render. The
            // storage is cleared in both cases, so later AU selectors for this instance answer
            // badComponentSelector.
            if (closed != nullptr && !closed->destroyAfterOwnRender())
                delete closed;
            SetComponentInstanceStorage(instance, nullptr);
            writeQueuedLogAfterClose();
            return 0;
        }
        case selector::componentCanDo:
        {
            // CanDo's asked selector sits in slot 1. A block too small for one 64-bit slot is
            // refused by a throw, which TandemEntry answers as a status.
            if (params->paramSize < sizeof(std::int64_t))
                throw MacOSException(status::parameterError);
            const std::int64_t asked = argumentSlot(*params, 1);
            tandemLog("AU kComponentCanDoSelect: %ld", static_cast<long>(asked));
            // Only the low 16 bits count as the asked selector. The result is 1 for yes and 0 for
            // no, given as the answer itself rather than as a status.
            if (TandemAUV1::canDoSelector(static_cast<SInt16>(asked)))
                return 1;
            tandemLog("AU cannot do selector: %d", static_cast<int>(static_cast<SInt16>(asked)));
            return 0;
        }
        case selector::componentVersion:
            tandemLog("AU kComponentVersionSelect");
            return static_cast<std::int32_t>(readComponentVersion(AudioComponentInstanceGetComponent(instance)));
        default:
            break;
    }
    // Every AU selector needs the instance's TandemAUV1. Without one, because the instance was
    // never opened or is already closed, the call answers badComponentSelector.
    auto* component = static_cast<TandemAUV1*>(storage);
    if (component == nullptr)
    {
        tandemLog("Tandem component pointer is null (cannot handle selector: %d)", params->what);
        return status::badComponentSelector;
    }
    return component->dispatchAUV1Selector(*params);
}
} // namespace

std::int32_t TandemEntry(ComponentParameters* params, void* storage)
{
    // Without the host-services library, no selector is handled.
    if (!linkHostServices())
        return status::invalidComponent;
    // The AU selectors' refusals on the unit's render thread are counted for the idle
    // tick's report rather than logged there (the component selectors never come there).
    auto* component = params != nullptr && params->what >= 0 ? static_cast<TandemAUV1*>(storage) : nullptr;
    // component stays null for a null block and for the negative component selectors, so only AU
    // selectors get the render-thread handling below.
    OSStatus answer = 0;
    try
    {
        answer = entry(params, storage);
    }
    catch (...)
    {
        // With no unit, or off the render thread, the exception becomes a status and is answered
        // at once. On the render thread the quiet variant is used and the answer goes on to the
        // refusal check.
        if (component == nullptr || !component->onRenderThread())
            return statusOfCurrentException("TandemEntry");
        answer = quietStatusOfCurrentException();
    }
    // Render's own refusals are neither counted nor logged here. Other refusals are logged only
    // when noteRefusalOnRenderThread does not take them and the status is not
    // badComponentSelector.
    if (answer != 0 && component != nullptr && params->what != selector::render
        && !component->noteRefusalOnRenderThread("TandemEntry", answer) && answer != status::badComponentSelector)
        tandemLog("Refused in TandemEntry (selector %d): status %d", params->what, static_cast<int>(answer));
    return answer;
}

std::int32_t TandemViewEntry(ComponentParameters* params, void*)
{
    if (!linkHostServices())
        return status::invalidComponent;
    // params may be null here, in which case 0 is logged as the selector.
    tandemLog("Carbon view entry is not supported (selector: %d)", params != nullptr ? params->what : 0);
    return status::badComponentSelector;
}
