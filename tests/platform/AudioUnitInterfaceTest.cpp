/*
 * Checks the Audio Unit declarations against the numbers hosts rely on: each record's byte size,
 * the four-character codes, a status value and the float format flags, and where a version 1
 * parameter block puts its arguments. The size test compares each declared record's sizeof with a
 * fixed byte count and names the record on a mismatch. The last test fills a block by hand and
 * reads its bytes back at fixed offsets, expecting low bytes first.
 */
#include "platform/AudioUnitInterface.h"

#include <gtest/gtest.h>

#include <cstring>

namespace d1platform
{
// The layout is checked at compile time in the header; these cases show the
// numbers a host compares against and the AU v1 parameter block in use.

TEST(AudioUnitInterface, RecordSizesAsHostsExpect)
{
    struct Case { const char* record; size_t size; size_t expected; };
    const Case cases[] = {
        { "AudioComponentDescription", sizeof(AudioComponentDescription), 20 },
        { "AudioStreamBasicDescription", sizeof(AudioStreamBasicDescription), 40 },
        { "SMPTETime", sizeof(SMPTETime), 24 },
        { "AudioTimeStamp", sizeof(AudioTimeStamp), 64 },
        { "AudioBuffer", sizeof(AudioBuffer), 16 },
        { "AURenderCallbackStruct", sizeof(AURenderCallbackStruct), 16 },
        { "AudioUnitConnection", sizeof(AudioUnitConnection), 16 },
        { "AudioUnitParameterInfo", sizeof(AudioUnitParameterInfo), 104 },
        { "AUPreset", sizeof(AUPreset), 16 },
        { "AUChannelInfo", sizeof(AUChannelInfo), 4 },
        { "AudioUnitCocoaViewInfo", sizeof(AudioUnitCocoaViewInfo), 16 },
        { "ParameterStringFromValue", sizeof(AudioUnitParameterStringFromValue), 24 },
        { "ParameterValueFromString", sizeof(AudioUnitParameterValueFromString), 24 },
        { "HostCallbackInfo", sizeof(HostCallbackInfo), 40 },
        { "AudioUnitParameterEvent", sizeof(AudioUnitParameterEvent), 32 },
        { "AudioUnitParameter", sizeof(AudioUnitParameter), 24 },
        { "AudioUnitEvent", sizeof(AudioUnitEvent), 32 },
        { "AudioComponentPlugInInterface", sizeof(AudioComponentPlugInInterface), 32 },
        { "FactoryRecord", sizeof(FactoryRecord), 56 },
    };
    // A failure names the record, so each mismatch points to a single table entry.
    for (const Case& c : cases)
        EXPECT_EQ(c.size, c.expected) << c.record;
}

TEST(AudioUnitInterface, CodesAndStatusesHaveThePublicValues)
{
    EXPECT_EQ(fourCharCode("aufx"), componentType::effect);
    EXPECT_EQ(fourCharCode("aumu"), componentType::musicDevice);
    EXPECT_EQ(fourCharCode("Acpi"), factoryRecordMagic);
    EXPECT_EQ(fourCharCode("lpcm"), format::linearPCM);
    EXPECT_EQ(status::badComponentSelector, -2147450878);
    // The canonical flags must be exactly these three bits combined, with no other bit set.
    EXPECT_EQ(format::flagIsFloat | format::flagIsPacked | format::flagIsNonInterleaved, format::canonicalFlags);
}

TEST(AudioUnitInterface, VersionOneBlockCarriesArgumentsInEightByteSlots)
{
    // SetParameter(id 3, scope 0, element 0, value 0.25, offset 7): a float sits in
    // the low half of its slot as its bit pattern, integers are zero-extended.
    alignas(8) unsigned char storage[sizeof(ComponentParameters) + 8 * 5] = {};
    auto* block = reinterpret_cast<ComponentParameters*>(storage);
    block->what = selector::setParameter;
    block->paramSize = 8 * 5;
    const float value = 0.25f;
    // Slots 1 to 5 are id 3, scope 0, element 0, the value and offset 7. Slot 4 starts at 0, so
    // after the copy its upper four bytes stay zero.
    int64_t slots[6] = { 0x1234, 3, 0, 0, 0, 7 };
    std::memcpy(&slots[4], &value, sizeof(value));
    std::memcpy(block->params, slots, sizeof(slots));

    const unsigned char* bytes = storage;
    // The selector is expected at bytes 2 and 3, low byte first.
    EXPECT_EQ(bytes[2] | (bytes[3] << 8), selector::setParameter);
    float read = 0.0f;
    std::memcpy(&read, bytes + 8 + 8 * 4, sizeof(read));
    EXPECT_EQ(read, 0.25f);
    // Offset 7 is zero-extended, so its lowest byte is 7.
    EXPECT_EQ(bytes[8 + 8 * 5], 7);
}
} // namespace d1platform
