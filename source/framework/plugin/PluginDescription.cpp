/*
 * Holds a plug-in's descriptive record and moves it through a Stream as a record version number
 * followed by the fields in a fixed order. writeTo and readFrom must keep that order in step, and
 * the copy operations copy the same field set. The four version bytes can also be rendered as
 * dotted text or packed into one comparable number.
 */
#include "framework/plugin/PluginDescription.h"

#include "framework/foundation/Stream.h"

#include <cstring>

namespace d1framework
{
PluginDescription::PluginDescription(const PluginDescription& other)
{
    copyRecordFieldsFrom(other);
}

PluginDescription& PluginDescription::operator=(const PluginDescription& other)
{
    if (this != &other)
        copyRecordFieldsFrom(other);
    return *this;
}

// Exactly the fields of the stream record, so a copy equals writing and reading back.
void PluginDescription::copyRecordFieldsFrom(const PluginDescription& other)
{
    format = other.format;
    reservedText1 = other.reservedText1;
    name = other.name;
    std::memcpy(version, other.version, sizeof(version));
    vendor = other.vendor;
    reservedText2 = other.reservedText2;
    reservedText3 = other.reservedText3;
    reservedText4 = other.reservedText4;
    std::memcpy(reservedBytes, other.reservedBytes, sizeof(reservedBytes));
    uniqueID = other.uniqueID;
    windowStyle = other.windowStyle;
    bundleIdentifier = other.bundleIdentifier;
    flags = other.flags;
}

bool PluginDescription::writeTo(Stream& stream) const
{
    // The &= chain keeps writing after a failed field, so every field is attempted; the result is
    // true only if all of them were written.
    bool complete = stream.writeInt(static_cast<int32_t>(currentRecordVersion));
    complete &= stream.writeString(format);
    complete &= stream.writeString(reservedText1);
    complete &= stream.writeString(name);
    complete &= stream.write(version, sizeof(version)) == sizeof(version);
    complete &= stream.writeString(vendor);
    complete &= stream.writeString(reservedText2);
    complete &= stream.writeString(reservedText3);
    complete &= stream.writeString(reservedText4);
    complete &= stream.write(reservedBytes, sizeof(reservedBytes)) == sizeof(reservedBytes);
    complete &= stream.writeInt(static_cast<int32_t>(uniqueID));
    complete &= stream.writeInt(static_cast<int32_t>(windowStyle));
    complete &= stream.writeString(bundleIdentifier);
    complete &= stream.writeInt(static_cast<int32_t>(flags));
    return complete;
}

bool PluginDescription::readFrom(Stream& stream)
{
    // A negative stored int becomes a huge unsigned value here, so the check below rejects it. A
    // rejected record leaves every field untouched.
    const auto recordVersion = static_cast<uint32_t>(stream.readInt());
    if (recordVersion > currentRecordVersion)
        return false;

    format = stream.readString();
    reservedText1 = stream.readString();
    name = stream.readString();
    std::memset(version, 0, sizeof(version));
    (void) stream.read(version, sizeof(version)); // bytes that do not arrive stay 0
    vendor = stream.readString();
    reservedText2 = stream.readString();
    reservedText3 = stream.readString();
    reservedText4 = stream.readString();
    // Zero-filled like version, so bytes that do not arrive stay 0.
    std::memset(reservedBytes, 0, sizeof(reservedBytes));
    (void) stream.read(reservedBytes, sizeof(reservedBytes));
    uniqueID = static_cast<uint32_t>(stream.readInt());
    windowStyle = static_cast<uint32_t>(stream.readInt());
    bundleIdentifier = stream.readString();

    // flags starts at 0, so a version-0 record whose bool is false ends with no flags set; version
    // 1 stores the whole flag word.
    flags = 0;
    if (recordVersion == 1)
        flags = static_cast<uint32_t>(stream.readInt());
    else if (stream.readBool()) // version 0 kept only the binding's flag, as a bool
        flags = bindingFlag;
    // The result reflects only the version check, not whether the field reads succeeded.
    return true;
}

String PluginDescription::getVersionString() const
{
    // Joins the four version bytes with dots, first byte first.
    String text(static_cast<int>(version[0]));
    for (int i = 1; i < 4; ++i)
        text = text + "." + String(static_cast<int>(version[i])).toUTF8();
    return text;
}

uint32_t PluginDescription::getVersionNumber() const noexcept
{
    return (static_cast<uint32_t>(version[0]) << 24) | (static_cast<uint32_t>(version[1]) << 16)
           | (static_cast<uint32_t>(version[2]) << 8) | static_cast<uint32_t>(version[3]);
}
} // namespace d1framework
