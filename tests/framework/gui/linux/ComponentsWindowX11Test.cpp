/*
 * Checks that a ComponentsWindow embedded in a host window on a private Xvfb shows the same pixels
 * as its component tree painted into memory by a ComponentsContainer. It also checks that frames
 * with nothing changed neither draw nor paint until the server exposes the window or a component
 * repaints. A third check covers a GL window on a server without GLX, or with GLX below 1.3: it
 * must still show its picture and log the reason only once. The fixture starts the server, opens a
 * host connection and maps a host window before each test, and TearDown closes the host before
 * stopping the server. The GLX test runs each case in a child process, which writes a fixed-size
 * outcome followed by its captured stderr back to the parent through a pipe.
 */
#include "framework/gui/ComponentsWindow.h"

#include "framework/foundation/MainLoop.h"
#include "framework/graphics/Image.h"
#include "framework/graphics/PaintContext.h"
#include "framework/graphics/Surface.h"
#include "framework/graphics/linux/GLXWindowContext.h"
#include "framework/gui/Component.h"
#include "framework/gui/ComponentsContainer.h"
#include "framework/gui/linux/X11Display.h"
#include "framework/gui/linux/X11WindowPeer.h"
#include "ChildProcess.h"
#include "GLDriverPin.h"
#include "MainLoopPump.h"
#include "PipeIO.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <link.h>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace d1framework
{
namespace
{
// Size of the window and of every picture compared; readWindow and firstColourDifference loop over
// exactly this area, so any Image passed to them must be at least this large.
constexpr int32_t width = 160;
constexpr int32_t height = 120;

// Stores (copy) or blends a colour over its area, with a soft disc when asked.
class Fill final : public Component
{
public:
    // copy chooses between storing the colour with its alpha as is and blending it over what is
    // below.
    Fill(Colour newColour, bool newCopy, bool newDisc) : colour(newColour), copy(newCopy), disc(newDisc) {}
    void paint(PaintContext& context) override
    {
        ++numPaints;
        // The blend flag is the inverse of copy, so the root replaces the buffer's contents while
        // the panel and knob composite over them.
        context.fillRect({ 0, 0, getWidth(), getHeight() }, colour, !copy);
        if (disc)
            context.fillCircle(Colour(0xC0FFD040u), getWidth() * 0.5f, getHeight() * 0.5f, getWidth() * 0.4f);
    }

    Colour colour;
    bool copy;
    bool disc;
    // Lets tests tell a frame that repainted the component from one that only presented the
    // picture again.
    int numPaints = 0;
};

// A translucent tree: the root stores a translucent colour, a panel blends over it and a knob
// with a soft disc over both.
Component* makeTree(Fill** knobOut = nullptr)
{
    // The root covers the whole picture, so every pixel gets a defined, translucent starting
    // value.
    auto* root = new Fill(Colour(0x60304050u), true, false);
    root->setBounds(0, 0, width, height, false);
    auto* panel = new Fill(Colour(0x80206090u), false, false);
    panel->setBounds(20, 10, 80, 80, false);
    auto* knob = new Fill(Colour(0x4040FF40u), false, true);
    // The knob overlaps the panel and reaches 130, 110, still inside the 160 x 120 root, so the
    // picture has three layers of blending.
    knob->setBounds(60, 40, 70, 70, false);
    root->addAndMakeVisible(panel);
    root->addAndMakeVisible(knob);
    // The caller keeps a pointer only for watching numPaints; the tree itself is handed to a
    // container or window.
    if (knobOut != nullptr)
        *knobOut = knob;
    return root;
}


// A private Xvfb with DISPLAY pointing at it, and a host's mapped top-level window.
class ComponentsWindowX11Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<XvfbDisplay>();
        // Without a server the test is skipped, leaving host null, which TearDown checks.
        if (!server->isRunning())
            GTEST_SKIP() << "no X server for the window tests: " << server->getFailure();
        // The framework's own connection may close with the test's window, before TearDown.
        X11Display::addCloseListener(keepGLDriversLoadedBeforeClosing);
        // A connection separate from the framework's own, so the test can read and draw on windows
        // as another client.
        host = XOpenDisplay(server->getDisplayName().c_str());
        ASSERT_NE(host, nullptr);
        // The host window is larger than the 160 x 120 window embedded in it, which sits at its
        // origin.
        hostWindow = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 300, 200, 0, 0, 0);
        XMapWindow(host, hostWindow);
        XSync(host, False);
    }

    void TearDown() override
    {
        keepGLDriversLoaded();
        X11Display::removeCloseListener(keepGLDriversLoadedBeforeClosing);
        if (host != nullptr)
        {
            XDestroyWindow(host, hostWindow);
            XCloseDisplay(host);
        }
        server.reset();
    }

    bool pumpUntil(const std::function<bool()>& done) { return d1test::pumpUntil(host, done); }

    // The window's pixels as the X server holds them, bytes B, G, R of each pixel.
    Image readWindow(void* nativeView)
    {
        Image picture(width, height);
        // The native view is an X window id carried in a pointer.
        const auto xWindow = static_cast<::Window>(reinterpret_cast<uintptr_t>(nativeView));
        // A failed read returns a null Image, which callers test with isNull before comparing.
        XImage* image = XGetImage(host, xWindow, 0, 0, width, height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return Image();
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
            {
                // Only the low 24 bits are kept, so the fourth byte written is zero and
                // comparisons depend on colour alone.
                const uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFFul);
                std::memcpy(picture.getPixelPointer(x, y), &pixel, 4);
            }
        XDestroyImage(image);
        return picture;
    }

    std::unique_ptr<XvfbDisplay> server;
    Display* host = nullptr;
    ::Window hostWindow = 0;
};

