/*
 * Turns VST program and bank files into AU preset files, and turns the loaded effect's programs
 * into in-memory presets. convertVSTPresets walks the user domain and then the local one.
 * convertVSTPresetsInDomain descends to Presets and then to one folder per colon-separated part of
 * the component name, and convertVSTPresetsInFolder lists that folder once and hands each program
 * or bank file to convertVSTPreset. A bank split into programs goes through convertBankToPrograms,
 * which loads the bank into the effect, collects presets with presetsOfLoadedPrograms and puts the
 * effect's own bank and program back before writing. An existing preset file or folder marks a
 * source as converted, so later runs skip it.
 */
#include "tandemAU/PresetConverter.h"

#include "tandemAU/AUPresetFile.h"
#include "tandemAU/CFHolder.h"
#include "tandemAU/ComponentSupport.h"
#include "tandemAU/MacOSException.h"
#include "tandemAU/TandemException.h"
#include "tandemAU/TandemFiles.h"
#include "tandemAU/TandemLog.h"
#include "tandemAU/VSTPlugIn.h"

#include "platform/FolderIterator.h"
#include "platform/LaunchServices.h"

#include <algorithm>
#include <memory>
#include <set>

namespace d1tandem
{
namespace fm = d1platform::fileManager;
namespace status = d1platform::fileStatus;
using d1platform::FileRef;

namespace
{
/** The longest a file name may be, in bytes of its UTF-8 form. */
constexpr size_t maxFileNameBytes = 255;

/** name cut to whole characters so that it and suffix (ASCII) make a file name that fits. */
std::u16string fittingFileName(const std::u16string& name, const std::u16string& suffix)
{
    // The byte count starts at the suffix's length, since each ASCII unit of it is one UTF-8 byte.
    // Each character of name then adds its UTF-8 length while the total stays within 255. Example:
    // 250 ASCII units with ".aupreset" (9) keep 246, because 9 + 246 = 255 and one more would make
    // 256.
    size_t bytes = suffix.size();
    size_t keep = 0;
    while (keep < name.size())
    {
        const char16_t unit = name[keep];
        // A high surrogate (D800..DBFF) followed by a low one (DC00..DFFF) is one character of 4
        // UTF-8 bytes and is kept or dropped as a whole, so the cut never splits a pair; a lone
        // surrogate is counted as 3 bytes.
        const bool pair = unit >= 0xD800 && unit < 0xDC00 && keep + 1 < name.size() && name[keep + 1] >= 0xDC00
                          && name[keep + 1] < 0xE000;
        const size_t characterBytes = pair ? 4 : unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        if (bytes + characterBytes > maxFileNameBytes)
            break;
        bytes += characterBytes;
        keep += pair ? 2 : 1;
    }
    return name.substr(0, keep);
}

/** Whether an item could be made; an item already there means the file was converted
    before, any other failure is logged (and the file stays unconverted). */
bool created(OSStatus result, const FileRef& file)
{
    // The duplicate-name status gives false without a log, so a source whose preset already exists
    // is skipped quietly.
    if (result != 0 && result != status::duplicateName)
        tandemLog("Failed converting preset %s: cannot create its preset (status %d)", file.path.c_str(),
                  static_cast<int>(result));
    return result == 0;
}

std::u16string toUnits(const std::string& text)
{
    std::u16string units;
    // Text that is not valid UTF-8 becomes a bad-name MacOSException rather than an empty name.
    if (!d1platform::utf8ToUtf16(text, units))
        throw MacOSException(status::badName);
    return units;
}

std::string trimmed(const std::string& text)
{
    // Only space characters are trimmed, from both ends: "  Pad 1 " gives "Pad 1", and a text of
    // spaces only gives an empty string.
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool equalsIgnoringCase(const std::u16string& text, const char* ascii)
{
    size_t i = 0;
    // Only ASCII capitals in text are folded, so ascii must be lower case. Both must end together,
    // so "FXP" matches "fxp" but "fxpx" and "fx" do not.
    for (; i < text.size() && ascii[i] != '\0'; ++i)
    {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != static_cast<char16_t>(ascii[i]))
            return false;
    }
    return i == text.size() && ascii[i] == '\0';
}

constexpr OSType programFileType = 0x41467850; // 'AFxP'
constexpr OSType bankFileType = 0x41467842; // 'AFxB'
} // namespace

PresetConverter::PresetConverter(VSTPlugIn& newVst, const AudioComponentDescription& newDescription,
                                 bool newPresetIsFXB)
    : vst(newVst), description(newDescription), presetIsFXB(newPresetIsFXB)
{
}

CFMutableDictionaryRef PresetConverter::wrap(std::uint8_t* image, std::size_t size, const std::string& name)
{
    // Ownership of image is taken first, so it is freed with delete[] on every path out of this
    // method, the throw below included.
    std::unique_ptr<std::uint8_t[]> owned(image);
    if (image == nullptr || size == 0)
        throw TandemException("Could not create VST preset data");
    CFStringRef cfName = createStringOfText(name.c_str());
    CFHolder nameHolder(cfName);
    return createAUPresetWithVSTData(size, image, cfName, description);
}

CFMutableDictionaryRef PresetConverter::createAUPresetOfCurrentProgram(const std::string& name)
{
    std::size_t size = 0;
    std::uint8_t* image = vst.createFXP(size);
    return wrap(image, size, name);
}

CFMutableDictionaryRef PresetConverter::createAUPresetOfCurrentBank(const std::string& name)
{
    std::size_t size = 0;
    std::uint8_t* image = vst.createFXB(size);
    return wrap(image, size, name);
}

std::vector<PresetConverter::MadePreset> PresetConverter::presetsOfLoadedPrograms()
{
    std::vector<MadePreset> made;
    // An effect without programs has none to make presets of, and none to select again.
    if (vst.getProgramCount() <= 0)
        return made;
    // The selected program is remembered and selected again on both the normal and the failing
    // path, since stepping through the programs changes the effect's selection.
    const std::int32_t remembered = vst.getCurrentProgram();
    std::set<std::string> seen;
    try
    {
        // The program count is asked again on each pass. A program whose trimmed and sanitised
        // name is empty, or equals one met earlier, makes no preset, so with two programs named
        // "Init" only the first is kept.
        for (std::int32_t i = 0; i < vst.getProgramCount(); ++i)
        {
            vst.setCurrentProgram(i);
            char programName[32] = {};
            vst.getCurrentProgramName(programName);
            const std::string name = trimmed(programName);
            // Program names come from the effect or from a bank file of anyone's making.
            const std::string fileBase = sanitisePresetName(name);
            if (fileBase.empty() || !seen.insert(fileBase).second)
                continue;
            CFHolder preset(createAUPresetOfCurrentProgram(name));
            // The dictionary is turned into XML bytes here, so the presets no longer depend on the
            // program selection and can be written after the caller restores the effect.
            made.push_back({fileBase + ".aupreset", propertiesToXML(preset.get())});
        }
    }
    catch (...)
    {
        vst.setCurrentProgram(remembered);
        throw;
    }
    vst.setCurrentProgram(remembered);
    return made;
}

FileRef PresetConverter::descendOrCreateFolder(const FileRef& parent, const std::string& name)
{
    // Each byte must be printable ASCII 32..126. Any other byte, including every byte of a
    // multibyte UTF-8 character, is logged and refused with a bad-name status.
    for (const char c : name)
    {
        if (c < 32 || c > 126)
        {
            tandemLog("Folder name contained invalid character (ascii %d)", static_cast<unsigned char>(c));
            throw MacOSException(status::badName);
        }
    }
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        throw MacOSException(status::badName);
    const std::u16string units = toUnits(name);
    FileRef folder;
    // Only a not-found result leads to creation; an existing child is reused, and any other status
    // is thrown.
    OSStatus result = fm::makeChildRef(parent, units, folder);
    if (result == status::fileNotFound)
        result = fm::createFolder(parent, units, &folder);
    if (result != 0)
        throw MacOSException(result);
    return folder;
}

void PresetConverter::convertVSTPresets(const std::string& componentName)
{
    // The user domain is tried first, and a failure there is logged without stopping the local
    // domain.
    const std::pair<d1platform::Domain, const char*> domains[] = {{d1platform::Domain::user, "user"},
                                                                  {d1platform::Domain::local, "local"}};
    for (const auto& [domain, domainName] : domains)
    {
        try
        {
            convertVSTPresetsInDomain(domain, componentName);
        }
        catch (const std::exception& e)
        {
            tandemLog("Failed converting presets in %s domain, caught exception: %s", domainName, e.what());
        }
        catch (...)
        {
            tandemLog("Failed converting presets in %s domain (caught general exception)", domainName);
        }
    }
}

void PresetConverter::convertVSTPresetsInDomain(d1platform::Domain domain, const std::string& componentName)
{
    FileRef folder;
    const OSStatus found = fm::findFolder(domain, 0x6164696F /* 'adio' */, folder);
    if (found != 0)
        throw MacOSException(found);
    folder = descendOrCreateFolder(folder, "Presets");
    // The component name is split at colons into trimmed folder names, with empty parts skipped:
    // "Maker: Synth" descends into Presets/Maker/Synth. The loop runs while start is at most the
    // size, so the part after the last colon is taken. A name ending in a colon finishes with
    // start one past the size.
    size_t start = 0;
    while (start <= componentName.size())
    {
        size_t colon = componentName.find(':', start);
        if (colon == std::string::npos)
            colon = componentName.size();
        const std::string part = trimmed(componentName.substr(start, colon - start));
        if (!part.empty())
            folder = descendOrCreateFolder(folder, part);
        start = colon + 1;
    }
    convertVSTPresetsInFolder(folder);
}

void PresetConverter::convertVSTPresetsInFolder(const FileRef& folder)
{
    d1platform::FolderIterator iterator;
    OSStatus result = iterator.open(folder);
    if (result != 0)
        throw MacOSException(result);
    // The whole listing is gathered first, 64 items a call; the batch of the call that reports no
    // more items is still appended.
    std::vector<FileRef> items;
    bool more = true;
    while (more)
    {
        std::vector<FileRef> batch;
        result = iterator.next(64, batch);
        if (result == status::noMoreItems)
            more = false;
        else if (result != 0)
            throw MacOSException(result);
        items.insert(items.end(), batch.begin(), batch.end());
    }
    iterator.close();
    // Conversion adds items to this folder; only what was there before is looked at.
    for (const FileRef& item : items)
    {
        d1platform::ItemInfo info;
        if (d1platform::launchServices::copyItemInfo(item, info) != 0)
            continue;
        if (info.isInvisible)
            continue;
        // An item counts by its file type code or by its extension in any letter case, so a typed
        // file with no extension is found too.
        const bool isProgram = info.fileType == programFileType || equalsIgnoringCase(info.extension, "fxp");
        const bool isBank = info.fileType == bankFileType || equalsIgnoringCase(info.extension, "fxb");
        if (!isProgram && !isBank)
            continue;
        // Program files are skipped when whole banks are kept as presets; banks are converted
        // either way.
        if (isProgram && presetIsFXB)
            continue;
        if (!info.isPlainFile)
        {
            // The path is logged only when it is at most 1023 bytes long.
            if (item.path.size() <= 1023)
                tandemLog("%s is not a regular file: refused unread", item.path.c_str());
            continue;
        }
        if (item.path.size() <= 1023)
            tandemLog("Found %s: %s", isBank ? "fxb" : "fxp", item.path.c_str());
        convertVSTPreset(item, isBank);
    }
}

void PresetConverter::convertVSTPreset(const FileRef& file, bool isBank)
{
    FileRef made;
    bool madeFolder = false;
    try
    {
        std::u16string name;
        FileRef parent;
        OSStatus result = fm::getName(file, name);
        if (result == 0)
            result = fm::getParent(file, parent);
        if (result != 0)
            throw MacOSException(result);
        const size_t extensionStart = d1platform::launchServices::findExtensionStart(name);
        // With no extension the whole name is the base; otherwise the unit just before the
        // extension start is dropped as well.
        std::u16string base = extensionStart == std::u16string::npos ? name : name.substr(0, extensionStart - 1);

        // Unless whole banks are kept, a bank becomes a folder named after it holding one preset
        // per program. A failed or duplicate creation returns before the cleanup below, so a
        // folder from an earlier run is never removed.
        if (isBank && !presetIsFXB)
        {
            if (!created(fm::createFolder(parent, base, &made), file))
                return;
            madeFolder = true;
            convertBankToPrograms(file, made);
            tandemLog("Successfully converted fxb to multiple presets");
            return;
        }

        // The base is shortened to maxPresetBaseUnits units, then cut further to whole characters
        // that fit 255 UTF-8 bytes together with ".aupreset".
        if (base.size() > maxPresetBaseUnits)
            base.resize(maxPresetBaseUnits);
        // A name that fits as a program file may not fit with the longer extension.
        base = fittingFileName(base, u".aupreset");
        if (!created(fm::createFile(parent, base + u".aupreset", &made), file))
            return;
        // The empty preset file already exists when the source is read, so an empty or failing
        // read reaches the cleanup that deletes it.
        const std::vector<std::uint8_t> bytes = loadFromFile(file, VSTPlugIn::maxImageSize);
        if (bytes.empty())
            throw EOFException("End of file error");
        // The preset is named with the shortened base, not the source's full file name.
        CFStringRef presetName = CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(base.data()),
                                                              static_cast<CFIndex>(base.size()));
        CFHolder nameHolder(presetName);
        CFHolder preset(createAUPresetWithVSTData(bytes.size(), bytes.data(), presetName, description));
        saveProperties(preset.get(), made);
        tandemLog("Successfully converted %s to single preset", isBank ? "fxb" : "fxp");
        return;
    }
    catch (const std::exception& e)
    {
        tandemLog("Failed converting preset, caught exception: %s", e.what());
    }
    catch (...)
    {
        tandemLog("Failed converting preset (caught general exception)");
    }
    // A file or folder left behind would make every later run skip this preset.
    if (!made.path.empty())
    {
        // A made folder's children, as listed by one call of up to 1024 items, are deleted before
        // the folder itself.
        if (madeFolder)
        {
            d1platform::FolderIterator iterator;
            std::vector<FileRef> children;
            if (iterator.open(made) == 0)
            {
                iterator.next(1024, children);
                iterator.close();
            }
            for (const FileRef& child : children)
                fm::deleteItem(child);
        }
        fm::deleteItem(made);
    }
}

