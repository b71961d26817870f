#include "framework/foundation/Timer.h"

#include "framework/foundation/MainLoop.h"

namespace d1framework
{
Timer::Timer()
{
    // Makes sure the loop is made first, so it outlives every timer.
    MainLoop::getInstance();
}

Timer::~Timer()
{
    stopTimer();
}

void Timer::startTimer(int intervalMs)
{
    interval = intervalMs > 0 ? static_cast<uint32_t>(intervalMs) : 0u; // the loop runs a negative interval as 0
    stopTimer();
    nativeTimer = MainLoop::getInstance().startTimer(*this, intervalMs);
}

void Timer::stopTimer()
{
    if (nativeTimer == 0)
        return;
    MainLoop::getInstance().stopTimer(nativeTimer);
    nativeTimer = 0;
}
} // namespace d1framework
