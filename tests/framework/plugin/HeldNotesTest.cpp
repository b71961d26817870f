/*
 * Checks that HeldNotes follows note-ons and note-offs across successive update calls, then turns
 * what it holds into replayed note-ons or velocity-0 releases in another list at a chosen sample
 * offset, emptying itself either way. The helpers add raw messages at offset 0 and read a list
 * back as byte vectors.
 */
#include "framework/plugin/HeldNotes.h"

#include "framework/plugin/MidiEventList.h"

#include <gtest/gtest.h>

#include <vector>

namespace d1framework
{
namespace
{
void add(MidiEventList& list, std::vector<uint8_t> bytes)
{
    // An ASSERT inside a void helper only returns from the helper, so a failed add is reported but
    // the test goes on.
    ASSERT_TRUE(list.add(bytes.data(), static_cast<int>(bytes.size()), 0));
}

std::vector<std::vector<uint8_t>> messagesAt(const MidiEventList& list, uint32_t offset)
{
    std::vector<std::vector<uint8_t>> messages;
    // Gathers the bytes in list order and flags any event whose sampleOffset is not the expected
    // one.
    for (int i = 0; i < list.size(); ++i)
    {
        EXPECT_EQ(list[i].sampleOffset, offset);
        messages.emplace_back(list[i].getData(), list[i].getData() + list[i].getLength());
    }
    return messages;
}
} // namespace

TEST(HeldNotes, FollowsNoteOnsAndOffsAndReleasesOrReplaysThem)
{
    MidiEventList events;
    add(events, { 0x90, 60, 100 });
    add(events, { 0x91, 60, 90 });
    add(events, { 0x90, 62, 80 });
    add(events, { 0x90, 60, 50 }); // the same note again, another velocity
    add(events, { 0xB0, 64, 127 }); // not a note
    HeldNotes notes;
    notes.update(events);
    // The controller is ignored, while the repeated channel-0 note 60 and the channel-1 note 60
    // each count as their own entry.
    ASSERT_EQ(notes.size(), 4);

    events.clear();
    add(events, { 0x80, 60, 0 });  // removes the first channel-0 note 60 (velocity 100)
    add(events, { 0x91, 60, 0 });  // note-on with velocity 0 releases
    add(events, { 0x82, 62, 0 });  // other channel: nothing held there
    notes.update(events);
    // What is left is channel-0 note 62 and the second channel-0 note 60, still in the order they
    // were added.
    ASSERT_EQ(notes.size(), 2);
    EXPECT_EQ(notes.getNote(0).note, 62);
    EXPECT_EQ(notes.getNote(1).velocity, 50);
    EXPECT_EQ(notes.getNote(1).channel, 0);

    MidiEventList replay;
    notes.replayAll(replay, 7);
    EXPECT_EQ(messagesAt(replay, 7), (std::vector<std::vector<uint8_t>> { { 0x90, 62, 80 }, { 0x90, 60, 50 } }));
    EXPECT_TRUE(notes.isEmpty());
    // Feeding the replay back in holds both notes again, so releaseAll has something to release.
    notes.update(replay); // replayed notes are held again

    MidiEventList release;
    notes.releaseAll(release, 3);
    // Releases are note-ons with velocity 0, not 0x80 note-offs.
    EXPECT_EQ(messagesAt(release, 3), (std::vector<std::vector<uint8_t>> { { 0x90, 62, 0 }, { 0x90, 60, 0 } }));
    EXPECT_TRUE(notes.isEmpty());
}
} // namespace d1framework