void PresetConverter::convertBankToPrograms(const FileRef& file, const FileRef& folder)
{
    // The source bytes are read before the effect is touched, so a read failure leaves its state
    // alone.
    const std::vector<std::uint8_t> bytes = loadFromFile(file, VSTPlugIn::maxImageSize);
    // The instance's own programs are put back afterwards: opening an AU must not replace them.
    std::size_t ownSize = 0;
    // A snapshot of the effect's own bank and selected program. restore loads the snapshot only
    // when one was made with a nonzero size, and selects the program only if the effect has
    // programs.
    std::unique_ptr<std::uint8_t[]> own(vst.createFXB(ownSize));
    const std::int32_t ownProgram = vst.getCurrentProgram();
    auto restore = [&]() {
        if (own != nullptr && ownSize > 0)
            vst.loadFXPOrFXB(ownSize, own.get());
        if (vst.getProgramCount() > 0)
            vst.setCurrentProgram(ownProgram);
    };
    std::vector<MadePreset> presets;
    try
    {
        vst.loadFXPOrFXB(bytes.size(), bytes.data());
        presets = presetsOfLoadedPrograms();
    }
    catch (...)
    {
        restore();
        throw;
    }
    // The effect is restored before any file is written, so a write failure after this point
    // leaves its state as it was.
    restore();
    for (const MadePreset& preset : presets)
    {
        FileRef made;
        const std::u16string units = toUnits(preset.fileName);
        FileRef existing;
        // A file of the same name already in the folder is deleted, so the create below does not
        // fail with a duplicate name. Any create failure is thrown, which makes convertVSTPreset
        // delete the whole folder.
        if (fm::makeChildRef(folder, units, existing) == 0)
            fm::deleteItem(existing);
        const OSStatus result = fm::createFile(folder, units, &made);
        if (result != 0)
            throw MacOSException(result);
        saveToFile(made, preset.xml);
        tandemLog("Converted program: %s", preset.fileName.c_str());
    }
}
} // namespace d1tandem
