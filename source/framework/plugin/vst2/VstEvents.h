#pragma once

#include <cstddef>
#include <cstdint>

/** Event records that travel through effProcessEvents and audioMasterProcessEvents. */

enum VstEventTypes : std::int32_t
{
    kVstMidiType = 1,
};

/** Any event: its type tells how to read the 16 bytes after the header. */
struct VstEvent
{
    std::int32_t type;
    std::int32_t byteSize; // bytes after type and byteSize (24)
    std::int32_t deltaFrames; // sample offset inside the block
    std::int32_t flags;
    char data[16];
};

/** A short MIDI message. */
struct VstMidiEvent
{
    std::int32_t type; // kVstMidiType
    std::int32_t byteSize; // 24
    std::int32_t deltaFrames;
    std::int32_t flags;
    std::int32_t noteLength;
    std::int32_t noteOffset;
    unsigned char midiData[4]; // status, first and second data byte, 0
    signed char detune;
    unsigned char noteOffVelocity;
    char reserved1;
    char reserved2;
};

/** A list of events. The host allocates it with as many pointers as it needs;
    only numEvents entries are valid. */
struct VstEvents
{
    std::int32_t numEvents;
    std::intptr_t reserved;
    VstEvent* events[2];
};

static_assert(sizeof(VstEvent) == 32);
static_assert(offsetof(VstMidiEvent, deltaFrames) == 8);
static_assert(offsetof(VstMidiEvent, noteLength) == 16);
static_assert(offsetof(VstMidiEvent, noteOffset) == 20);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(offsetof(VstMidiEvent, detune) == 28);
static_assert(offsetof(VstMidiEvent, noteOffVelocity) == 29);
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstEvents, numEvents) == 0);
static_assert(offsetof(VstEvents, reserved) == 8);
static_assert(offsetof(VstEvents, events) == 16);
