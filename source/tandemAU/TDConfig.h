#pragma once

#include "platform/CoreFoundation.h"

namespace d1tandem
{
/** The four wrapper options of the "TDConfig" dictionary in the AU bundle's
    Info.plist. A value held by the AU instance; read once at construction. */
struct TDConfig
{
    bool autoConvertPresets = false;
    bool presetIsFXB = false;
    bool updateNameOnLoad = false;
    bool canDoMonoIO = false;
};

/** All four keys are required booleans. No info dictionary: TandemException "Could not
    get info dictionary for bundle"; a missing key: TandemException "Missing key in
    dictionary"; a value of another type: FormatException "Value in dictionary is not of
    expected type". */
TDConfig readConfiguration(CFBundleRef bundle);
} // namespace d1tandem
