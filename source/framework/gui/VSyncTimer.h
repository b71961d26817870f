#pragma once

#include "framework/foundation/Timer.h"

namespace d1framework
{
/** The frame clock of every window: each 16 ms on the main loop it ticks the open windows
    in the order they opened and then draws each OpenGL one (style 0x8). One for the process,
    made and started with the first window and running until exit; main thread only. */
class VSyncTimer final : public Timer
{
public:
    static constexpr int intervalMs = 16;

    static VSyncTimer& getInstance();

    /** One frame of every open window. A window closed or deleted during its own tick is not
        drawn; the one that takes its place in the list waits for the next frame. Windows of
        another thread are left alone. */
    void timerCallback() override;

private:
    VSyncTimer();
};
} // namespace d1framework
