#pragma once

// A host's side of the built plug-in's editor for the editor benchmarks: the plug-in loaded
// from its shared object, a top-level X window of the host's own whose id goes to
// effEditOpen, effEditIdle at the host's 60 Hz, and a look at the editor's window to tell when
// its picture is on screen. One thread; the X server is whatever $DISPLAY names.

#include "HostedPlugin.h"
#include "framework/plugin/vst2/AEffEditor.h"
#include "picturegen/PictureMarks.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace editorbench
{
using Clock = std::chrono::steady_clock;

inline double millisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

/** The process's resident memory in megabytes. */
inline double residentMegabytes()
{
    long pages = 0, resident = 0;
    if (FILE* file = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(file);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

/** One loaded instance and, once opened, its editor in a host window. */
class HostedEditor
{
public:
    static constexpr std::chrono::microseconds idleInterval { 16667 };

    ~HostedEditor()
    {
        close();
        plugin.unload();
        if (display != nullptr)
            XCloseDisplay(display);
    }

    bool load(const char* pluginPath, std::string& error)
    {
        display = XOpenDisplay(nullptr);
        if (display == nullptr)
        {
            error = "no X display";
            return false;
        }
        return plugin.load(pluginPath, error);
    }

    /** Makes and maps the host window at the editor's size (placed at x, y), then opens the
        editor in it; answers how long effEditOpen took, or a negative value when it failed. */
    double open(int x = 0, int y = 0)
    {
        ERect* rect = nullptr;
        int width = 900, height = 500;
        if (plugin.dispatch(effEditGetRect, 0, 0, &rect) != 0 && rect != nullptr && rect->right > rect->left
            && rect->bottom > rect->top)
        {
            width = rect->right - rect->left;
            height = rect->bottom - rect->top;
        }
        const int screen = DefaultScreen(display);
        window = XCreateSimpleWindow(display, RootWindow(display, screen), x, y, static_cast<unsigned>(width),
                                     static_cast<unsigned>(height), 0, BlackPixel(display, screen),
                                     BlackPixel(display, screen));
        XMapWindow(display, window);
        XSync(display, False);
        const Clock::time_point start = Clock::now();
        const bool opened = plugin.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(window))) != 0;
        const double took = millisecondsBetween(start, Clock::now());
        if (!opened)
        {
            XDestroyWindow(display, window);
            window = 0;
            return -1.0;
        }
        nextIdle = Clock::now();
        return took;
    }

    void close()
    {
        if (window == 0)
            return;
        plugin.dispatch(effEditClose);
        XDestroyWindow(display, window);
        XSync(display, False);
        window = 0;
    }

    /** Waits for the host's next idle slot (60 Hz). */
    void waitForIdleSlot()
    {
        nextIdle += idleInterval;
        const Clock::time_point now = Clock::now();
        if (nextIdle < now)
            nextIdle = now;
        std::this_thread::sleep_until(nextIdle);
    }

    /** One effEditIdle; answers how long it took in milliseconds. */
    double idle()
    {
        const Clock::time_point start = Clock::now();
        plugin.dispatch(effEditIdle);
        return millisecondsBetween(start, Clock::now());
    }

    /** Whether the editor's window shows its whole picture: the background whose logo dot has
        this colour, and the controls over it (the mode switch's track, off). */
    bool showsPicture(picturegen::Rgb dot)
    {
        using namespace picturegen;
        constexpr Rgb switchTrack = switchTrackOff; // the background around it is darker
        return showsColour(logoDotX, logoDotY, dot, 24)
            && showsColour(252 + switchMarkX, 761 + switchMarkY + 3, switchTrack, 6);
    }

    /** Whether the editor's window shows this colour (within tolerance per channel) where the
        background has the point (x, y). */
    bool showsColour(int x, int y, picturegen::Rgb colour, int tolerance)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (window == 0 || XQueryTree(display, window, &root, &parent, &children, &count) == 0)
            return false;
        const ::Window editor = count > 0 ? children[0] : 0;
        if (children != nullptr)
            XFree(children);
        XWindowAttributes attributes {};
        if (editor == 0 || XGetWindowAttributes(display, editor, &attributes) == 0 || attributes.width < 1)
            return false;
        const double scale = static_cast<double>(attributes.width) / picturegen::backgroundWidth;
        const int shownX = static_cast<int>(x * scale);
        const int shownY = static_cast<int>(y * scale);
        if (shownX >= attributes.width || shownY >= attributes.height)
            return false;
        XImage* image = XGetImage(display, editor, shownX, shownY, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return false;
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        const auto near = [tolerance](unsigned long value, int level) {
            return std::abs(static_cast<int>(value & 0xFF) - level) <= tolerance;
        };
        return near(pixel >> 16, colour.red) && near(pixel >> 8, colour.green) && near(pixel, colour.blue);
    }

    /** Idles at 60 Hz until the whole picture shows; the time from now until the idle call
        after which it showed ended, or a negative value after maxSeconds. */
    double idleUntilPicture(picturegen::Rgb dot = picturegen::logoDotNormal, double maxSeconds = 10.0)
    {
        const Clock::time_point start = Clock::now();
        while (millisecondsBetween(start, Clock::now()) < maxSeconds * 1000.0)
        {
            waitForIdleSlot();
            idle();
            const Clock::time_point after = Clock::now();
            if (showsPicture(dot))
                return millisecondsBetween(start, after);
        }
        return -1.0;
    }

    AEffect* effect() const { return plugin.getEffect(); }

private:
    HostedPlugin plugin;
    Display* display = nullptr;
    ::Window window = 0;
    Clock::time_point nextIdle = Clock::now();
};
} // namespace editorbench
