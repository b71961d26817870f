/*
 * Builds the .aupreset dictionary around VST data, converts property lists to XML bytes and back,
 * and reads a preset's "vstdata" and "name" back out. saveProperties and loadProperties simply
 * compose the XML conversions with the file helpers, so their failures surface as those functions'
 * exceptions. sanitisePresetName stands apart: it filters characters, trims, cuts to a UTF-16
 * bound and, for text that is not UTF-8, converts from Mac Roman.
 */
#include "tandemAU/AUPresetFile.h"

#include "tandemAU/TandemException.h"
#include "tandemAU/TandemFiles.h"

#include <cstdio>

namespace d1tandem
{
void addIntToDictionary(CFMutableDictionaryRef dictionary, CFStringRef key, std::int32_t value)
{
    // The dictionaries made here use the CF type callbacks, which retain the number, so this
    // reference is released at once.
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &value);
    CFDictionarySetValue(dictionary, key, number);
    CFRelease(number);
}

CFMutableDictionaryRef createAUPresetWithVSTData(std::size_t size, const void* bytes, CFStringRef name,
                                                 const AudioComponentDescription& description)
{
    if (bytes == nullptr || name == nullptr)
        throw TandemException("createAUPresetWithVSTData: bytes != 0 && name != 0");
    CFMutableDictionaryRef dictionary =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    addIntToDictionary(dictionary, CFSTR("version"), 1);
    // Four-char codes are stored as signed numbers, so a code whose top byte is 0x80 or above
    // comes out negative.
    addIntToDictionary(dictionary, CFSTR("type"), static_cast<std::int32_t>(description.componentType));
    addIntToDictionary(dictionary, CFSTR("subtype"), static_cast<std::int32_t>(description.componentSubType));
    addIntToDictionary(dictionary, CFSTR("manufacturer"),
                       static_cast<std::int32_t>(description.componentManufacturer));
    CFDictionarySetValue(dictionary, CFSTR("name"), name);
    // CFDataCreate copies the bytes, so the caller's buffer need not outlive the dictionary.
    CFDataRef data = CFDataCreate(nullptr, static_cast<const UInt8*>(bytes), static_cast<CFIndex>(size));
    CFDictionarySetValue(dictionary, CFSTR("vstdata"), data);
    CFRelease(data);
    return dictionary;
}

std::vector<std::uint8_t> propertiesToXML(CFPropertyListRef list)
{
    CFErrorRef error = nullptr;
    CFDataRef data = CFPropertyListCreateData(nullptr, list, kCFPropertyListXMLFormat_v1_0, 0, &error);
    if (error != nullptr)
        CFRelease(error);
    if (data == nullptr)
        throw TandemException("Could not create XML data from property list");
    const UInt8* bytes = CFDataGetBytePtr(data);
    std::vector<std::uint8_t> xml(bytes, bytes + CFDataGetLength(data));
    CFRelease(data);
    return xml;
}

CFPropertyListRef propertiesFromXML(const std::uint8_t* bytes, std::size_t size)
{
    CFDataRef data = CFDataCreate(nullptr, bytes, static_cast<CFIndex>(size));
    CFErrorRef error = nullptr;
    CFPropertyListRef list = CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, &error);
    CFRelease(data);
    if (list != nullptr)
    {
        if (error != nullptr)
            CFRelease(error);
        return list;
    }
    // On failure the parser's description, cut to 199 bytes, goes into the message; without one
    // the plain text is thrown.
    char text[256] = {};
    if (error != nullptr)
    {
        CFStringRef description = CFErrorCopyDescription(error);
        if (description != nullptr)
        {
            char reason[200] = {};
            CFStringGetCString(description, reason, sizeof(reason), kCFStringEncodingUTF8);
            std::snprintf(text, sizeof(text), "Could not create property list from XML data (%s)", reason);
            CFRelease(description);
        }
        CFRelease(error);
    }
    throw TandemException(text[0] != '\0' ? text : "Could not create property list from XML data");
}

