#pragma once

#include <memory>

namespace d1framework
{
class AudioPlugin;
class PluginDescription;
} // namespace d1framework

// The two factories through which the VST 2 entry makes the concrete plug-in.
// The effect defines them; the plug-in layer only declares them.

/** A new instance of the effect's plug-in, prepared for 128 samples at 44100 Hz. */
std::unique_ptr<d1framework::AudioPlugin> createMyPlugin();

/** A new description record with the effect's values filled in. */
std::unique_ptr<d1framework::PluginDescription> createPluginDescription();
