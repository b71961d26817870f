#pragma once

#include "framework/foundation/Timer.h"

#include <thread>

namespace d1framework
{
/** The frame clock of the windows: each 16 ms on the main loop it ticks the open windows
    in the order they opened and then draws each OpenGL one (style 0x8). One for each thread
    that makes windows (a host may run one user-interface thread per plug-in window), made
    and started with that thread's first window, firing on that thread's pumps only and
    running until exit. */
class VSyncTimer final : public Timer
{
public:
    static constexpr int intervalMs = 16;

    /** The calling thread's frame clock, made on first use. */
    static VSyncTimer& getInstance();

    /** One frame of every open window of this clock's thread. A window closed or deleted
        during its own tick is not drawn; the one that takes its place in the list waits
        for the next frame. Windows of other threads are left to their own clocks. */
    void timerCallback() override;

private:
    VSyncTimer();

    const std::thread::id thread = std::this_thread::get_id();
};
} // namespace d1framework
