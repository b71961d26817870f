#include "framework/gui/VSyncTimer.h"

#include "framework/gui/Window.h"
#include "framework/gui/WindowPeer.h"

#include <vector>

namespace d1framework
{
VSyncTimer& VSyncTimer::getInstance()
{
    static VSyncTimer instance;
    return instance;
}

VSyncTimer::VSyncTimer()
{
    startTimer(intervalMs);
}

void VSyncTimer::timerCallback()
{
    // The window list and the peers belong to the window thread; a pump from any other
    // thread leaves them alone.
    if (!Window::isWindowThread())
        return;

    const std::vector<Window*>& windows = Window::getOpenWindows();
    // The count is read again at every step: a tick may close or open windows.
    for (size_t i = 0; i < windows.size(); ++i)
    {
        Window* window = windows[i];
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
