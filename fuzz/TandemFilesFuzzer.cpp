// libFuzzer target for the AU wrapper's readers of bundle and preset files: the
// parameter mapping ("TDParameters.txt"), the factory preset list
// ("TDFactoryPresets.txt", naming files of a folder that holds two valid presets)
// and the .aupreset dictionary. The first byte chooses the reader (modulo 3); the
// rest is the file, copied to a buffer of exactly its size. Every input must be read
// or refused with the wrapper's exceptions; nothing may crash or leak.

#include "tandemAU/AUPresetFile.h"
#include "tandemAU/FactoryPresets.h"
#include "tandemAU/ParameterMapping.h"
#include "tandemAU/TandemException.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{
const AudioComponentDescription description = {0x61756678, 0x54647263, 0x4C6B6D72, 0, 0};

const char* presetNames[] = {"One", "Two"};
char presetFolder[] = "/tmp/tandem-files-fuzzer-XXXXXX";

void removePresetFolder()
{
    for (const char* name : presetNames)
        ::unlink((std::string(presetFolder) + "/" + name + ".aupreset").c_str());
    ::rmdir(presetFolder);
}

/** A temporary folder with "One.aupreset" and "Two.aupreset", removed when the process exits. */
d1platform::FileRef makePresetFolder()
{
    if (::mkdtemp(presetFolder) == nullptr)
        std::abort();
    std::atexit(removePresetFolder);
    d1platform::FileRef folder{presetFolder};
    for (const char* name : presetNames)
    {
        const std::uint8_t vstData[] = {1, 2, 3, 4};
        CFStringRef presetName = CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8);
        CFMutableDictionaryRef preset = d1tandem::createAUPresetWithVSTData(sizeof vstData, vstData, presetName, description);
        d1platform::FileRef file;
        const std::string fileName = std::string(name) + ".aupreset";
        const std::u16string units(fileName.begin(), fileName.end());
        if (d1platform::fileManager::createFile(folder, units, &file) != 0)
            std::abort();
        d1tandem::saveProperties(preset, file);
        CFRelease(preset);
        CFRelease(presetName);
    }
    return folder;
}

void readParameterMapping(const std::uint8_t* bytes, std::size_t size)
{
    d1tandem::ParameterMapping mapping(16);
    try
    {
        mapping.read(bytes, size);
    }
    catch (const d1tandem::TandemException&)
    {
        return; // no header line, or too many lines
    }
    for (std::int32_t position = 0; position < mapping.getMappedCount(); ++position)
    {
        const std::int32_t parameter = mapping.getMappedParameter(position);
        if (parameter < 0 || parameter >= 16 || mapping.getInfo(parameter) == nullptr)
            std::abort();
    }
}

void readFactoryPresets(const std::uint8_t* bytes, std::size_t size)
{
    static const d1platform::FileRef folder = makePresetFolder();
    d1tandem::FactoryPresets presets;
    presets.load(bytes, size, folder); // failures are logged, never thrown
    if (presets.getCount() < 0 || presets.getCount() > d1tandem::FactoryPresets::maxPresets)
        std::abort();
    for (std::int32_t i = 0; i < presets.getCount(); ++i)
        if (presets.getData(i) == nullptr || presets.getPreset(i).presetName == nullptr)
            std::abort();
}

void readAUPreset(const std::uint8_t* bytes, std::size_t size)
{
    CFPropertyListRef list = nullptr;
    try
    {
        list = d1tandem::propertiesFromXML(bytes, size);
        CFDataRef vstData = nullptr;
        CFStringRef name = nullptr;
        d1tandem::getPresetContents(list, vstData, name);
        if (vstData == nullptr || name == nullptr)
            std::abort();
    }
    catch (const d1tandem::TandemException&)
    {
    }
    if (list != nullptr)
        CFRelease(list);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size == 0)
        return 0;
    const size_t fileSize = size - 1;
    const auto file = std::make_unique<uint8_t[]>(fileSize);
    if (fileSize > 0)
        std::memcpy(file.get(), bytes + 1, fileSize);
    switch (bytes[0] % 3)
    {
    case 0: readParameterMapping(file.get(), fileSize); break;
    case 1: readFactoryPresets(file.get(), fileSize); break;
    default: readAUPreset(file.get(), fileSize); break;
    }
    return 0;
}
