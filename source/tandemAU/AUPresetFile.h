#pragma once

#include "platform/AudioUnitInterface.h"
#include "platform/CoreFoundation.h"
#include "platform/FileManager.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The .aupreset dictionary ("version", "type", "subtype", "manufacturer", "name",
// "vstdata") and its XML files. Failures throw the wrapper's exceptions. Run on the
// thread that constructs an AU instance (and, for the dictionary, any thread).
namespace d1tandem
{
/** A preset file's name keeps at most this many UTF-16 units before ".aupreset". */
constexpr std::size_t maxPresetBaseUnits = 246;

/** A new dictionary with the six keys; the caller releases it. bytes and name must not be null. */
CFMutableDictionaryRef createAUPresetWithVSTData(std::size_t size, const void* bytes, CFStringRef name,
                                                 const AudioComponentDescription& description);
/** Stores a signed 32-bit number under key. */
void addIntToDictionary(CFMutableDictionaryRef dictionary, CFStringRef key, std::int32_t value);

/** The list's XML bytes; TandemException when it cannot be written as XML. */
std::vector<std::uint8_t> propertiesToXML(CFPropertyListRef list);
/** The list made from XML bytes; the caller releases it. Not a property list: TandemException
    "Could not create property list from XML data (%s)" (the parser's text). */
CFPropertyListRef propertiesFromXML(const std::uint8_t* bytes, std::size_t size);
/** Writes the list's XML into a freshly made file. */
void saveProperties(CFPropertyListRef list, const d1platform::FileRef& file);
CFPropertyListRef loadProperties(const d1platform::FileRef& file);

/** "vstdata" and "name" of a preset dictionary, not retained. Not a dictionary:
    FormatException "Invalid AUPreset format"; then as getValueOfKeyInDictionary. */
void getPresetContents(CFPropertyListRef list, CFDataRef& vstData, CFStringRef& name);

/** A preset name made safe as a file name of one folder (UTF-8): no "/" or "\", no
    control chars, no ".." and no leading ".", no surrounding spaces, at most
    maxPresetBaseUnits UTF-16 units. Empty when nothing usable is left. */
std::string sanitisePresetName(const std::string& name);
} // namespace d1tandem