// Where two pictures first differ in their colour bytes, or -1.
int64_t firstColourDifference(const Image& a, const Image& b)
{
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            uint32_t pa = 0;
            uint32_t pb = 0;
            std::memcpy(&pa, a.getPixelPointer(x, y), 4);
            std::memcpy(&pb, b.getPixelPointer(x, y), 4);
            // Alpha bytes are ignored. The result is a row-major index: a first mismatch at x 3, y
            // 2 gives 2 * 160 + 3 = 323.
            if (((pa ^ pb) & 0xFFFFFFu) != 0)
                return static_cast<int64_t>(y) * width + x;
        }
    return -1;
}
} // namespace

TEST_F(ComponentsWindowX11Test, FramesOfTheTimerShowTheTreeAsPaintedInMemory)
{
    Image expected(width, height);
    {
        // The in-memory reference picture is made by the same kind of container, without a window.
        ComponentsContainer container(nullptr);
        container.setRootComponent(makeTree(), true, false);
        container.setSize({ width, height });
        ASSERT_TRUE(container.paint(reinterpret_cast<uint32_t*>(expected.getPixelPointer(0, 0)), { width, height },
                                    expected.getStride(), true));
        container.setRootComponent(nullptr, false, true);
    }

    {
        // The host window id is passed as the parent pointer, so the framework's window is created
        // inside it.
        ComponentsWindow window({ 0, 0, width, height }, Window::styleOpenGL | Window::styleNoSwapWait, String(),
                                reinterpret_cast<void*>(static_cast<uintptr_t>(hostWindow)));
        ASSERT_NE(window.getNativeView(), nullptr);
        Fill* knob = nullptr;
        window.setContentComponent(makeTree(&knob), true);
        EXPECT_EQ(window.getContainer().getSize(), (Size<int32_t> { width, height }));

        // The frame timer draws the window; a frame after the first shows it settled.
        ASSERT_TRUE(pumpUntil([&] { return knob->numPaints > 0; }));
        Image shown;
        EXPECT_TRUE(pumpUntil([&] {
            shown = readWindow(window.getNativeView());
            return !shown.isNull() && firstColourDifference(expected, shown) < 0;
        })) << "first difference at pixel " << (shown.isNull() ? -2 : firstColourDifference(expected, shown));

        // Clean frames paint nothing.
        const int paintsBefore = knob->numPaints;
        // Five pumps 17 ms apart give the frame timer about 85 ms to draw anything it wrongly
        // thinks is needed.
        for (int i = 0; i < 5; ++i)
        {
            MainLoop::getInstance().pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(17));
        }
        EXPECT_EQ(knob->numPaints, paintsBefore);
    }
    // Once the window's scope ends, no framework connection may remain open.
    EXPECT_EQ(X11Display::get(), nullptr) << "the window left the framework's connection open";
}

namespace
{
// Counts the frames the platform draws.
class CountingWindow final : public ComponentsWindow
{
public:
    using ComponentsWindow::ComponentsWindow;
    // Counts each frame before delegating, so the count includes frames that only present without
    // painting.
    void render() override
    {
        ++numFrames;
        ComponentsWindow::render();
    }
    int numFrames = 0;
};
} // namespace

