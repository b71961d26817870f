#pragma once

#include "platform/AudioUnitInterface.h"
#include "platform/CoreFoundation.h"
#include "platform/FileManager.h"
#include "tandemAU/PresetConverter.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace d1tandem
{

/** The AU instance's factory presets: the .aupreset files that "TDFactoryPresets.txt"
    in the bundle's resources folder lists, made from the effect's programs when the
    list is missing. Owned by the AU instance; filled once at construction, then read. */
class FactoryPresets final
{
public:
    static constexpr std::int32_t maxPresets = 128;
    static constexpr const char* listName = "TDFactoryPresets.txt";

    FactoryPresets() = default;
    ~FactoryPresets();
    FactoryPresets(const FactoryPresets&) = delete;
    FactoryPresets& operator=(const FactoryPresets&) = delete;

    /** Reads the list, writing it and its presets first when it is missing. Writes go
        through temporary files; when the bundle is read-only that is logged and the
        presets are taken from memory. A list that is not a regular file of at most
        maxTextFileBytes is refused with a line naming it, and the presets are made from the
        programs, kept in memory. A file error other than a missing list throws. */
    void setup(const d1platform::FileRef& resources, PresetConverter& converter, bool presetIsFXB);

    /** Loads the presets the list names (up to 128). A listed file is looked for in
        made first, then in the folder. A failure is logged; the presets before it stay. */
    void load(const std::uint8_t* list, std::size_t size, const d1platform::FileRef& folder,
              const std::map<std::string, std::vector<std::uint8_t>>& made = {});

    std::int32_t getCount() const { return count; }
    /** Number i and its name (not retained). */
    const AUPreset& getPreset(std::int32_t index) const { return presets[index]; }
    /** The preset's "vstdata", not retained. */
    CFDataRef getData(std::int32_t index) const { return data[index]; }
    /** Pointers to the preset records, made on the first load; not retained. */
    CFArrayRef getArray() const { return array; }

private:
    /** load() of a list whose presets were made here and not written. */
    void loadFromMemory(const std::string& list, std::vector<PresetConverter::MadePreset>& made,
                        const d1platform::FileRef& resources);

    AUPreset presets[maxPresets] = {};
    CFDataRef data[maxPresets] = {};
    std::int32_t count = 0;
    CFMutableArrayRef array = nullptr;
};
} // namespace d1tandem
