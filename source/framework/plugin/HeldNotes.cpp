/*
 * Tracks held notes by reading the note-on and note-off messages of successive event lists,
 * keeping each note as one packed 32-bit key in press order. update adds and removes keys and
 * getNote unpacks them. releaseAll and replayAll write every key back out as a note-on and then
 * empty the array.
 */
#include "framework/plugin/HeldNotes.h"

#include "framework/plugin/MidiEventList.h"

namespace d1framework
{
void HeldNotes::update(const MidiEventList& events)
{
    for (int i = 0; i < events.size(); ++i)
    {
        const MidiEvent& event = events[i];
        // System-exclusive events carry no channel or note.
        if (event.isSysEx())
            continue;
        // Bytes a short message does not carry read as 0, so a note-on without velocity releases.
        const int type = event.payload[0] & 0xF0;
        const int channel = event.payload[0] & 0x0F;
        const int note = event.payload[1];
        const int velocity = event.payload[2];
        if (type == 0x80 || (type == 0x90 && velocity == 0))
            remove(channel, note);
        else if (type == 0x90)
            (void) keys.add(makeKey(channel, velocity, note)); // a note that cannot be tracked is simply not released later
    }
}

void HeldNotes::remove(int channel, int note) noexcept
{
    // The search starts from the oldest press. If the same note was pressed twice, one release
    // removes only the earlier key and the later one stays held.
    for (int i = 0; i < keys.size(); ++i)
    {
        const Note held = getNote(i);
        if (held.channel == channel && held.note == note)
        {
            keys.removeAt(i);
            return;
        }
    }
}

void HeldNotes::addNoteOns(MidiEventList& target, uint32_t sampleOffset, bool withVelocity)
{
    for (int i = 0; i < keys.size(); ++i)
    {
        const Note held = getNote(i);
        const uint8_t message[3] = { static_cast<uint8_t>(0x90 | held.channel), static_cast<uint8_t>(held.note),
                                     static_cast<uint8_t>(withVelocity ? held.velocity : 0) };
        (void) target.add(message, 3, sampleOffset);
    }
    keys.clear();
}

void HeldNotes::releaseAll(MidiEventList& target, uint32_t sampleOffset)
{
    addNoteOns(target, sampleOffset, false);
}

void HeldNotes::replayAll(MidiEventList& target, uint32_t sampleOffset)
{
    addNoteOns(target, sampleOffset, true);
}

HeldNotes::Note HeldNotes::getNote(int index) const noexcept
{
    const uint32_t key = keys[index];
    // Example: channel 2, velocity 100 and note 60 pack to 0x2643C. The shifts read back 2 from
    // bits 16..23, 60 from the low byte and 100 from bits 8..15.
    return { static_cast<int>((key >> 16) & 0xFF), static_cast<int>(key & 0xFF), static_cast<int>((key >> 8) & 0xFF) };
}
} // namespace d1framework
