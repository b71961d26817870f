#pragma once

#include "platform/AudioUnitInterface.h"
#include "platform/CoreFoundation.h"
#include "platform/FileManager.h"

#include <cstdint>
#include <string>
#include <vector>

namespace d1tandem
{
class VSTPlugIn;

/** Makes .aupreset files from the loaded effect's programs and converts the .fxp and
    .fxb files of the preset folders (Presets/<maker>/<product> of the audio folders)
    once. Made by the AU instance while it is constructed, on that thread; changes the
    effect's current program (and, for a bank, its programs) only while it runs. */
class PresetConverter final
{
public:
    /** One preset file made in memory: its file name and its XML bytes. */
    struct MadePreset
    {
        std::string fileName;
        std::vector<std::uint8_t> xml;
    };

    PresetConverter(VSTPlugIn& vst, const AudioComponentDescription& description, bool presetIsFXB);

    /** The current program (or, with whole banks, all of them) as a preset dictionary named
        name (UTF-8); the caller releases it. */
    CFMutableDictionaryRef createAUPresetOfCurrentProgram(const std::string& name);
    CFMutableDictionaryRef createAUPresetOfCurrentBank(const std::string& name);

    /** One preset per program with a usable name: names trimmed and made safe as file
        names, empty names and names met before skipped. The current program is selected
        again afterwards, also on failure. */
    std::vector<MadePreset> presetsOfLoadedPrograms();

    /** Both domains, user first; what either throws is logged. */
    void convertVSTPresets(const std::string& componentName);
    /** The preset folder of a domain for the component name (made where missing), then
        every .fxp or .fxb file directly in it. Throws on a folder error. */
    void convertVSTPresetsInDomain(d1platform::Domain domain, const std::string& componentName);
    /** Every .fxp (unless whole banks are kept) and .fxb file directly in folder. */
    void convertVSTPresetsInFolder(const d1platform::FileRef& folder);
    /** A file already converted is skipped; a failed conversion is logged and leaves no
        file behind. A bank split into programs leaves the effect's own state as it was. */
    void convertVSTPreset(const d1platform::FileRef& file, bool isBank);

    /** The child folder named name (ASCII 32..126, not "." or ".." and without "/"),
        made when missing. Throws MacOSException. */
    static d1platform::FileRef descendOrCreateFolder(const d1platform::FileRef& parent, const std::string& name);

private:
    void convertBankToPrograms(const d1platform::FileRef& file, const d1platform::FileRef& folder);
    CFMutableDictionaryRef wrap(std::uint8_t* image, std::size_t size, const std::string& name);

    VSTPlugIn& vst;
    AudioComponentDescription description;
    bool presetIsFXB;
};
} // namespace d1tandem