void saveProperties(CFPropertyListRef list, const d1platform::FileRef& file)
{
    saveToFile(file, propertiesToXML(list));
}

CFPropertyListRef loadProperties(const d1platform::FileRef& file)
{
    const std::vector<std::uint8_t> bytes = loadFromFile(file, maxAUPresetFileBytes);
    return propertiesFromXML(bytes.data(), bytes.size());
}

void getPresetContents(CFPropertyListRef list, CFDataRef& vstData, CFStringRef& name)
{
    if (list == nullptr || CFGetTypeID(list) != CFDictionaryGetTypeID())
        throw FormatException("Invalid AUPreset format");
    const auto dictionary = static_cast<CFDictionaryRef>(list);
    vstData = static_cast<CFDataRef>(getValueOfKeyInDictionary(dictionary, CFSTR("vstdata"), CFDataGetTypeID()));
    name = static_cast<CFStringRef>(getValueOfKeyInDictionary(dictionary, CFSTR("name"), CFStringGetTypeID()));
}

std::string sanitisePresetName(const std::string& name)
{
    std::string cleaned;
    for (const char c : name)
    {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes and DEL are dropped; bytes 128 and up pass, as they may be UTF-8 or Mac
        // Roman.
        if (byte < 32 || byte == 127)
            continue;
        // E.g. " a/b " becomes " a-b " here and "a-b" after trimming.
        if (c == '/' || c == '\\')
            cleaned += '-';
        else if (c == '.' && !cleaned.empty() && cleaned.back() == '.')
            continue; // ".." never survives
        else
            cleaned += c;
    }
    // Leading spaces and dots go: "..x", already ".x" above, becomes "x"; a name of only dots and
    // spaces answers empty.
    const size_t first = cleaned.find_first_not_of(" .");
    if (first == std::string::npos)
        return std::string();
    cleaned = cleaned.substr(first);
    cleaned.erase(cleaned.find_last_not_of(' ') + 1);

    // Cut at a whole character once the UTF-16 length would pass the bound; bytes that
    // are not UTF-8 count as one unit each (they were Mac Roman chars).
    size_t keep = 0;
    size_t count = 0;
    for (size_t i = 0; i < cleaned.size();)
    {
        const auto lead = static_cast<unsigned char>(cleaned[i]);
        // Length comes from the lead byte alone, a stray continuation byte counting one; a 4-byte
        // character costs two UTF-16 units, so with 245 already used the loop stops before it.
        size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // A sequence cut off by the end is taken byte by byte, so i never passes size.
        if (i + length > cleaned.size())
            length = 1;
        const size_t charUnits = length == 4 ? 2 : 1;
        if (count + charUnits > maxPresetBaseUnits)
            break;
        count += charUnits;
        i += length;
        keep = i;
    }
    cleaned.resize(keep);
    // The cut may leave a trailing space.
    cleaned.erase(cleaned.find_last_not_of(' ') + 1);
    // A name that is not UTF-8 is read as Mac Roman bytes and written as UTF-8.
    std::u16string check;
    // Only text that fails UTF-8 conversion as a whole is reread as Mac Roman; if that conversion
    // fails or does not fit the buffer, the name becomes empty.
    if (!d1platform::utf8ToUtf16(cleaned, check))
    {
        std::string converted;
        CFStringRef text = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(cleaned.data()),
                                                   static_cast<CFIndex>(cleaned.size()), kCFStringEncodingMacRoman,
                                                   false);
        if (text != nullptr)
        {
            char buffer[4 * maxPresetBaseUnits + 1] = {};
            if (CFStringGetCString(text, buffer, sizeof(buffer), kCFStringEncodingUTF8))
                converted = buffer;
            CFRelease(text);
        }
        cleaned = converted;
    }
    return cleaned;
}
} // namespace d1tandem
