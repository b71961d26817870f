#pragma once

#include "framework/foundation/GrowableArray.h"

#include <cstddef>
#include <cstdint>

namespace d1framework
{
/** One MIDI event of a block: a short message stored inline, or a system-exclusive
    message whose bytes live on the heap (owned by the MidiEventList that holds the event). */
struct MidiEvent
{
    /** Sample offset within the block. */
    uint32_t sampleOffset;
    /** Short message: up to three MIDI bytes, then their count (1..3).
        System exclusive: the u32 byte length of sysExData. */
    uint8_t payload[4];
    /** Heap copy of a system-exclusive message; null for a short message. */
    uint8_t* sysExData;

    bool isSysEx() const noexcept { return sysExData != nullptr; }
    const uint8_t* getData() const noexcept { return isSysEx() ? sysExData : payload; }
    uint32_t getLength() const noexcept;
    uint8_t getStatus() const noexcept { return getData()[0]; }
};

static_assert(sizeof(void*) != 8 || sizeof(MidiEvent) == 16, "an event record is 16 bytes");
static_assert(offsetof(MidiEvent, payload) == 4, "MIDI bytes follow the sample offset");

/** The MIDI events of one block: short messages in sample-offset order (equal offsets in
    arrival order), system-exclusive messages appended at the end as they arrive.
    Owned by an event bus; filled and emptied on the thread that processes. */
class MidiEventList
{
public:
    MidiEventList();
    ~MidiEventList();

    /** Deep copies: system-exclusive data is copied too. */
    MidiEventList(const MidiEventList& other);
    MidiEventList& operator=(const MidiEventList& other);

    /** Adds one message of length bytes at a sample offset. A message starting with 0xF0 is
        appended as system exclusive; other messages are taken only with 1, 2 or 3 bytes and are
        inserted before the first event with a greater offset. False when nothing was added
        (empty or unsupported message, or no memory). */
    bool add(const uint8_t* bytes, int length, uint32_t sampleOffset);

    /** Appends copies of all of other's events in their order. False when memory ran out
        (the events that fitted stay). */
    bool appendAll(const MidiEventList& other);

    /** Frees every system-exclusive copy and forgets the events; the capacity is kept. */
    void clear() noexcept;

    /** Clears target, then appends copies of this list's channel messages (status 0x80..0xEF)
        whose channel (low four status bits) is the given one. */
    void copyChannelTo(int channel, MidiEventList& target) const;

    /** True when the offsets never decrease. */
    bool isSorted() const noexcept;

    /** Exchanges the contents with another list. */
    void swapWith(MidiEventList& other) noexcept { events.swapWith(other.events); }

    int size() const noexcept { return events.size(); }
    bool isEmpty() const noexcept { return events.isEmpty(); }
    int getCapacity() const noexcept { return events.getCapacity(); }
    /** index must be within 0..size() - 1. */
    const MidiEvent& operator[](int index) const noexcept { return events[index]; }

    /** Writes one debug log line per event: offset, " : ", the three MIDI bytes in hex. */
    void dump() const;

    /** Walks the events of a list that is not changed meanwhile. */
    class Reader
    {
    public:
        explicit Reader(const MidiEventList& listToRead) noexcept : list(listToRead) {}
        /** The next event's bytes, length and offset; false after the last one. */
        bool next(const uint8_t*& bytes, int& length, uint32_t& sampleOffset) noexcept;

    private:
        const MidiEventList& list;
        int index = 0;
    };

    static constexpr int initialCapacity = 100;

private:
    bool addCopyOf(const MidiEvent& event);

    GrowableArray<MidiEvent> events;
};
} // namespace d1framework