TEST_F(ComponentsWindowX11Test, CleanFramesLeaveTheWindowAloneUntilTheServerExposesIt)
{
    CountingWindow window({ 0, 0, width, height }, Window::styleOpenGL | Window::styleNoSwapWait, String(),
                          reinterpret_cast<void*>(static_cast<uintptr_t>(hostWindow)));
    ASSERT_NE(window.getNativeView(), nullptr);
    Fill* knob = nullptr;
    window.setContentComponent(makeTree(&knob), true);
    const auto xWindow = static_cast<::Window>(reinterpret_cast<uintptr_t>(window.getNativeView()));
    auto pumpFrames = [](int numFrames) {
        for (int i = 0; i < numFrames; ++i)
        {
            MainLoop::getInstance().pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(17));
        }
    };
    // Syncs the host so pending server work is done, pumps six frames, and reports settled once no
    // frame is still pending.
    auto settled = [&] {
        XSync(host, False);
        pumpFrames(6);
        return !window.isFrameNeeded();
    };
    ASSERT_TRUE(pumpUntil(settled));
    const Image shown = readWindow(window.getNativeView());
    ASSERT_FALSE(shown.isNull());

    // Another client draws over the window: nothing of ours covers it while nothing changes.
    GC gc = XCreateGC(host, xWindow, 0, nullptr);
    // Fills the whole window with magenta from the host connection; the check at pixel (5, 5)
    // proves no frame drew over it.
    XSetForeground(host, gc, 0xFF00FF);
    XFillRectangle(host, xWindow, gc, 0, 0, width, height);
    XFreeGC(host, gc);
    XSync(host, False);
    const int framesBefore = window.numFrames;
    pumpFrames(5);
    EXPECT_EQ(window.numFrames, framesBefore) << "a frame with nothing changed was drawn";
    const Image spoiled = readWindow(window.getNativeView());
    ASSERT_FALSE(spoiled.isNull());
    uint32_t corner = 0;
    std::memcpy(&corner, spoiled.getPixelPointer(5, 5), 4);
    EXPECT_EQ(corner & 0xFFFFFFu, 0xFF00FFu);

    // The server reports the area exposed: the next frame shows the picture again, unpainted.
    const int paintsBefore = knob->numPaints;
    // Zero width and height clear to the window's edges, and True makes the server send Expose
    // events for the area.
    XClearArea(host, xWindow, 0, 0, 0, 0, True);
    Image again;
    EXPECT_TRUE(pumpUntil([&] {
        again = readWindow(window.getNativeView());
        return !again.isNull() && firstColourDifference(shown, again) < 0;
    })) << "the exposed window was not drawn again";
    EXPECT_GT(window.numFrames, framesBefore);
    // The exposed frame must show the last picture again without painting the tree.
    EXPECT_EQ(knob->numPaints, paintsBefore);

    // A repaint draws as well.
    knob->repaint();
    // Taken after the repaint request, so only a frame drawn in response to it satisfies the wait.
    const int framesBeforeRepaint = window.numFrames;
    EXPECT_TRUE(pumpUntil([&] { return window.numFrames > framesBeforeRepaint && knob->numPaints > paintsBefore; }));
}

