#pragma once

#include "framework/foundation/String.h"

#include <cstdint>

namespace d1framework
{
class Stream;

/** What a plug-in tells its host about itself: format, name, maker, version, channel
    counts, four-character code, editor window style and bundle identifier.
    A plain record. Copies carry every field of the stream record; the channel counts are
    not in it, so a copy starts with none and an assignment keeps the target's own. */
class PluginDescription
{
public:
    /** Bit 0 of flags: the plug-in is an instrument. */
    static constexpr uint32_t isInstrumentFlag = 1u << 0;
    /** Bit 1 of flags: handed on by the VST 2 binding in its flag byte. */
    static constexpr uint32_t bindingFlag = 1u << 1;

    static constexpr uint32_t currentRecordVersion = 1;

    PluginDescription() = default;
    PluginDescription(const PluginDescription& other);
    PluginDescription& operator=(const PluginDescription& other);

    /** Writes the stream record (record version 1). True when every byte was written. */
    bool writeTo(Stream& stream) const;
    /** Reads a record of version 0 or 1 into this description (inputs and outputs stay).
        A record of a later version is not read at all: false, and nothing changes.
        Values a short stream cannot supply read as 0 or empty. */
    bool readFrom(Stream& stream);

    /** The four version bytes as decimal numbers joined by ".", for example "1.0.1.0". */
    String getVersionString() const;
    /** The four version bytes as one number, the first byte most significant (0x01000100). */
    uint32_t getVersionNumber() const noexcept;

    String format = "VST";
    String reservedText1;
    String name;
    /** Major, minor, sub, build. */
    uint8_t version[4] = { 0, 0, 0, 0 };
    String vendor;
    String reservedText2;
    String reservedText3;
    uint32_t flags = 0;
    uint32_t numInputs = 0;
    uint32_t numOutputs = 0;
    String reservedText4;
    uint8_t reservedBytes[16] = {};
    /** Four-character code, the first character in the most significant byte. */
    uint32_t uniqueID = 0;
    /** Style bits of the editor window. */
    uint32_t windowStyle = 0x10000;
    String bundleIdentifier;

private:
    void copyRecordFieldsFrom(const PluginDescription& other);
};
} // namespace d1framework
