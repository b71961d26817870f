#include "framework/plugin/VST2Entry.h"

#include "framework/plugin/AudioPlugin.h"
#include "framework/plugin/PluginDescription.h"
#include "framework/plugin/PluginFactories.h"
#include "framework/plugin/VST2Wrapper.h"

AEffect* CreateEngine(AudioMasterCallback audioMaster)
{
    if (audioMaster == nullptr || audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;

    // Hosts may create instances on several threads at once. They are made one at a
    // time: the first starts the framework's services before any plug-in exists, and
    // a plug-in may draw on process-wide state while it is made.
    const d1framework::ScopedLock lock(d1framework::VST2Wrapper::getInstanceLock());
    // Released by the wrapper's destructor.
    d1framework::VST2Wrapper::retainFramework();
    const auto description = createPluginDescription();
    auto* wrapper = new d1framework::VST2Wrapper(audioMaster, createMyPlugin(), *description);
    return wrapper->getAeffect();
}

AEffect* VSTPluginMain(AudioMasterCallback audioMaster)
{
    return CreateEngine(audioMaster);
}

AEffect* main_macho(AudioMasterCallback audioMaster)
{
    return CreateEngine(audioMaster);
}
