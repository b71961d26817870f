#pragma once

#include "XvfbServer.h"

#include <cstdlib>
#include <string>

namespace d1framework
{
/** A private Xvfb that DISPLAY names while this object lives; the earlier DISPLAY comes back
    when it goes. Mesa's software renderer is asked to draw on the calling thread: its worker
    threads synchronise in ways ThreadSanitizer cannot see into, and they test nothing of ours. */
class XvfbDisplay final
{
public:
    XvfbDisplay()
    {
        if (!server.isRunning())
            return;
        setenv("LP_NUM_THREADS", "0", 0);
        if (const char* old = std::getenv("DISPLAY"))
            savedDisplay = old;
        setenv("DISPLAY", server.getDisplayName().c_str(), 1);
    }

    ~XvfbDisplay()
    {
        if (!server.isRunning())
            return;
        if (!savedDisplay.empty())
            setenv("DISPLAY", savedDisplay.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }

    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool isRunning() const { return server.isRunning(); }
    const std::string& getDisplayName() const { return server.getDisplayName(); }
    const std::string& getFailure() const { return server.getFailure(); }

private:
    XvfbServer server;
    std::string savedDisplay;
};
} // namespace d1framework
