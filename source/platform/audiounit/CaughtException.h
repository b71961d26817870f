#pragma once

// Every C function of the library that may meet an exception ends in a catch-all: no C++
// exception (std::bad_alloc included) may reach a host or a component written in C.

#include "platform/AudioUnitInterface.h"

#include <new>

namespace d1platform
{
/** Called inside a catch block: the status for the exception being handled, memoryFull
    when memory ran out, otherWrapperException for anything else. */
inline OSStatus statusOfCaughtException() noexcept
{
    try
    {
        throw;
    }
    catch (const std::bad_alloc&)
    {
        return status::memoryFull;
    }
    catch (...)
    {
        return status::otherWrapperException;
    }
}
} // namespace d1platform
