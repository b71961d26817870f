#pragma once

#include "framework/foundation/GrowableArray.h"

#include <cstdint>

namespace d1framework
{
class MidiEventList;

/** The notes currently held down, in the order they were pressed, as seen from the note-on
    and note-off messages of successive event lists. Kept by an event bus; used on the
    thread that processes. */
class HeldNotes
{
public:
    struct Note
    {
        int channel;
        int note;
        int velocity;
    };

    /** Note-on with velocity > 0 adds a note; note-off, or note-on with velocity 0, removes the
        first held note of that channel and number, whatever its velocity. */
    void update(const MidiEventList& events);

    /** Adds a note-on with velocity 0 for every held note at the offset, then forgets them all. */
    void releaseAll(MidiEventList& target, uint32_t sampleOffset);
    /** Adds a note-on with its velocity for every held note at the offset, then forgets them all. */
    void replayAll(MidiEventList& target, uint32_t sampleOffset);

    bool isEmpty() const noexcept { return keys.isEmpty(); }
    int size() const noexcept { return keys.size(); }
    /** index must be within 0..size() - 1. */
    Note getNote(int index) const noexcept;

private:
    static uint32_t makeKey(int channel, int velocity, int note) noexcept
    {
        return (static_cast<uint32_t>(channel) << 16) | (static_cast<uint32_t>(velocity) << 8) | static_cast<uint32_t>(note);
    }
    void remove(int channel, int note) noexcept;
    void addNoteOns(MidiEventList& target, uint32_t sampleOffset, bool withVelocity);

    GrowableArray<uint32_t> keys; // (channel << 16) | (velocity << 8) | note
};
} // namespace d1framework
