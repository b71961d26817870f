/*
 * Tests PluginDescription: its defaults, the version in text and packed form, copies that leave
 * the channel counts alone, and its binary record. The helpers build an expected record byte by
 * byte from little-endian 32-bit words and length-prefixed, NUL-terminated texts.
 * recordWithoutTail lays out the fields up to the bundle identifier. readInto wraps the bytes in a
 * MemoryStream and returns what readFrom reports.
 */
#include "framework/plugin/PluginDescription.h"

#include "framework/foundation/MemoryBlock.h"
#include "framework/foundation/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace d1framework
{
namespace
{
using Bytes = std::vector<uint8_t>;

void appendU32(Bytes& bytes, uint32_t value)
{
    // Lowest byte first, so 0x108 becomes 08 01 00 00.
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void appendText(Bytes& bytes, const char* text)
{
    const auto length = static_cast<uint32_t>(std::strlen(text));
    // The length counts the terminating NUL: "AU" is written as 3, then 'A', 'U', 0, and an empty
    // text as 1 and a single zero byte.
    appendU32(bytes, length + 1);
    bytes.insert(bytes.end(), text, text + length + 1);
}

// A record as the framework stores it, with the tail after the bundle identifier left to the caller.
Bytes recordWithoutTail(uint32_t recordVersion)
{
    // In order: record version, format, an empty text, name, four version bytes, vendor, three
    // empty texts, sixteen zero bytes, uniqueID, windowStyle and bundle identifier.
    Bytes bytes;
    appendU32(bytes, recordVersion);
    appendText(bytes, "AU");
    appendText(bytes, "");
    appendText(bytes, "Wavendrift");
    bytes.insert(bytes.end(), { 1, 0, 1, 0 });
    appendText(bytes, "Pelmora Sound Laboratories");
    appendText(bytes, "");
    appendText(bytes, "");
    appendText(bytes, "");
    bytes.insert(bytes.end(), 16, 0);
    appendU32(bytes, 0x57764472); // 'WvDr'
    appendU32(bytes, 0x108);
    appendText(bytes, "com.example.wavendrift");
    return bytes;
}

PluginDescription effectDescription()
{
    PluginDescription description;
    description.format = "AU";
    description.name = "Wavendrift";
    const uint8_t version[4] = { 1, 0, 1, 0 };
    std::memcpy(description.version, version, 4);
    description.vendor = "Pelmora Sound Laboratories";
    description.numInputs = description.numOutputs = 2;
    description.uniqueID = 0x57764472;
    description.windowStyle = 0x108;
    description.bundleIdentifier = "com.example.wavendrift";
    description.flags = 3;
    return description;
}

bool readInto(PluginDescription& description, const Bytes& bytes)
{
    MemoryStream stream(MemoryBlock(bytes.data(), static_cast<int64_t>(bytes.size()), false));
    return description.readFrom(stream);
}
} // namespace

TEST(PluginDescription, DefaultsAndVersionTexts)
{
    PluginDescription description;
    EXPECT_EQ(description.format, "VST");
    EXPECT_EQ(description.windowStyle, 0x10000u);
    EXPECT_EQ(description.getVersionString(), "0.0.0.0");
    EXPECT_EQ(description.getVersionNumber(), 0u);

    const PluginDescription effect = effectDescription();
    EXPECT_EQ(effect.getVersionString(), "1.0.1.0");
    // The four version bytes are packed with the first byte highest, so 1, 0, 1, 0 becomes
    // 0x01000100.
    EXPECT_EQ(effect.getVersionNumber(), 0x01000100u);

    const uint8_t high[4] = { 255, 10, 0, 200 };
    std::memcpy(description.version, high, 4);
    // Each byte is printed in decimal, and 255, 10, 0, 200 packs to 0xFF0A00C8.
    EXPECT_EQ(description.getVersionString(), "255.10.0.200");
    EXPECT_EQ(description.getVersionNumber(), 0xFF0A00C8u);
}

TEST(PluginDescription, CopiesCarryTheRecordButNotTheChannelCounts)
{
    const PluginDescription effect = effectDescription();

    PluginDescription assigned;
    assigned.numInputs = 6;
    assigned.numOutputs = 8;
    assigned = effect;
    // Assignment copies every record field but keeps the target's own channel counts, 6 and 8.
    EXPECT_EQ(assigned.numInputs, 6u);
    EXPECT_EQ(assigned.numOutputs, 8u);
    EXPECT_EQ(assigned.name, "Wavendrift");
    EXPECT_EQ(assigned.vendor, "Pelmora Sound Laboratories");
    EXPECT_EQ(assigned.uniqueID, 0x57764472u);
    EXPECT_EQ(assigned.windowStyle, 0x108u);
    EXPECT_EQ(assigned.flags, 3u);
    EXPECT_EQ(assigned.getVersionNumber(), 0x01000100u);

    const PluginDescription copied(effect);
    // Copy construction leaves both counts at 0 even though the source has 2 each.
    EXPECT_EQ(copied.numInputs, 0u);
    EXPECT_EQ(copied.numOutputs, 0u);
    EXPECT_EQ(copied.bundleIdentifier, "com.example.wavendrift");
}

TEST(PluginDescription, WritesTheRecordOfVersionOne)
{
    MemoryStream stream;
    ASSERT_TRUE(effectDescription().writeTo(stream));
    Bytes expected = recordWithoutTail(1);
    // The channel counts are not part of the written record.
    appendU32(expected, 3); // flags last
    ASSERT_EQ(stream.getLength(), static_cast<int64_t>(expected.size()));
    EXPECT_EQ(Bytes(stream.getData(), stream.getData() + stream.getLength()), expected);
}

TEST(PluginDescription, ReadsRecordsOfVersionsZeroAndOne)
{
    struct Case
    {
        uint32_t recordVersion;
        Bytes tail;
        uint32_t expectedFlags;
    };
    // A version-1 tail is a 32-bit flags word. A version-0 tail is one bool byte: 1 becomes flags
    // 2, and 0 or a missing byte becomes 0.
    const Case cases[] = {
        { 1, { 0x05, 0, 0, 0 }, 5 },
        { 0, { 1 }, 2 }, // version 0 kept only the binding's flag, as a bool
        { 0, { 0 }, 0 },
        { 0, {}, 0 }, // cut short: the bool reads as false
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.recordVersion);
        Bytes bytes = recordWithoutTail(c.recordVersion);
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());

        PluginDescription description;
        // The preset 0x80 shows that reading replaces flags entirely, and numInputs shows that the
        // channel counts are not read.
        description.flags = 0x80;
        description.numInputs = 4;
        // The read still succeeds when the version-0 tail is missing.
        ASSERT_TRUE(readInto(description, bytes));
        EXPECT_EQ(description.flags, c.expectedFlags);
        EXPECT_EQ(description.numInputs, 4u);
        EXPECT_EQ(description.format, "AU");
        EXPECT_EQ(description.name, "Wavendrift");
        EXPECT_EQ(description.getVersionString(), "1.0.1.0");
        EXPECT_EQ(description.uniqueID, 0x57764472u);
        EXPECT_EQ(description.windowStyle, 0x108u);
        EXPECT_EQ(description.bundleIdentifier, "com.example.wavendrift");
    }
}

TEST(PluginDescription, LeavesARecordOfALaterVersionUnread)
{
    // Every record version above 1 is refused, up to the largest 32-bit value.
    for (uint32_t recordVersion : { 2u, 5u, 0xFFFFFFFFu })
    {
        SCOPED_TRACE(recordVersion);
        Bytes bytes = recordWithoutTail(recordVersion);
        appendU32(bytes, 1);
        PluginDescription description;
        description.name = "Mine";
        description.flags = 7;
        EXPECT_FALSE(readInto(description, bytes));
        // Name, format and flags keep their earlier values, so nothing is assigned when the
        // version is refused.
        EXPECT_EQ(description.name, "Mine");
        EXPECT_EQ(description.format, "VST");
        EXPECT_EQ(description.flags, 7u);
    }
}
} // namespace d1framework
