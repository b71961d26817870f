/*
 * Reads the four wrapper options from the "TDConfig" dictionary inside the bundle's info
 * dictionary. Each option goes through one typed lookup that throws on a missing key or a wrong
 * type, so a returned configuration has every option read from the bundle.
 */
#include "tandemAU/TDConfig.h"

#include "tandemAU/TandemException.h"
#include "tandemAU/TandemFiles.h"

namespace d1tandem
{
namespace
{
bool readOption(CFDictionaryRef config, CFStringRef key)
{
    // The lookup checks the boolean type ID before returning, so the cast and CFBooleanGetValue
    // see a real CFBoolean.
    const auto value = static_cast<CFBooleanRef>(getValueOfKeyInDictionary(config, key, CFBooleanGetTypeID()));
    return CFBooleanGetValue(value) != 0;
}
} // namespace

TDConfig readConfiguration(CFBundleRef bundle)
{
    CFDictionaryRef info = bundle != nullptr ? CFBundleGetInfoDictionary(bundle) : nullptr;
    if (info == nullptr)
        throw TandemException("Could not get info dictionary for bundle");
    const auto config =
        static_cast<CFDictionaryRef>(getValueOfKeyInDictionary(info, CFSTR("TDConfig"), CFDictionaryGetTypeID()));
    TDConfig options;
    options.autoConvertPresets = readOption(config, CFSTR("AutoConvertPresets"));
    options.presetIsFXB = readOption(config, CFSTR("PresetIsFXB"));
    options.updateNameOnLoad = readOption(config, CFSTR("UpdateNameOnLoad"));
    options.canDoMonoIO = readOption(config, CFSTR("CanDoMonoIO"));
    return options;
}
} // namespace d1tandem
