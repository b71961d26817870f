/*
 * Fills the factory preset table from a list file of .aupreset names in the bundle's resources,
 * or, when the list is missing or refused, from presets made by the converter. A missing list
 * leads to writing those presets and the list into the folder and reading them back; a refused
 * list or a failed write leaves them in memory, found by name before any file. load keeps each
 * preset's name and VST data retained in parallel slots and appends pointers to the preset entries
 * into a CF array, all released by the destructor.
 */
#include "tandemAU/FactoryPresets.h"

#include "tandemAU/AUPresetFile.h"
#include "tandemAU/CFHolder.h"
#include "tandemAU/MacOSException.h"
#include "tandemAU/PresetConverter.h"
#include "tandemAU/TandemException.h"
#include "tandemAU/TandemFiles.h"
#include "tandemAU/TandemLog.h"

#include <cstring>

namespace d1tandem
{
namespace fm = d1platform::fileManager;

FactoryPresets::~FactoryPresets()
{
    for (std::int32_t i = 0; i < count; ++i)
    {
        if (presets[i].presetName != nullptr)
            CFRelease(presets[i].presetName);
        if (data[i] != nullptr)
            CFRelease(data[i]);
    }
    // The array was made with null callbacks and holds pointers into presets, so only the array
    // itself is released.
    if (array != nullptr)
        CFRelease(array);
}

void FactoryPresets::setup(const d1platform::FileRef& resources, PresetConverter& converter, bool presetIsFXB)
{
    const std::u16string name(u"TDFactoryPresets.txt");
    d1platform::FileRef listFile;
    OSStatus result = fm::makeChildRef(resources, name, listFile);
    if (result != 0 && result != d1platform::fileStatus::fileNotFound)
        throw MacOSException(result);
    std::vector<std::uint8_t> bytes;
    // Result 0 with a refused file counts as present, so the made presets stay in memory below
    // rather than overwriting it.
    if (result == 0 && loadRegularFile(listFile, maxTextFileBytes, bytes))
    {
        load(bytes.data(), bytes.size(), resources);
        return;
    }

    // Missing, or refused (its line names it): made from the programs.
    std::vector<PresetConverter::MadePreset> made;
    if (presetIsFXB)
    {
        const CFHolder bank(converter.createAUPresetOfCurrentBank("Default"));
        made.push_back({"FactoryPreset.aupreset", propertiesToXML(bank.get())});
        tandemLog("Converted single fxb factory preset");
    }
    else
        made = converter.presetsOfLoadedPrograms();
    std::string list;
    for (const auto& preset : made)
        list += preset.fileName + "\r";
    // Only a missing list is written: what stands in a refused one's place stays as it is.
    if (result == 0)
    {
        tandemLog("Using factory presets made from the programs, kept in memory");
        loadFromMemory(list, made, resources);
        return;
    }
    try
    {
        for (const auto& preset : made)
            saveFileReplacing(resources, preset.fileName, preset.xml.data(), preset.xml.size());
        // The list goes last: it marks the presets as complete.
        saveFileReplacing(resources, listName, list.data(), list.size());
    }
    catch (const MacOSException& e)
    {
        tandemLog("Could not write factory presets into the bundle (%s), using them from memory", e.what());
        loadFromMemory(list, made, resources);
        return;
    }
    // The list file may not have existed when the first reference was made, so a fresh one is
    // taken now that it is written.
    result = fm::makeChildRef(resources, name, listFile);
    if (result != 0)
        throw MacOSException(result);
    bytes = loadFromFile(listFile, maxTextFileBytes);
    load(bytes.data(), bytes.size(), resources);
}

void FactoryPresets::loadFromMemory(const std::string& list, std::vector<PresetConverter::MadePreset>& made,
                                    const d1platform::FileRef& resources)
{
    std::map<std::string, std::vector<std::uint8_t>> inMemory;
    for (auto& preset : made)
        inMemory[preset.fileName] = std::move(preset.xml);
    load(reinterpret_cast<const std::uint8_t*>(list.data()), list.size(), resources, inMemory);
}

void FactoryPresets::load(const std::uint8_t* list, std::size_t size, const d1platform::FileRef& folder,
                          const std::map<std::string, std::vector<std::uint8_t>>& made)
{
    // Thrown outside the try, so a second load reaches the caller rather than the log.
    if (array != nullptr)
        throw TandemException("loadFactoryPresets: factoryPresetsArray == 0");
    array = CFArrayCreateMutable(nullptr, maxPresets, nullptr);
    try
    {
        const std::uint8_t* end = list + size;
        const std::uint8_t* position = list;
        char line[maxLineLength + 1];
        // Stops at maxPresets entries even when the list goes on.
        while (position < end && count < maxPresets)
        {
            position = readLine(position, end, line);
            if (isCommentLine(line))
                continue;
            const char* fileName = line;
            while (*fileName == ' ')
                ++fileName;
            CFHolder properties;
            // Names made in memory win over files of the same name.
            const auto inMemory = made.find(fileName);
            if (inMemory != made.end())
                properties.reset(propertiesFromXML(inMemory->second.data(), inMemory->second.size()));
            else
            {
                // A listed name is a plain name of this folder: nothing may lead out of it.
                std::u16string units;
                if (std::strlen(fileName) > fm::maxNameUnits || std::strchr(fileName, '/') != nullptr
                    || std::strcmp(fileName, "..") == 0 || !d1platform::utf8ToUtf16(fileName, units))
                    throw MacOSException(d1platform::fileStatus::badName);
                d1platform::FileRef file;
                const OSStatus found = fm::makeChildRef(folder, units, file);
                if (found != 0)
                    throw MacOSException(found);
                properties.reset(loadProperties(file));
            }
            CFDataRef vstData = nullptr;
            CFStringRef name = nullptr;
            getPresetContents(properties.get(), vstData, name);
            presets[count].presetNumber = count;
            // Name and data are retained because properties releases the dictionary that owns them
            // at the end of this iteration.
            presets[count].presetName = CFRetain(name);
            data[count] = static_cast<CFDataRef>(CFRetain(vstData));
            CFArrayAppendValue(array, &presets[count]);
            ++count;
        }
        tandemLog("Successfully loaded %d factory presets", count);
    }
    catch (const std::exception& e)
    {
        // Any failure ends the loop but keeps the presets loaded before it, with count and the
        // array covering only those.
        tandemLog("Failed loading factory presets, caught exception: %s", e.what());
    }
    catch (...)
    {
        tandemLog("Failed loading factory presets (caught general exception)");
    }
}
} // namespace d1tandem
