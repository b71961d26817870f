#pragma once

#include "tandemAU/MacOSException.h"

#include "platform/AudioUnitInterface.h"
#include "platform/HostServices.h"

#include <cstdint>
#include <string>

// What the AU entry points share: the answer to an exception, the check of a
// pointer argument, the component's name and the log lines of its description.
namespace d1tandem
{
/** Call only inside a catch block: logs the exception in flight with the entry's
    name and answers its status: a MacOSException its own, an EOFException -39, an
    allocation failure -108, anything else -32767. */
OSStatus statusOfCurrentException(const char* entryName) noexcept;
/** The same status, without the log line (for a thread that must not write one). */
OSStatus quietStatusOfCurrentException() noexcept;

/** A pointer the host must give for the call to mean anything: null throws
    MacOSException -50. */
template <typename Pointer>
Pointer* required(Pointer* pointer)
{
    if (pointer == nullptr)
        throw MacOSException(d1platform::status::parameterError);
    return pointer;
}

/** Argument k (from 1) of a v1 parameter block: the 8-byte slot k places after the
    instance's. The caller has checked that the block's paramSize holds it. */
std::int64_t argumentSlot(const ComponentParameters& block, int k) noexcept;

/** The name the host services hold for the instance's component (UTF-8, at most 255
    bytes); empty when it cannot be read. */
std::string copyComponentName(AudioComponentInstance instance);

/** Logs the type, subtype and manufacturer codes, one line each. */
void logComponentCodes(const AudioComponentDescription& description);

/** The end of an entry's Close: writes the log lines queued so far, as far as standard
    error takes them at once, unless the calling thread renders (a Close from inside a
    render, or on the render thread of a unit that lives); the next idle call writes the
    rest. A host may end without idling again. */
void writeQueuedLogAfterClose();

using ResourceReader = OSStatus (*)(AudioComponent component, OSType type, SInt16 id, void* buffer, UInt32* ioSize);
/** The version in the component's 'thng' resource 10000 (big-endian, at byte 44).
    Throws MacOSException: the reader's status, or -192 for a resource too short to
    hold the version. */
UInt32 readComponentVersion(AudioComponent component, ResourceReader reader = D1ComponentGetResource);
} // namespace d1tandem
