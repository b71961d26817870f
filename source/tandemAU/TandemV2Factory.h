#pragma once

#include "platform/AudioUnitInterface.h"
#include "platform/CoreFoundation.h"

extern "C"
{
    /** The plug-in's AU v2 component factory: a new factory record for one instance
        (Open, Close and Lookup, the magic and the description, which must outlive
        the instance), or null when no memory is left or the host-services library
        beside the module is missing. Any thread. */
    D1_AU_EXPORT AudioComponentPlugInInterface* TandemV2Factory(const AudioComponentDescription* description);
}
