/*
 * Builds the AU parameter table from a tab-separated TDParameters.txt: each accepted line maps one
 * VST parameter number to an AudioUnitParameterInfo and, for a bar-separated list, to an array of
 * value names. setup() finds the file in the resources folder. When the file is missing, setup()
 * writes a default made by probing the plug-in. It parses that text from memory when the file
 * cannot be written or is refused. read() parses once, dropping the header line and comment lines;
 * readLine() checks every field before it fills an info, whose CF strings and arrays the
 * destructor releases.
 */
#include "tandemAU/ParameterMapping.h"

#include "tandemAU/ComponentSupport.h"
#include "tandemAU/MacOSException.h"
#include "tandemAU/TandemException.h"
#include "tandemAU/TandemFiles.h"
#include "tandemAU/TandemLog.h"
#include "tandemAU/VSTPlugIn.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace d1tandem
{
namespace fm = d1platform::fileManager;

namespace
{
// The first line of the default text; read() drops the first line unparsed, so these columns only
// label the fields.
constexpr const char* header = "vst param #\tname\tmin\tmax\tdisplay\tunit\tdefault\r";

/** Field 1: a decimal number within int32 and nothing else (the "+" already removed). */
bool parseParameterNumber(const char* text, std::int32_t& number)
{
    // Only a sign or a digit may start the field; strtol would otherwise skip leading whitespace
    // and take a '+' sign.
    if (*text == '\0' || !(*text == '-' || (*text >= '0' && *text <= '9')))
        return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Refuses overflow (errno), no digits, trailing text such as "12x", and values beyond int32
    // where long is wider.
    if (errno != 0 || end == text || *end != '\0' || value < INT32_MIN || value > INT32_MAX)
        return false;
    number = static_cast<std::int32_t>(value);
    return true;
}

/** The whole text is one finite float, nothing left over. */
bool parseWholeFloat(const std::string& text, double& value)
{
    const char* start = text.c_str();
    char* end = nullptr;
    value = std::strtod(start, &end);
    // "1.5 dB" fails on its leftover text, and "inf" or "nan" fail as not finite, so such a
    // display does not count as numeric.
    return end != start && *end == '\0' && std::isfinite(value);
}

std::string withoutLeadingSpaces(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

void appendLine(std::string& out, std::int32_t index, const std::string& name, double minimum, double maximum,
                char display, const std::string& unit, double defaultValue)
{
    char line[1024];
    // One tab-separated record ending in '\r', in the header's column order; %g writes 0.5 as
    // "0.5" and 1000000 as "1e+06".
    std::snprintf(line, sizeof(line), "%d\t%s\t%g\t%g\t%c\t%s\t%g\r", index, name.c_str(), minimum, maximum,
                  display, unit.c_str(), defaultValue);
    out += line;
}
} // namespace

// A negative count gives an empty table, so every lookup answers null and every line's number is
// refused.
ParameterMapping::ParameterMapping(std::int32_t vstParameterCount)
    : infos(static_cast<size_t>(vstParameterCount > 0 ? vstParameterCount : 0)),
      valueStrings(infos.size(), nullptr)
{
    // Zeroed so that readLine()'s name and cfNameString checks see the slot as not yet mapped.
    for (auto& info : infos)
        std::memset(&info, 0, sizeof(info));
}

ParameterMapping::~ParameterMapping()
{
    // Unmapped entries still hold null from the zeroing, so only what readLine() created is
    // released.
    for (auto& info : infos)
    {
        if (info.unitName != nullptr)
            CFRelease(info.unitName);
        if (info.cfNameString != nullptr)
            CFRelease(info.cfNameString);
    }
    for (CFArrayRef names : valueStrings)
        if (names != nullptr)
            CFRelease(names);
}

const AudioUnitParameterInfo* ParameterMapping::getInfo(std::int32_t vstParameter) const
{
    // Out-of-range numbers give null; an in-range number that no line mapped gives a zeroed info.
    if (vstParameter < 0 || static_cast<size_t>(vstParameter) >= infos.size())
        return nullptr;
    return &infos[static_cast<size_t>(vstParameter)];
}

CFArrayRef ParameterMapping::getValueStrings(std::int32_t vstParameter) const
{
    if (vstParameter < 0 || static_cast<size_t>(vstParameter) >= valueStrings.size())
        return nullptr;
    return valueStrings[static_cast<size_t>(vstParameter)];
}

void ParameterMapping::setup(const d1platform::FileRef& resources, VSTPlugIn& vst, bool gotTandemExtensions)
{
    d1platform::FileRef file;
    const std::u16string name(u"TDParameters.txt");
    OSStatus status = fm::makeChildRef(resources, name, file);
    // A missing file is written from the plug-in's probed parameters, then opened as if it had
    // been there.
    if (status == d1platform::fileStatus::fileNotFound)
    {
        const std::string text = createDefaultText(vst, gotTandemExtensions);
        try
        {
            // Only a MacOSException is caught here; any other exception from the write goes on to
            // the caller.
            saveFileReplacing(resources, fileName, text.data(), text.size());
        }
        catch (const MacOSException& e)
        {
            // A read-only install still works: the mapping is taken from memory.
            tandemLog("Could not write default %s (%s), using it from memory", fileName, e.what());
            read(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
            return;
        }
        // Looked up again so the new file is read back through the same size and type checks as an
        // existing one.
        status = fm::makeChildRef(resources, name, file);
    }
    // Any other lookup error, including a failed retry, reaches the host as that status.
    if (status != 0)
        throw MacOSException(status);
    std::vector<std::uint8_t> bytes;
    // False means the file was refused; it is left on disk as it stands.
    if (loadRegularFile(file, maxTextFileBytes, bytes))
    {
        read(bytes.data(), bytes.size());
        return;
    }
    // Refused (its line names it): the default mapping, kept in memory; what stands there stays.
    tandemLog("Using the default %s from memory", fileName);
    const std::string text = createDefaultText(vst, gotTandemExtensions);
    read(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void ParameterMapping::read(const std::uint8_t* bytes, std::size_t size)
{
    // Parsing is one-shot: with a mapping already filled, every line would be a duplicate.
    if (!mapping.empty())
        throw TandemException("readParameterMapping: no parameter mapped before");
    const std::uint8_t* end = bytes + size;
    char line[maxLineLength + 1];
    // Consumes the header line unparsed; counting then starts at 2, the number in the file of the
    // first line after it.
    const std::uint8_t* position = d1tandem::readLine(bytes, end, line);
    std::int32_t lineNumber = 2;
    while (position < end)
    {
        position = d1tandem::readLine(position, end, line);
        if (isCommentLine(line))
            continue;
        // An invalid line is logged and skipped; only the mapped-parameter limit ends the whole
        // read, by throwing.
        if (!readLine(line, lineNumber))
            tandemLog("Ignored invalid parameter-mapping line (%d): %s", lineNumber, line);
        ++lineNumber;
    }
    tandemLog("Successfully parsed %d parameter-mapping lines", getMappedCount());
}

bool ParameterMapping::readLine(const char* line, std::int32_t lineNumber)
{
    (void)lineNumber;
    char numberField[33] = {};
    char nameField[256] = {};
    char displayField[1024] = {};
    char unitField[256] = {};
    float minimum = 0.0f, maximum = 0.0f, defaultValue = 0.0f;
    // Seven fields: number, name, min, max, display, unit and default, with at least one tab
    // between each pair; a name may hold spaces but no tab. For example
    // "3+\tGain\t-12\t12\t=\tdB\t0" scans all seven.
    const int scanned = std::sscanf(line, "%32s%*[\t]%255[^\t]%*[\t]%f%*[\t]%f%*[\t]%1023[^\t]%*[\t]%255[^\t]%*[\t]%f",
                                    numberField, nameField, &minimum, &maximum, displayField, unitField,
                                    &defaultValue);
    if (scanned != 7)
        return false;
    bool globalMeta = false;
    const size_t numberLength = std::strlen(numberField);
    // A trailing '+' marks the parameter as global meta: "3+" becomes 3 with flagGlobalMeta added.
    if (numberLength > 0 && numberField[numberLength - 1] == '+')
    {
        numberField[numberLength - 1] = '\0';
        globalMeta = true;
    }
    std::int32_t number = -1;
    if (!parseParameterNumber(numberField, number))
        return false;
    // A number beyond the plug-in's parameter count is refused, which keeps the index below within
    // infos and valueStrings.
    if (number < 0 || static_cast<size_t>(number) >= infos.size())
        return false;
    if (!std::isfinite(minimum) || !std::isfinite(maximum) || !std::isfinite(defaultValue))
        return false;
    // The range must rise and hold its default: min 0, max 1 and default 1.5 is refused, as is min
    // 1 with max 1.
    if (minimum >= maximum || defaultValue < minimum || defaultValue > maximum)
        return false;
    AudioUnitParameterInfo& info = infos[static_cast<size_t>(number)];
    // Each parameter is mapped once; a later line for the same number is refused.
    if (info.name[0] != '\0' || info.cfNameString != nullptr)
        return false;
    const char* display = displayField;
    while (*display == ' ')
        ++display;
    // A display field of only spaces is refused.
    if (*display == '\0')
        return false;

    AudioUnitParameterUnit unit = unitGeneric;
    AudioUnitParameterOptions flags = flagsMapped;
    // A "-" unit means no unit name; anything else becomes a custom unit named by that text.
    const bool hasUnitName = std::strcmp(unitField, "-") != 0;
    if (hasUnitName)
        unit = unitCustom;
    CFMutableArrayRef names = nullptr;
    // "=" keeps the generic unit with plain values; "?" asks the host for value strings; "b" is a
    // 0..1 boolean; "i" is indexed with strings; anything else is a '|'-separated list of value
    // names.
    if (std::strcmp(display, "=") == 0)
    {
    }
    else if (std::strcmp(display, "?") == 0)
        flags |= flagValuesHaveStrings;
    else if (std::strcmp(display, "b") == 0)
    {
        unit = unitBoolean;
        // A boolean outside 0..1 would be read and written wrongly by the host: the line is left out.
        if (minimum != 0.0f)
        {
            tandemLog("Error in TDParameters.txt: min parameter for 'b' display type is %f, must be 0 (parameter: %s)",
                      static_cast<double>(minimum), nameField);
            return false;
        }
        if (maximum != 1.0f)
        {
            tandemLog("Error in TDParameters.txt: max parameter for 'b' display type is %f, must be 1 (parameter: %s)",
                      static_cast<double>(maximum), nameField);
            return false;
        }
    }
    else if (std::strcmp(display, "i") == 0)
    {
        unit = unitIndexed;
        flags |= flagValuesHaveStrings;
    }
    else
    {
        unit = unitIndexed;
        // "Off|Low|High" splits into three names; "A||B" gives an empty middle name, and a
        // trailing bar gives an empty last name.
        std::vector<std::string> parts;
        const char* start = display;
        for (;;)
        {
            const char* bar = std::strchr(start, '|');
            parts.emplace_back(start, bar != nullptr ? static_cast<size_t>(bar - start) : std::strlen(start));
            if (bar == nullptr)
                break;
            start = bar + 1;
        }
        // The indices must cover exactly the names, or the host would ask for names that do not exist.
        if (minimum != 0.0f)
        {
            tandemLog("Error in TDParameters.txt: min parameter for '|' display type is %f, must be 0 (parameter: %s)",
                      static_cast<double>(minimum), nameField);
            return false;
        }
        // The indices must run exactly 0..n-1: for three names, min 0 and max 2.
        const double lastIndex = static_cast<double>(parts.size()) - 1.0;
        if (static_cast<double>(maximum) != lastIndex)
        {
            tandemLog("Error in TDParameters.txt: max parameter for '|' display type is %f, should be %.0f "
                      "(parameter: %s)",
                      static_cast<double>(maximum), lastIndex, nameField);
            return false;
        }
        names = CFArrayCreateMutable(nullptr, static_cast<CFIndex>(parts.size()), &kCFTypeArrayCallBacks);
        for (const std::string& part : parts)
        {
            CFStringRef string = createStringOfText(part.c_str());
            // A name that createStringOfText cannot convert is skipped; the array retains each
            // appended string through its callbacks, so the local reference is released.
            if (string != nullptr)
            {
                CFArrayAppendValue(names, string);
                CFRelease(string);
            }
        }
    }
    // Checked only once the line has passed every test; the throw ends read() part-way, so the
    // names array is released first.
    if (getMappedCount() >= maxMappedParameters)
    {
        if (names != nullptr)
            CFRelease(names);
        throw TandemException("Too many mapped parameters");
    }

    // The C name is cut to fit its fixed buffer; the CF name below keeps the full text.
    std::strncpy(info.name, nameField, sizeof(info.name) - 1);
    info.name[sizeof(info.name) - 1] = '\0';
    info.unitName = hasUnitName ? createStringOfText(unitField) : nullptr;
    info.clumpID = 0;
    info.cfNameString = createStringOfText(nameField);
    info.unit = unit;
    info.minValue = minimum;
    info.maxValue = maximum;
    info.defaultValue = defaultValue;
    // flagGlobalMeta is added on top of whatever flags the display kind chose.
    info.flags = flags | (globalMeta ? flagGlobalMeta : 0u);
    // mapping lists the accepted numbers in the order their lines appear in the file.
    mapping.push_back(number);
    // Only a '|' list stores an array here; every other display kind leaves null.
    valueStrings[static_cast<size_t>(number)] = names;
    return true;
}

std::string ParameterMapping::createDefaultText(VSTPlugIn& vst, bool gotTandemExtensions)
{
    std::vector<ProbedParameter> parameters;
    const std::int32_t count = vst.getParameterCount();
    for (std::int32_t i = 0; i < count; ++i)
    {
        ProbedParameter probed;
        char text[64] = {};
        vst.getParameterName(i, text);
        probed.name = text;
        vst.getParameterLabel(i, text);
        probed.label = text;
        probed.value = vst.getParameter(i);
        vst.getParameterDisplay(i, text);
        probed.displayAtValue = text;
        // Probes the display at 0, 0.5 and 1 by setting the parameter, so the plug-in's state
        // changes until the value read above is set back.
        vst.setParameter(i, 0.0f);
        vst.getParameterDisplay(i, text);
        probed.displayAt0 = text;
        vst.setParameter(i, 0.5f);
        vst.getParameterDisplay(i, text);
        probed.displayAtHalf = text;
        vst.setParameter(i, 1.0f);
        vst.getParameterDisplay(i, text);
        probed.displayAt1 = text;
        vst.setParameter(i, probed.value);
        parameters.push_back(std::move(probed));
    }
    return defaultText(parameters, gotTandemExtensions);
}

std::string ParameterMapping::defaultText(const std::vector<ProbedParameter>& parameters, bool gotTandemExtensions)
{
    // The text starts with the header so that read() can drop it as its first line.
    std::string out = header;
    std::int32_t index = 0;
    for (const ProbedParameter& parameter : parameters)
    {
        std::string name = withoutLeadingSpaces(parameter.name);
        std::string label = withoutLeadingSpaces(parameter.label);
        // A tab would split the field on reading.
        for (std::string* text : {&name, &label})
            for (char& c : *text)
                if (c == '\t' || c == '\r' || c == '\n')
                    c = ' ';
        // Names and labels lose their leading spaces; an empty one becomes "-", which as a unit
        // means no unit name on reading.
        if (name.empty())
            name = "-";
        if (label.empty())
            label = "-";
        double atValue = 0.0, at0 = 0.0, atHalf = 0.0, at1 = 0.0;
        // Linear means all four displays are plain numbers and the display at 0.5 is within 0.0001
        // of the mean of the ends: "0", "50" and "100" give the range 0..100.
        const bool linear = parseWholeFloat(parameter.displayAtValue, atValue)
                            && parseWholeFloat(parameter.displayAt0, at0)
                            && parseWholeFloat(parameter.displayAtHalf, atHalf)
                            && parseWholeFloat(parameter.displayAt1, at1)
                            && std::fabs(atHalf - (at0 + at1) / 2.0) <= 0.0001;
        // A falling or flat display gives no range the reader accepts: such a parameter
        // is written in its plain 0..1 form instead.
        const double value = std::isfinite(parameter.value) ? std::fmin(std::fmax(parameter.value, 0.0f), 1.0f) : 0.0;
        // The default is the current display clamped into the range, so a display of 120 over
        // 0..100 gives 100. Otherwise the line keeps the 0..1 value: with extensions it is shown
        // through value strings, and without them as a plain number with no unit.
        if (linear && at0 < at1)
            appendLine(out, index, name, at0, at1, '=', label, std::fmin(std::fmax(atValue, at0), at1));
        else if (gotTandemExtensions)
            appendLine(out, index, name, 0.0, 1.0, '?', label, value);
        else
            appendLine(out, index, name, 0.0, 1.0, '=', "-", value);
        ++index;
    }
    return out;
}
} // namespace d1tandem
