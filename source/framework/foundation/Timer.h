#pragma once

#include <cstdint>

namespace d1framework
{
/** A repeating callback on the main loop (MainLoop): timerCallback runs on the
    main thread every interval while the timer runs. Start, stop and destroy it
    on the main thread; a callback may stop, restart or delete any timer, its
    own included. Destruction stops it. */
class Timer
{
public:
    Timer();
    virtual ~Timer();

    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    /** Stores the interval and (re)starts: the first call comes intervalMs from now. */
    void startTimer(int intervalMs);
    /** Nothing when stopped. */
    void stopTimer();

    /** Milliseconds of the last start. */
    uint32_t getInterval() const noexcept { return interval; }
    bool isTimerRunning() const noexcept { return nativeTimer != 0; }

    virtual void timerCallback() = 0;

private:
    uint32_t interval = 0;
    uint64_t nativeTimer = 0; // the main loop's handle; 0 when stopped
};
} // namespace d1framework
