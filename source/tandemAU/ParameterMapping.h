#pragma once

#include "platform/AudioUnitInterface.h"
#include "platform/CoreFoundation.h"
#include "platform/FileManager.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace d1tandem
{
class VSTPlugIn;

/** Which VST parameters the Audio Unit shows, in which order, with which names,
    ranges, units, defaults and display kinds, as "TDParameters.txt" in the bundle's
    resources folder says. Owned by the AU instance; filled once at construction,
    then only read. Holds the CF strings and arrays of its records. */
class ParameterMapping final
{
public:
    static constexpr std::int32_t maxMappedParameters = 1024;
    static constexpr const char* fileName = "TDParameters.txt";

    /** Unit kinds and flags of the AU parameter records. */
    static constexpr AudioUnitParameterUnit unitGeneric = 0, unitIndexed = 1, unitBoolean = 2, unitCustom = 26;
    static constexpr AudioUnitParameterOptions flagsMapped = 0xC8000000u, flagValuesHaveStrings = 0x00200000u,
                                               flagGlobalMeta = 0x10000000u;

    /** What the default-file writer learns of one VST parameter. */
    struct ProbedParameter
    {
        std::string name;
        std::string label;
        float value = 0.0f;
        std::string displayAtValue, displayAt0, displayAtHalf, displayAt1;
    };

    /** Records for the VST parameters 0 .. vstParameterCount − 1, none mapped. */
    explicit ParameterMapping(std::int32_t vstParameterCount);
    ~ParameterMapping();
    ParameterMapping(const ParameterMapping&) = delete;
    ParameterMapping& operator=(const ParameterMapping&) = delete;

    /** Opens the mapping file in the resources folder and reads it. When it is missing,
        the default text is written there first (through a temporary file); when that
        write fails (a read-only install) it is logged and the text is read from memory. */
    void setup(const d1platform::FileRef& resources, VSTPlugIn& vst, bool gotTandemExtensions);

    /** Reads the mapping file's bytes; runs once. An invalid parameter line is logged and
        ignored. No header line: EOFException; more than 1024 accepted lines: TandemException. */
    void read(const std::uint8_t* bytes, std::size_t size);

    /** The default file of the loaded effect: probes each parameter's texts (restoring
        its value) and formats them with defaultText. */
    static std::string createDefaultText(VSTPlugIn& vst, bool gotTandemExtensions);
    /** The header and one CR-ended line per probed parameter. */
    static std::string defaultText(const std::vector<ProbedParameter>& parameters, bool gotTandemExtensions);

    std::int32_t getMappedCount() const { return static_cast<std::int32_t>(mapping.size()); }
    /** The VST parameter number at an AU parameter position (0 .. mapped count − 1). */
    std::int32_t getMappedParameter(std::int32_t position) const { return mapping.at(static_cast<size_t>(position)); }
    /** Null outside the VST parameter range; all zero when the parameter is not mapped. */
    const AudioUnitParameterInfo* getInfo(std::int32_t vstParameter) const;
    /** The value names of a list parameter, else null. Not retained. */
    CFArrayRef getValueStrings(std::int32_t vstParameter) const;

private:
    bool readLine(const char* line, std::int32_t lineNumber);

    std::vector<std::int32_t> mapping;
    std::vector<AudioUnitParameterInfo> infos;
    std::vector<CFArrayRef> valueStrings;
};
} // namespace d1tandem
