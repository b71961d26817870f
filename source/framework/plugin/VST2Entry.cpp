#include "framework/plugin/VST2Entry.h"

#include "framework/foundation/Logging.h"
#include "framework/plugin/AudioPlugin.h"
#include "framework/plugin/PluginDescription.h"
#include "framework/plugin/PluginFactories.h"
#include "framework/plugin/VST2Wrapper.h"

#include <cstdio>
#include <exception>

namespace
{
void logCreationFailure(const char* reason) noexcept
{
    // Made without allocating: memory may be what ran out.
    char line[256];
    std::snprintf(line, sizeof(line), "The effect could not be made: %s", reason);
    d1framework::logMessage(line);
}
} // namespace

AEffect* CreateEngine(AudioMasterCallback audioMaster)
{
    if (audioMaster == nullptr || audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;

    // A host's call: no exception may reach it. An effect that cannot be made (memory ran
    // out) is no effect.
    try
    {
        // Hosts may create instances on several threads at once. They are made one at a
        // time: the first starts the framework's services before any plug-in exists, and
        // a plug-in may draw on process-wide state while it is made.
        const d1framework::ScopedLock lock(d1framework::VST2Wrapper::getInstanceLock());
        // Released by the wrapper's destructor, or here when no wrapper is made.
        d1framework::VST2Wrapper::retainFramework();
        try
        {
            const auto description = createPluginDescription();
            auto* wrapper = new d1framework::VST2Wrapper(audioMaster, createMyPlugin(), *description);
            return wrapper->getAeffect();
        }
        catch (...)
        {
            d1framework::VST2Wrapper::releaseFramework();
            throw;
        }
    }
    catch (const std::exception& e)
    {
        logCreationFailure(e.what());
    }
    catch (...)
    {
        logCreationFailure("an unknown exception");
    }
    return nullptr;
}

AEffect* VSTPluginMain(AudioMasterCallback audioMaster)
{
    return CreateEngine(audioMaster);
}

AEffect* main_macho(AudioMasterCallback audioMaster)
{
    return CreateEngine(audioMaster);
}
