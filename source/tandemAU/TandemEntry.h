#pragma once

#include "platform/AudioUnitInterface.h"
#include "platform/CoreFoundation.h"

#include <cstdint>

extern "C"
{
    /** The plug-in's AU v1 component entry: Open (-1), Close (-2), CanDo (-3), Version
        (-4) and the AU selectors, each as a parameter block whose first slot is the
        instance; storage is what the entry last stored for that instance. Answers a
        status; never throws; -3000 when the host-services library is missing. Any
        thread. */
    D1_AU_EXPORT std::int32_t TandemEntry(ComponentParameters* params, void* storage);

    /** The Carbon view entry, which this plug-in does not offer: every selector
        answers 0x80008002 (-3000 when the host-services library is missing). */
    D1_AU_EXPORT std::int32_t TandemViewEntry(ComponentParameters* params, void* storage);
}
