#pragma once

// A child process for the AU wrapper's tests of calls that might never return.

#include "tandemAU/TandemLog.h"

#include "ChildProcess.h"

#include <chrono>

namespace tandemtest
{
/** runChildWithin a minute: the child's thread takes the idle tick's part of writing the
    wrapper's log (no idle tick comes there), so the lines it makes reach its standard error,
    which the answer holds, at once. */
template <typename Body>
d1test::GuardedChild runTandemChild(Body body)
{
    return d1test::runChildWithin(std::chrono::minutes(1), [&](int fd) {
        d1tandem::writeQueuedTandemLog();
        return body(fd);
    });
}
} // namespace tandemtest
