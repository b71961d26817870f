// Event-loop timers on the library's main loop, and the host's idle call that runs it.

#include "platform/HostServices.h"

#include "platform/audiounit/CaughtException.h"

#include "framework/foundation/MainLoop.h"
#include "framework/foundation/Timer.h"

#include <atomic>
#include <cmath>
#include <memory>

/** One installed timer: a first delay, then a steady interval. Owned by whoever
    installed it until D1RemoveEventLoopTimer. Fires on the thread that runs
    D1AudioComponentIdle. */
struct D1EventLoopTimer final : d1framework::Timer
{
    D1EventLoopTimer(D1EventLoopTimerProc newProc, void* newUserData, int newIntervalMs)
        : proc(newProc), userData(newUserData), intervalMs(newIntervalMs)
    {
    }

    void timerCallback() override
    {
        if (isFirstCall)
        {
            isFirstCall = false;
            if (getInterval() != static_cast<uint32_t>(intervalMs))
                startTimer(intervalMs);
        }
        proc(this, userData);
    }

    const D1EventLoopTimerProc proc;
    void* const userData;
    const int intervalMs;
    bool isFirstCall = true;
};

namespace
{
/** Set by the host's first idle call, before its pump: until then no pump has run. */
std::atomic<bool> idled{false};

bool toMilliseconds(double seconds, int& milliseconds)
{
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds > 2.0e6)
        return false;
    milliseconds = static_cast<int>(std::lround(seconds * 1000.0));
    return true;
}
} // namespace

extern "C" {

void D1AudioComponentIdle(void)
try
{
    idled.store(true);
    d1framework::MainLoop::getInstance().pump();
}
catch (...)
{
    // A job or timer that failed is dropped; the host's idle call goes on.
}

OSStatus D1InstallEventLoopTimer(double firstDelaySeconds, double intervalSeconds, D1EventLoopTimerProc proc,
                                 void* userData, D1EventLoopTimerRef* outTimer)
try
{
    if (outTimer != nullptr)
        *outTimer = nullptr;
    int firstDelayMs = 0;
    int intervalMs = 0;
    if (proc == nullptr || outTimer == nullptr || !toMilliseconds(firstDelaySeconds, firstDelayMs)
        || !toMilliseconds(intervalSeconds, intervalMs))
        return d1platform::status::parameterError;
    auto timer = std::make_unique<D1EventLoopTimer>(proc, userData, intervalMs);
    timer->startTimer(firstDelayMs);
    *outTimer = timer.release();
    return d1platform::status::noError;
}
catch (...)
{
    return d1platform::statusOfCaughtException();
}

OSStatus D1RemoveEventLoopTimer(D1EventLoopTimerRef timer)
try
{
    if (timer == nullptr)
        return d1platform::status::parameterError;
    d1framework::MainLoop& loop = d1framework::MainLoop::getInstance();
    if (loop.isMainThread())
    {
        delete timer; // stops it; allowed inside its own call
        return d1platform::status::noError;
    }
    // Another thread: stop now, free on the main thread, where a call of it may be running.
    timer->stopTimer();
    // Before the host's first idle there is no main thread, and no call of the timer can
    // be running: a pump that took it up before it was stopped would have said so first.
    // A delete posted now would wait for an idle that may never come.
    if (!idled.load())
    {
        delete timer;
        return d1platform::status::noError;
    }
    loop.post([timer] { delete timer; });
    return d1platform::status::noError;
}
catch (...)
{
    return d1platform::statusOfCaughtException();
}
} // extern "C"
