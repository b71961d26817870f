/*
 * Turns exceptions escaping an AU entry point into OSStatus values, reads argument slots from the
 * host's parameter block, and logs or reads the component's identity. Both status functions
 * rethrow the active exception and match it against the same handlers, so they agree on every
 * status; one logs, the other stays quiet.
 */
#include "tandemAU/EntrySupport.h"

#include "tandemAU/BigEndian.h"
#include "tandemAU/MacOSException.h"
#include "tandemAU/TandemComponent.h"
#include "tandemAU/TandemException.h"
#include "tandemAU/TandemLog.h"

#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>

namespace d1tandem
{
OSStatus statusOfCurrentException(const char* entryName) noexcept
{
    try
    {
        // Rethrowing hands the active exception to the handlers below, which are tried in order,
        // so the specific types must stay above the std::exception and catch-all ones.
        throw;
    }
    catch (const MacOSException& e)
    {
        tandemLog("Caught Mac OS exception in %s: %s", entryName, e.what());
        return e.getStatus();
    }
    catch (const EOFException&)
    {
        tandemLog("Caught end of file exception in %s", entryName);
        return d1platform::status::endOfFile;
    }
    catch (const std::bad_alloc&)
    {
        tandemLog("Caught std::bad_alloc in %s", entryName);
        return d1platform::status::memoryFull;
    }
    catch (const std::exception& e)
    {
        tandemLog("Caught exception in %s: %s", entryName, e.what());
        return d1platform::status::otherWrapperException;
    }
    catch (...)
    {
        tandemLog("Caught general exception in %s", entryName);
        return d1platform::status::otherWrapperException;
    }
}

OSStatus quietStatusOfCurrentException() noexcept
{
    try
    {
        throw;
    }
    catch (const MacOSException& e)
    {
        return e.getStatus();
    }
    catch (const EOFException&)
    {
        return d1platform::status::endOfFile;
    }
    catch (const std::bad_alloc&)
    {
        return d1platform::status::memoryFull;
    }
    catch (...)
    {
        return d1platform::status::otherWrapperException;
    }
}

std::int64_t argumentSlot(const ComponentParameters& block, int k) noexcept
{
    // The slots run past the declared one-element array; read them as bytes.
    std::int64_t value;
    // memcpy reads past the declared array without indexing it and with no alignment need; k = 1
    // reads the 8 bytes at offset 8 into params, right after the instance's slot.
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&block) + offsetof(ComponentParameters, params)
                            + sizeof(std::int64_t) * static_cast<std::size_t>(k),
                sizeof(value));
    return value;
}

std::string copyComponentName(AudioComponentInstance instance)
{
    char name[256] = {};
    if (D1AudioComponentGetNameUTF8(AudioComponentInstanceGetComponent(instance), name, sizeof(name)) != 0)
        return {};
    return name;
}

void logComponentCodes(const AudioComponentDescription& description)
{
    const auto logCode = [](const char* what, OSType code) {
        // The shifts print the code's bytes from high to low, so 0x41424344 logs as ABCD.
        tandemLog("  component %s: %c%c%c%c", what, static_cast<char>(code >> 24), static_cast<char>(code >> 16),
                  static_cast<char>(code >> 8), static_cast<char>(code));
    };
    logCode("type", description.componentType);
    logCode("subtype", description.componentSubType);
    logCode("manufacturer", description.componentManufacturer);
}

void writeQueuedLogAfterClose()
{
    // The flush writes to standard error and is skipped on the render thread; queued lines then
    // wait for the next idle call.
    if (!TandemComponent::isRenderThread())
        flushQueuedTandemLog();
}

UInt32 readComponentVersion(AudioComponent component, ResourceReader reader)
{
    constexpr UInt32 versionOffset = 44;
    unsigned char resource[64] = {};
    UInt32 size = sizeof(resource);
    const OSStatus read = reader(component, d1platform::fourCharCode("thng"), 10000, resource, &size);
    if (read != 0)
        throw MacOSException(read);
    // The reader reports the resource's full size, which may be less than the room it was given.
    if (size < versionOffset + 4)
    {
        tandemLog("Component resource 'thng' is too short to hold a version (%u bytes)", static_cast<unsigned>(size));
        throw MacOSException(d1platform::status::resourceNotFound);
    }
    std::int32_t version = 0;
    readBigInt32(resource + versionOffset, std::end(resource), version);
    return static_cast<UInt32>(version);
}
} // namespace d1tandem
