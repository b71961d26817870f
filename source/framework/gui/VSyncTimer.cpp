#include "framework/gui/VSyncTimer.h"

#include "framework/foundation/MainLoop.h"
#include "framework/gui/Window.h"
#include "framework/gui/WindowPeer.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace d1framework
{
VSyncTimer& VSyncTimer::getInstance()
{
    // The main loop outlives the clocks: made before them, it goes after them at exit.
    MainLoop::getInstance();
    struct Clocks
    {
        std::mutex lock;
        std::map<std::thread::id, std::unique_ptr<VSyncTimer>> byThread;
    };
    static Clocks clocks;
    const std::lock_guard<std::mutex> scoped(clocks.lock);
    std::unique_ptr<VSyncTimer>& clock = clocks.byThread[std::this_thread::get_id()];
    if (clock == nullptr)
        clock.reset(new VSyncTimer());
    return *clock;
}

VSyncTimer::VSyncTimer()
{
    startTimer(intervalMs);
}

void VSyncTimer::timerCallback()
{
    // The windows and their peers belong to the thread that made them.
    if (std::this_thread::get_id() != thread)
        return;

    const std::vector<Window*>& windows = Window::getOpenWindows();
    // The count is read again at every step: a tick may close or open windows.
    for (size_t i = 0; i < windows.size(); ++i)
    {
        Window* window = windows[i];
        if (!window->isOnThisThread())
            continue;
        bool deleted = false;
        bool* const outerFlag = window->setDeletionFlag(&deleted);
        window->tick();
        if (deleted)
        {
            // Whoever watched the window before us learns of its end as well.
            if (outerFlag != nullptr)
                *outerFlag = true;
            continue;
        }
        window->setDeletionFlag(outerFlag);
        if ((window->getStyle() & Window::styleOpenGL) != 0)
            if (WindowPeer* peer = window->getPeer())
                peer->drawFrame();
    }
}
} // namespace d1framework
