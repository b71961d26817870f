#pragma once

// Waiting in window tests: the framework's main loop pumped as a host's idle calls would,
// with the test's own X connection flushed first, until a condition holds.

#include "framework/foundation/MainLoop.h"

#include <gtest/gtest.h> // before X11's headers, whose None macro would break it

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <thread>

namespace d1test
{
/** Syncs the test's connection, then pumps the main loop every 2 ms until done() or the
    time limit; done()'s last answer. The limit only guards against a wait that would never
    end: on a loaded machine an X round trip can take seconds. */
inline bool pumpUntil(Display* connection, const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    XSync(connection, False);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline)
    {
        d1framework::MainLoop::getInstance().pump();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}
} // namespace d1test
