/*
 * Tests MidiEventList, which stores timed MIDI events. Short messages of one to three bytes are
 * placed in sample-offset order, after existing events with the same offset. System-exclusive data
 * is appended at the end with its own copy of the bytes. read walks a list through its Reader, and
 * addShort asserts that each insertion succeeds. The cases cover rejected input, deep copies,
 * self-append, capacity growth, per-channel filtering and the text dump.
 */
#include "framework/plugin/MidiEventList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace d1framework
{
namespace
{
// Copies the bytes so a comparison no longer depends on the list's own storage.
struct Seen
{
    uint32_t offset;
    std::vector<uint8_t> bytes;
    bool operator==(const Seen& other) const { return offset == other.offset && bytes == other.bytes; }
};

std::vector<Seen> read(const MidiEventList& list)
{
    std::vector<Seen> seen;
    MidiEventList::Reader reader(list);
    const uint8_t* bytes = nullptr;
    int length = 0;
    uint32_t offset = 0;
    // next returns false once the events run out, and until then fills in the current event's
    // bytes, length and offset.
    while (reader.next(bytes, length, offset))
        seen.push_back({ offset, std::vector<uint8_t>(bytes, bytes + length) });
    return seen;
}

void addShort(MidiEventList& list, std::vector<uint8_t> bytes, uint32_t offset)
{
    ASSERT_TRUE(list.add(bytes.data(), static_cast<int>(bytes.size()), offset));
}

const std::vector<uint8_t> sysEx = { 0xF0, 0x7E, 0x01, 0x02, 0x03, 0xF7 };
} // namespace

TEST(MidiEventList, ShortEventsStayInOffsetOrderAndSysExGoesToTheEnd)
{
    MidiEventList list;
    addShort(list, { 0x90, 60, 100 }, 10);
    addShort(list, { 0x90, 61, 100 }, 5);
    addShort(list, { 0x80, 61, 0 }, 5); // same offset: after the first 5
    addShort(list, { 0xC0, 3 }, 20);
    // Appended even though its offset is earlier than the last event's, which is why isSorted
    // reports false further down.
    ASSERT_TRUE(list.add(sysEx.data(), static_cast<int>(sysEx.size()), 3)); // appended although 3 < 20
    // A one-byte message at offset 1 is placed at index 0, ahead of every earlier entry.
    addShort(list, { 0xF8 }, 1);                                             // a short message still goes in front

    const std::vector<Seen> expected = {
        { 1, { 0xF8 } }, { 5, { 0x90, 61, 100 } }, { 5, { 0x80, 61, 0 } }, { 10, { 0x90, 60, 100 } }, { 20, { 0xC0, 3 } }, { 3, sysEx },
    };
    EXPECT_EQ(read(list), expected);
    EXPECT_TRUE(list[5].isSysEx());
    EXPECT_FALSE(list.isSorted());
    // The program change keeps its own length of 2 bytes.
    EXPECT_EQ(list[4].getLength(), 2u);
}

TEST(MidiEventList, DropsEmptyAndOverlongShortMessages)
{
    MidiEventList list;
    const uint8_t four[4] = { 0x90, 60, 100, 0 };
    // Rejected inputs are a zero length, four bytes (too long for a short message), a negative
    // length and a null pointer, and none of them leaves anything behind.
    EXPECT_FALSE(list.add(four, 0, 0));
    EXPECT_FALSE(list.add(four, 4, 0));
    EXPECT_FALSE(list.add(four, -1, 0));
    EXPECT_FALSE(list.add(nullptr, 3, 0));
    EXPECT_TRUE(list.isEmpty());
    // An empty list counts as sorted.
    EXPECT_TRUE(list.isSorted());
}

TEST(MidiEventList, CopiesAreDeepAndClearKeepsTheCapacity)
{
    MidiEventList original;
    addShort(original, { 0x90, 60, 1 }, 2);
    ASSERT_TRUE(original.add(sysEx.data(), static_cast<int>(sysEx.size()), 0));

    MidiEventList copy(original);
    MidiEventList assigned;
    addShort(assigned, { 0xB0, 7, 7 }, 9);
    assigned = original;
    MidiEventList appended;
    ASSERT_TRUE(appended.appendAll(original));
    // Appending the list to itself adds its two events once, giving four, not an endless loop.
    ASSERT_TRUE(appended.appendAll(appended)); // its own events once more

    original.clear(); // frees the original's system-exclusive copy
    EXPECT_TRUE(original.isEmpty());
    // The original never grew past initialCapacity, and clear leaves it there.
    EXPECT_EQ(original.getCapacity(), MidiEventList::initialCapacity);

    const std::vector<Seen> expected = { { 2, { 0x90, 60, 1 } }, { 0, sysEx } };
    EXPECT_EQ(read(copy), expected);
    EXPECT_EQ(read(assigned), expected);
    EXPECT_EQ(read(appended).size(), 4u);
    // Different sysExData pointers show that each copy owns its system-exclusive bytes.
    EXPECT_NE(copy[1].sysExData, assigned[1].sysExData);

    // swapWith exchanges the whole contents, so the cleared original receives the copy's events.
    copy.swapWith(original);
    EXPECT_TRUE(copy.isEmpty());
    EXPECT_EQ(read(original), expected);
}

TEST(MidiEventList, GrowsByHalfTheCountWhenFull)
{
    MidiEventList list;
    EXPECT_EQ(list.getCapacity(), 100);
    for (uint32_t i = 0; i < 101; ++i)
        addShort(list, { 0xF8 }, i);
    // The 101st add grows the capacity from 100 by half the count, to 150.
    EXPECT_EQ(list.getCapacity(), 150);
    EXPECT_TRUE(list.isSorted());
}

TEST(MidiEventList, CopiesTheChannelMessagesOfOneChannel)
{
    MidiEventList list;
    addShort(list, { 0x93, 60, 1 }, 0);
    addShort(list, { 0x92, 61, 1 }, 1);
    // The high nibble F marks a system message, so the low 3 is not a channel.
    addShort(list, { 0xF3, 1 }, 2); // song select: a system message, not channel 3
    addShort(list, { 0xB3, 64, 127 }, 3);
    ASSERT_TRUE(list.add(sysEx.data(), static_cast<int>(sysEx.size()), 4));

    MidiEventList channel3;
    addShort(channel3, { 0x90, 1, 1 }, 0); // replaced
    // The destination's old event is replaced, not kept. Only channel messages whose low nibble is
    // 3 are copied, and the system-exclusive event is left out.
    list.copyChannelTo(3, channel3);
    EXPECT_EQ(read(channel3), (std::vector<Seen> { { 0, { 0x93, 60, 1 } }, { 3, { 0xB3, 64, 127 } } }));

    MidiEventList channel0;
    list.copyChannelTo(0, channel0);
    EXPECT_TRUE(channel0.isEmpty());
}

TEST(MidiEventList, DumpsOneLinePerEvent)
{
    MidiEventList list;
    addShort(list, { 0x90, 0x3C, 0x64 }, 5);
    addShort(list, { 0xC1, 0x02 }, 7);
    const uint8_t shortSysEx[2] = { 0xF0, 0xF7 };
    ASSERT_TRUE(list.add(shortSysEx, 2, 9));
    testing::internal::CaptureStderr();
    list.dump();
    // Each line shows the decimal offset, then three hex bytes, with shorter messages padded by
    // 00.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "5 : 90 3C 64\n7 : C1 02 00\n9 : F0 F7 00\n");
}
} // namespace d1framework
