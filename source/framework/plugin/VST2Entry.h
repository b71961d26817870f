#pragma once

#include "framework/plugin/vst2/AEffect.h"

/** The plug-in's exported VST 2 entry points, under plain C names. Each call makes
    one effect instance for the host; the effect lives until the host sends effClose. */
#define D1_EXPORT __attribute__((visibility("default")))

extern "C"
{
    /** The effect's record, or null when the host answers 0 to audioMasterVersion or the
        effect cannot be made (memory ran out: said in a line on standard error). */
    D1_EXPORT AEffect* CreateEngine(AudioMasterCallback audioMaster);
    /** The standard VST 2 entry: CreateEngine. */
    D1_EXPORT AEffect* VSTPluginMain(AudioMasterCallback audioMaster);
    /** The older name of the same entry: CreateEngine. */
    D1_EXPORT AEffect* main_macho(AudioMasterCallback audioMaster);
}
