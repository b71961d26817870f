/*
 * Stores a block's MIDI events as fixed-size records in a growable array. Short messages are kept
 * inline and system-exclusive messages as heap copies, which the list frees in clear and in its
 * destructor. add keeps short messages ordered by sample offset. addCopyOf gives each copied event
 * its own heap bytes, and the copy operations, appendAll and copyChannelTo are built on it. Reader
 * and dump walk the finished list.
 */
#include "framework/plugin/MidiEventList.h"

#include "framework/foundation/Logging.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace d1framework
{
namespace
{
uint8_t* copyBytes(const uint8_t* bytes, size_t length)
{
    auto* copy = static_cast<uint8_t*>(std::malloc(length));
    if (copy != nullptr)
        std::memcpy(copy, bytes, length);
    return copy;
}
} // namespace

uint32_t MidiEvent::getLength() const noexcept
{
    if (!isSysEx())
        return payload[3];
    uint32_t length;
    // add wrote the length into payload in host byte order; memcpy reads it back the same way.
    std::memcpy(&length, payload, sizeof(length));
    return length;
}

MidiEventList::MidiEventList()
{
    (void) events.reserve(initialCapacity); // without it, add() grows on demand
}

MidiEventList::~MidiEventList()
{
    clear();
}

MidiEventList::MidiEventList(const MidiEventList& other) : MidiEventList()
{
    (void) appendAll(other);
}

MidiEventList& MidiEventList::operator=(const MidiEventList& other)
{
    if (this != &other)
    {
        // The self check matters here: clearing first would free the system-exclusive copies that
        // are about to be read.
        clear();
        (void) appendAll(other);
    }
    return *this;
}

bool MidiEventList::add(const uint8_t* bytes, int length, uint32_t sampleOffset)
{
    if (bytes == nullptr || length <= 0)
        return false;

    MidiEvent event {};
    event.sampleOffset = sampleOffset;

    // Any message starting with 0xF0 takes this path, whatever its length, and is appended at the
    // end regardless of its offset.
    if (bytes[0] == 0xF0)
    {
        event.sysExData = copyBytes(bytes, static_cast<size_t>(length));
        if (event.sysExData == nullptr)
            return false;
        const auto sysExLength = static_cast<uint32_t>(length);
        std::memcpy(event.payload, &sysExLength, sizeof(sysExLength));
        if (!events.add(event))
        {
            std::free(event.sysExData);
            return false;
        }
        return true;
    }

    if (length > 3)
        return false;
    std::memcpy(event.payload, bytes, static_cast<size_t>(length));
    event.payload[3] = static_cast<uint8_t>(length);

    const int count = events.size();
    if (count == 0 || events[count - 1].sampleOffset <= sampleOffset)
        return events.add(event);

    int insertIndex = 0;
    // The scan always stops, because the last event's offset is known to be greater. Example: with
    // offsets 0, 5, 5, 9, a new 5 stops at index 3, after both earlier 5s.
    while (events[insertIndex].sampleOffset <= sampleOffset)
        ++insertIndex;
    return events.insertAt(insertIndex, event);
}

bool MidiEventList::addCopyOf(const MidiEvent& event)
{
    MidiEvent copy = event;
    if (event.isSysEx())
    {
        // The struct copy still points at the source's bytes, so a fresh heap copy is made for
        // this list to own.
        copy.sysExData = copyBytes(event.sysExData, event.getLength());
        if (copy.sysExData == nullptr)
            return false;
    }
    if (!events.add(copy))
    {
        std::free(copy.sysExData);
        return false;
    }
    return true;
}

bool MidiEventList::appendAll(const MidiEventList& other)
{
    if (&other == this)
    {
        // The count is fixed first, so the loop copies only the original events and not the ones
        // it appends.
        const int originalCount = size();
        for (int i = 0; i < originalCount; ++i)
            if (!addCopyOf(events[i]))
                return false;
        return true;
    }
    for (const MidiEvent& event : other.events)
        if (!addCopyOf(event))
            return false;
    return true;
}

void MidiEventList::clear() noexcept
{
    for (MidiEvent& event : events)
        std::free(event.sysExData);
    events.clear();
}

void MidiEventList::copyChannelTo(int channel, MidiEventList& target) const
{
    // Copying into itself would clear the source before reading it, so that case does nothing.
    if (&target == this)
        return;
    target.clear();
    for (const MidiEvent& event : events)
    {
        const uint8_t status = event.getStatus();
        // System-exclusive events report status 0xF0 and are left out; a status of 0x93 passes for
        // channel 3. If a copy fails, the target keeps the events that fitted.
        if (status >= 0x80 && status < 0xF0 && (status & 0x0F) == channel)
            if (!target.addCopyOf(event))
                return;
    }
}

bool MidiEventList::isSorted() const noexcept
{
    for (int i = 1; i < events.size(); ++i)
        if (events[i].sampleOffset < events[i - 1].sampleOffset)
            return false;
    return true;
}

bool MidiEventList::Reader::next(const uint8_t*& bytes, int& length, uint32_t& sampleOffset) noexcept
{
    if (index >= list.size())
        return false;
    const MidiEvent& event = list[index++];
    bytes = event.getData();
    length = static_cast<int>(event.getLength());
    sampleOffset = event.sampleOffset;
    return true;
}

void MidiEventList::dump() const
{
    for (const MidiEvent& event : events)
    {
        const uint8_t* bytes = event.getData();
        const uint32_t shown = std::min<uint32_t>(3, event.getLength());
        uint8_t first[3] = { 0, 0, 0 };
        std::memcpy(first, bytes, shown);
        char line[40];
        std::snprintf(line, sizeof(line), "%u : %02X %02X %02X", static_cast<unsigned>(event.sampleOffset), first[0], first[1], first[2]);
        logMessage(line);
    }
}
} // namespace d1framework