// Where the X server has no GLX, or a GLX older than 1.3, a window asked to present through GL
// shows its picture in software, and the process hears why once, not at every window it opens.
// (No test server has an older GLX: the version it reports is made up for that case.)
TEST(ComponentsWindowWithoutGLX, GLWindowsPresentInSoftwareAndTheMissingOrOldGLXIsSaidOncePerProcess)
{
    // Each case configures the server or the version answer and states what the single log line
    // about GL must contain.
    const struct
    {
        const char* what;
        std::vector<std::string> serverArguments;
        GLXWindowContext::VersionQuery versionQuery; // null: the server's own answer
        int32_t numGLXOnServer;
        const char* said; // in the one line about GL
    } cases[] = {
        { "a server without GLX", { "-extension", "GLX" }, nullptr, 0, "no GLX" },
        { "a server whose GLX is 1.2", {},
          [](_XDisplay*, int* major, int* minor) {
              *major = 1;
              *minor = 2;
              // A made-up answer reporting GLX 1.2 on a server that actually has GLX.
              return true;
          },
          1, "1.3 or later" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The arguments reach Xvfb; "-extension GLX" turns GLX off for the first case.
        XvfbServer server("1024x768x24", c.serverArguments);
        if (!server.isRunning())
            GTEST_SKIP() << "no X server for the window tests: " << server.getFailure();
        constexpr int numOpens = 3;
        struct Outcome
        {
            int32_t numShown = 0; // windows whose picture appeared
            int32_t numGLXOnServer = 0; // 1 when the server answers for GLX
            int32_t logLength = 0;
        } outcome;
        std::string log;
        // The first function runs in a child process and writes through fd; the second runs in the
        // parent and reads from it.
        d1test::exchangeWithChildProcess(
            [&](int fd) {
                // A process of its own: nothing has been said in it yet.
                setenv("DISPLAY", server.getDisplayName().c_str(), 1);
                setenv("LP_NUM_THREADS", "0", 1);
                Display* host = XOpenDisplay(server.getDisplayName().c_str());
                if (host == nullptr)
                    return false;
                int opcode = 0, event = 0, error = 0;
                // Recorded so the parent can confirm the server was configured as the case expects
                // before judging the other results.
                outcome.numGLXOnServer = XQueryExtension(host, "GLX", &opcode, &event, &error) ? 1 : 0;
                const ::Window hostWindow =
                    XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 300, 200, 0, 0, 0);
                XMapWindow(host, hostWindow);
                XSync(host, False);
                Image expected(width, height);
                {
                    ComponentsContainer container(nullptr);
                    container.setRootComponent(makeTree(), true, false);
                    container.setSize({ width, height });
                    container.paint(reinterpret_cast<uint32_t*>(expected.getPixelPointer(0, 0)), { width, height },
                                    expected.getStride(), true);
                    container.setRootComponent(nullptr, false, true);
                }
                // As D1_PRESENTATION=gl asks.
                X11WindowPeer::setGLOnSoftwareRasterisers(true);
                GLXWindowContext::setVersionQuery(c.versionQuery);
                // Capturing across all three opens lets the parent count the GL messages for the
                // whole process.
                testing::internal::CaptureStderr();
                for (int i = 0; i < numOpens; ++i)
                {
                    ComponentsWindow window({ 0, 0, width, height }, Window::styleOpenGL | Window::styleNoSwapWait,
                                            String(), reinterpret_cast<void*>(static_cast<uintptr_t>(hostWindow)));
                    // A window without a native view is not counted as shown, which fails the
                    // numShown check.
                    if (window.getNativeView() == nullptr)
                        continue;
                    window.setContentComponent(makeTree(), true);
                    const auto xWindow = static_cast<::Window>(reinterpret_cast<uintptr_t>(window.getNativeView()));
                    const bool shown = d1test::pumpUntil(host, [&] {
                        XImage* image = XGetImage(host, xWindow, 0, 0, width, height, AllPlanes, ZPixmap);
                        if (image == nullptr)
                            return false;
                        bool same = true;
                        for (int32_t y = 0; y < height && same; ++y)
                            for (int32_t x = 0; x < width && same; ++x)
                            {
                                uint32_t painted = 0;
                                std::memcpy(&painted, expected.getPixelPointer(x, y), 4);
                                // The same colour-only comparison as firstColourDifference,
                                // stopping at the first mismatch.
                                same = ((static_cast<uint32_t>(XGetPixel(image, x, y)) ^ painted) & 0xFFFFFFu) == 0;
                            }
                        XDestroyImage(image);
                        return same;
                    });
                    outcome.numShown += shown ? 1 : 0;
                }
                const std::string said = testing::internal::GetCapturedStderr();
                GLXWindowContext::setVersionQuery(nullptr);
                X11WindowPeer::setGLOnSoftwareRasterisers(false);
                XDestroyWindow(host, hostWindow);
                XCloseDisplay(host);
                // The length goes inside the fixed-size struct so the parent knows how many log
                // bytes follow it.
                outcome.logLength = static_cast<int32_t>(said.size());
                return d1test::writeAll(fd, &outcome, sizeof outcome) && d1test::writeAll(fd, said.data(), said.size());
            },
            [&](int fd) {
                // If the struct cannot be read, outcome keeps its zero defaults, and the numShown
                // check then fails.
                if (!d1test::readAll(fd, &outcome, sizeof outcome))
                    return;
                log.resize(static_cast<size_t>(outcome.logLength));
                if (!d1test::readAll(fd, log.data(), log.size()))
                    log.clear();
            });
        ASSERT_EQ(outcome.numGLXOnServer, c.numGLXOnServer) << "the X server does not offer GLX as it was told";
        EXPECT_EQ(outcome.numShown, numOpens) << log;
        std::istringstream lines(log);
        int numLines = 0;
        // Counts lines mentioning GL; exactly one across three opens shows the reason is logged
        // once per process.
        for (std::string line; std::getline(lines, line);)
            numLines += line.find("GL") != std::string::npos ? 1 : 0;
        EXPECT_EQ(numLines, 1) << log;
        EXPECT_NE(log.find("software"), std::string::npos) << log;
        EXPECT_NE(log.find(c.said), std::string::npos) << log;
    }
}
} // namespace d1framework
