/*
 * Tests for the entry-point helpers: turning the exception in flight into an OSStatus plus one log
 * line, reading a component's version through an injected resource reader, and naming an instance.
 * The version test replaces the host's resource service with fakeReader, which serves a shared
 * 64-byte buffer whose size and answer each case sets just before the call.
 */
#include "tandemAU/EntrySupport.h"

#include "tandemAU/MacOSException.h"
#include "tandemAU/TandemException.h"
#include "tandemAU/TandemLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

using namespace d1tandem;

namespace
{
struct ExceptionCase
{
    const char* what;
    std::function<void()> raise;
    OSStatus status;
    const char* logLine;
};

TEST(EntrySupport, EveryExceptionBecomesItsStatusAndOneLogLineNamingTheEntry)
{
    // This thread plays the host's idle thread, the one that writes the log.
    writeQueuedTandemLog();
    // Each case pairs a thrown object with the status it must map to and text its log line must
    // contain; anything not matched by a more specific type, a non-class throw included, ends as
    // -32767.
    const ExceptionCase cases[] = {
        {"MacOSException", [] { throw MacOSException(-10877); }, -10877,
         "Caught Mac OS exception in TandemEntry: Mac OS error code -10877"},
        {"EOFException", [] { throw EOFException("short"); }, -39, "Caught end of file exception in TandemEntry"},
        {"bad_alloc", [] { throw std::bad_alloc(); }, -108, "Caught std::bad_alloc in TandemEntry"},
        {"FormatException", [] { throw FormatException("bad form"); }, -32767,
         "Caught exception in TandemEntry: bad form"},
        {"TandemException", [] { throw TandemException("NULL self passed to AU selector"); }, -32767,
         "Caught exception in TandemEntry: NULL self passed to AU selector"},
        {"runtime_error", [] { throw std::runtime_error("odd"); }, -32767, "Caught exception in TandemEntry: odd"},
        {"int", [] { throw 7; }, -32767, "Caught general exception in TandemEntry"},
    };
    for (const ExceptionCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        OSStatus status = 0;
        try
        {
            c.raise();
        }
        catch (...)
        {
            // Called inside the handler, where the thrown object is still the current exception.
            status = statusOfCurrentException("TandemEntry");
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status);
        EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
        // The first newline must be the last character, so exactly one line was written for the
        // exception.
        EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line: " << log;
    }
}

// Fake resource readers: what the host services would answer for 'thng' 10000.
unsigned char resource[64];
UInt32 resourceSize = 0;
OSStatus readerStatus = 0;

// Checks the requested type and id, returns readerStatus when it is set, and otherwise copies no
// more bytes than the caller's buffer holds while reporting the resource's full size in *ioSize.
OSStatus fakeReader(AudioComponent, OSType type, SInt16 id, void* buffer, UInt32* ioSize)
{
    EXPECT_EQ(type, d1platform::fourCharCode("thng"));
    EXPECT_EQ(id, 10000);
    if (readerStatus != 0)
        return readerStatus;
    std::memcpy(buffer, resource, std::min(*ioSize, resourceSize));
    *ioSize = resourceSize;
    return 0;
}

TEST(EntrySupport, TheVersionIsReadOnlyFromAResourceLongEnoughToHoldIt)
{
    struct Case
    {
        UInt32 size;
        OSStatus readerAnswer;
        OSStatus thrown; // 0: the version is answered
    };
    const Case cases[] = {
        {52, 0, 0},       // the resource as the host services make it
        {48, 0, 0},       // just long enough
        {47, 0, -192},    // the version's last byte missing
        {20, 0, -192},    // a short resource: its stale tail must not be read as a version
        {52, -192, -192}, // no such resource
        {52, -50, -50},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        // The buffer is filled with 0xEE and only offsets 44 to 47 hold the version bytes 00 01 00
        // 02, read big-endian as 0x00010002; a resource shorter than 48 bytes must be refused with
        // -192 even though those bytes sit in the buffer.
        std::memset(resource, 0xEE, sizeof(resource));
        resource[44] = 0x00;
        resource[45] = 0x01;
        resource[46] = 0x00;
        resource[47] = 0x02;
        resourceSize = c.size;
        readerStatus = c.readerAnswer;
        try
        {
            // When a case expects a throw, reaching the next line fails it, because its thrown
            // value is nonzero.
            EXPECT_EQ(readComponentVersion(nullptr, fakeReader), 0x00010002u);
            EXPECT_EQ(c.thrown, 0);
        }
        catch (const MacOSException& e)
        {
            EXPECT_EQ(e.getStatus(), c.thrown);
        }
    }
}

TEST(EntrySupport, AnInstanceWithoutComponentHasAnEmptyName)
{
    // A null component gives an empty string rather than an exception.
    EXPECT_EQ(copyComponentName(nullptr), "");
}
} // namespace
