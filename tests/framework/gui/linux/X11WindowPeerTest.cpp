/*
 * Tests drive the framework's X11 window peer against a private Xvfb server, with a second Xlib
 * connection acting as the host that owns the parent window. ProbeWindow is an editor-like Window
 * that records every callback it receives into plain vectors and paints green through GL, so each
 * test can check what arrived and what the server shows. DropSource plays the other side of an
 * XDND drag on a third connection: it sends enter, position, drop and leave messages and answers
 * the target's selection request. The fixture creates the server, the host connection and a mapped
 * host window, and offers helpers that read geometry and pixels through the host's own connection.
 * Events only reach the probe when the main loop is pumped, so most checks wait in pumpUntil or
 * pumpBriefly.
 */
#include "framework/gui/linux/X11WindowPeer.h"

#include "framework/foundation/MainLoop.h"
#include "framework/graphics/OpenGLContext.h"
#include "framework/graphics/Surface.h"
#include "framework/graphics/linux/GLXWindowContext.h"
#include "framework/gui/NativeView.h"
#include "framework/gui/VSyncTimer.h"
#include "framework/gui/Window.h"
#include "framework/gui/linux/X11Display.h"
#include "GLDriverPin.h"
#include "MainLoopPump.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <link.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace d1framework
{
namespace
{
// Size of every probe window made with the default bounds; the pixel and geometry checks are
// derived from it and from the default origin (10, 20).
constexpr int childWidth = 120;
constexpr int childHeight = 80;

// One mouseEvent call, with its arguments kept as they came, so tests can compare kinds,
// positions, buttons, click counts, wheel deltas and modifier bits.
struct MouseRecord
{
    int kind;
    int x;
    int y;
    int button;
    int clicks;
    float wheelX;
    float wheelY;
    int modifiers;
};

// An editor-like window: records what it is told and paints one flat colour with GL.
class ProbeWindow final : public Window
{
public:
    // A non-zero parent is passed to Window as its native parent view, with the X id carried
    // inside the pointer; a zero parent passes nullptr, which the own-window test expects to give
    // a window of its own.
    ProbeWindow(::Window parent, uint32_t windowStyle = Window::styleOpenGL | Window::styleNoSwapWait,
                Rectangle<int> bounds = { 10, 20, childWidth, childHeight })
        : Window(bounds, windowStyle, "probe", parent != 0 ? reinterpret_cast<void*>(static_cast<uintptr_t>(parent)) : nullptr)
    {
    }

    void mouseEvent(int, int kind, Point<int> position, int button, int clicks, float wheelX, float wheelY,
                    int modifiers) override
    {
        // Each call is kept both as a full record and as a "mouse <kind>" line, so the log also
        // shows where mouse calls fall among key and focus calls.
        mouse.push_back({ kind, position.x, position.y, button, clicks, wheelX, wheelY, modifiers });
        log.push_back("mouse " + std::to_string(kind));
    }
    bool keyDown(int key, int) override
    {
        // Returns true so the key counts as handled.
        log.push_back("down " + std::to_string(key));
        return true;
    }
    bool keyUp(int key, int) override
    {
        log.push_back("up " + std::to_string(key));
        // The hook runs inside the delivery of the key call, which lets a test pump the main loop
        // in the middle of an event's calls.
        if (whenKeyUp)
            whenKeyUp(key);
        return true;
    }
    void focusLost(int flag) override { log.push_back("focusLost " + std::to_string(flag)); }
    void mouseExited(Point<int> position) override
    {
        // The exit position is logged as "x,y" so a test can look for the exact point, for example
        // "exited 30,30".
        log.push_back("exited " + std::to_string(position.x) + "," + std::to_string(position.y));
    }
    bool isInterestedInFileDrag(Point<int>, const std::vector<String>& files) override
    {
        // Counted so a test can check the window was asked at all during a drag.
        ++numInterestQuestions;
        // An empty file list is never accepted, even when interestedInFiles is set.
        return interestedInFiles && !files.empty();
    }
    bool filesDropped(Point<int> position, const std::vector<String>& files) override
    {
        // Converted to std::string through UTF-8 so a test can compare the paths as plain byte
        // strings.
        std::vector<std::string> paths;
        for (const String& file : files)
            paths.emplace_back(file.toUTF8());
        drops.push_back({ position, paths });
        // The return value is what the drop's answer to the source is expected to follow.
        return takesFiles;
    }
    // Every resized call is kept, so a test can count them and tell a resize it asked for from an
    // echo the server sends back.
    void resized(Size<int> size) override { sizes.push_back(size); }
    void render() override
    {
        // Frames are counted before the context check, so a window without GL still counts each
        // render call.
        ++numFrames;
        threadOfLastFrame = std::this_thread::get_id();
        // Without a GL context there is nothing to draw with; the frame is still counted.
        if (getRenderingContext() == nullptr)
            return;
        const Size<int> size = getSizeInPixels();
        glViewport(0, 0, size.width, size.height);
        glDisable(GL_SCISSOR_TEST);
        // A flat green, read back as 0x00FF00 from the host's window.
        glClearColor(0.0f, 1.0f, 0.0f, 1.0f); // green
        glClear(GL_COLOR_BUFFER_BIT);
        glFlush();
        // The framework context's flush presents the frame; glFinish then waits for the GL work to
        // complete, so a pixel read right after a frame sees the picture.
        static_cast<OpenGLContext*>(getRenderingContext())->flush();
        glFinish();
    }
    // Counted only; the window is not closed here.
    void closeButtonPressed() override { ++numCloseRequests; }

    ::Window xWindow() const { return static_cast<::Window>(reinterpret_cast<uintptr_t>(getNativeView())); }

    // The recorders are public so tests can clear them between steps and read them directly.
    std::vector<MouseRecord> mouse;
    std::vector<std::string> log;
    // Called from keyUp with the key's code; null when no test has set it.
    std::function<void(int key)> whenKeyUp;

    // Number of recorded mouse calls of one kind.
    size_t count(int kind) const
    {
        return static_cast<size_t>(std::count_if(mouse.begin(), mouse.end(), [kind](const MouseRecord& m) { return m.kind == kind; }));
    }
    // True when the exact line was logged at least once.
    bool logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
    std::vector<Size<int>> sizes;
    std::vector<std::pair<Point<int>, std::vector<std::string>>> drops;
    // Drives the answer of isInterestedInFileDrag.
    bool interestedInFiles = true;
    // Drives the return value of filesDropped.
    bool takesFiles = true;
    int numInterestQuestions = 0;
    int numFrames = 0;
    int numCloseRequests = 0;
    // Set on each render call, so a test can check frames run on the thread that made the window.
    std::thread::id threadOfLastFrame;
};


// A drag source of our own, on a connection of its own: it speaks XDND to a target window,
// owns the drag's selection and answers the target's request for the data it offers.
class DropSource final
{
public:
    // The connection opens on the given display name; the data is the single byte string sent for
    // any offered type that is requested.
    DropSource(const std::string& displayName, const std::vector<std::string>& offeredTypes, std::string offeredData)
        : display(XOpenDisplay(displayName.c_str())), data(std::move(offeredData))
    {
        // A 1 x 1 window that is never mapped; it only names the source in XDND messages and owns
        // the selection.
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        // Types are interned in the order given, which is the order they are offered.
        for (const std::string& type : offeredTypes)
            types.push_back(XInternAtom(display, type.c_str(), False));
        // Owning XdndSelection is what makes the target's conversion request come to this window,
        // where service answers it.
        XSetSelectionOwner(display, atom("XdndSelection"), window, CurrentTime);
        // Synced so the ownership is in place on the server before any message is sent.
        XSync(display, False);
    }
    // Closing the connection also lets the server free this window and its selection ownership.
    ~DropSource() { XCloseDisplay(display); }
    DropSource(const DropSource&) = delete;
    DropSource& operator=(const DropSource&) = delete;

    // Reads the target's XdndAware property, which holds one atom whose value is the XDND version;
    // 0 when the property is missing or holds anything other than one value.
    unsigned long awareVersion(::Window target)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* value = nullptr;
        unsigned long version = 0;
        if (XGetWindowProperty(display, target, atom("XdndAware"), 0, 1, False, XA_ATOM, &type, &format, &count,
                               &remaining, &value)
                == Success
            && value != nullptr)
        {
            // The property is read as 32-bit data, which Xlib hands back as an array of long-sized
            // Atom values.
            if (count == 1)
                version = reinterpret_cast<const Atom*>(value)[0];
            XFree(value);
        }
        return version;
    }

    void enter(::Window target)
    {
        // Word 0 names the source, and the top byte of word 1 carries the protocol version, here
        // 5.
        long words[5] = { static_cast<long>(window), 5L << 24, 0, 0, 0 };
        // XDND carries up to three types in the message itself; with more, bit 0 of word 1 tells
        // the target to read them from the XdndTypeList property on the source window.
        if (types.size() > 3)
        {
            // The whole list goes on the property, including the first three.
            XChangeProperty(display, window, atom("XdndTypeList"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(types.data()), static_cast<int>(types.size()));
            words[1] |= 1;
        }
        else
            for (size_t i = 0; i < types.size(); ++i)
                words[2 + i] = static_cast<long>(types[i]);
        // With three or fewer types the unused words stay 0, which the target reads as no type.
        send(target, "XdndEnter", words);
    }
    void moveTo(::Window target, int rootX, int rootY)
    {
        // The root position packs x into the high 16 bits and y into the low ones: (50, 50)
        // becomes 50 << 16 | 50. The last word asks for the copy action.
        long words[5] = { static_cast<long>(window), 0, (static_cast<long>(rootX) << 16) | rootY, CurrentTime,
                          static_cast<long>(atom("XdndActionCopy")) };
        send(target, "XdndPosition", words);
    }
    void drop(::Window target)
    {
        // Word 2 is the drop's timestamp.
        long words[5] = { static_cast<long>(window), 0, CurrentTime, 0, 0 };
        send(target, "XdndDrop", words);
    }
    void leave(::Window target)
    {
        // Only the source is named; a leave carries no other data.
        long words[5] = { static_cast<long>(window), 0, 0, 0, 0 };
        send(target, "XdndLeave", words);
    }

    // Reads what the target sent; answers a request for the data.
    void service()
    {
        // Reads only what has already arrived, so each call returns at once; tests call it
        // repeatedly from inside pumpUntil.
        while (XPending(display) > 0)
        {
            XEvent event {};
            XNextEvent(display, &event);
            if (event.type == ClientMessage && event.xclient.message_type == atom("XdndStatus"))
            {
                // Counting statuses lets a test wait for the first answer to a position message.
                ++numStatus;
                // Bit 0 of word 1 is the target's accept flag and word 4 the action it offers; a
                // refusal is expected with None as the action.
                accepted = (event.xclient.data.l[1] & 1) != 0;
                action = static_cast<Atom>(event.xclient.data.l[4]);
            }
            else if (event.type == ClientMessage && event.xclient.message_type == atom("XdndFinished"))
            {
                // Word 2 of a finished message is the action the target performed, None when it
                // took nothing.
                finished = true;
                finishedAccepted = (event.xclient.data.l[1] & 1) != 0;
                finishedAction = static_cast<Atom>(event.xclient.data.l[2]);
            }
            else if (event.type == SelectionRequest)
            {
                // The target asks for the selection converted to one type and names a property on
                // its own window to receive it.
                const XSelectionRequestEvent& request = event.xselectionrequest;
                XEvent reply {};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = request.requestor;
                reply.xselection.selection = request.selection;
                reply.xselection.target = request.target;
                reply.xselection.time = request.time;
                // property None in the reply tells the requestor that the conversion was refused,
                // which is what a type not on offer gets.
                reply.xselection.property = None;
                if (std::find(types.begin(), types.end(), request.target) != types.end())
                {
                    // The data is written as 8-bit items of the requested type, straight onto the
                    // requestor's window.
                    XChangeProperty(display, request.requestor, request.property, request.target, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
                    reply.xselection.property = request.property;
                }
                // The reply goes back on our connection and is flushed at once, since the target
                // is waiting for it while the test only pumps the main loop.
                XSendEvent(display, request.requestor, False, NoEventMask, &reply);
                XFlush(display);
            }
        }
    }

    // Interned on each call; XInternAtom returns the same atom for the same name, so comparisons
    // with received atoms hold.
    Atom atom(const char* name) { return XInternAtom(display, name, False); }

    // Public results of service, read by the tests after each wait.
    int numStatus = 0;
    bool accepted = false;
    Atom action = None;
    bool finished = false;
    bool finishedAccepted = false;
    Atom finishedAction = None;

private:
    // Every XDND message is a 32-bit client message with five data words, sent straight to the
    // target window.
    void send(::Window target, const char* type, const long (&words)[5])
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = atom(type);
        event.xclient.format = 32;
        for (int i = 0; i < 5; ++i)
            event.xclient.data.l[i] = words[i];
        XSendEvent(display, target, False, NoEventMask, &event);
        // Synced rather than flushed, so the message has reached the server before the test starts
        // pumping for the target's answer.
        XSync(display, False);
    }

    // Owned by this object and closed in the destructor; copying is deleted so it is closed once.
    Display* display;
    ::Window window = 0;
    // The offered types in order; service answers only requests for one of these.
    std::vector<Atom> types;
    std::string data;
};

// A private Xvfb, DISPLAY pointing at it, and a host: a second connection with a mapped
// top-level window that our windows go into.
class X11WindowPeerTest : public ::testing::Test
{
protected:
    // Each test gets a fresh server, so windows and properties left by one test never reach the
    // next.
    void SetUp() override
    {
        server = std::make_unique<XvfbDisplay>();
        // Without a running server the whole test is skipped rather than failed, with the server's
        // failure text in the message.
        if (!server->isRunning())
            GTEST_SKIP() << "no X server for the window tests: " << server->getFailure();
        // The host opens the display by name on its own connection, separate from the framework's.
        host = XOpenDisplay(server->getDisplayName().c_str());
        ASSERT_NE(host, nullptr);
        hostWindow = makeHostWindow(300, 200);
        int eventBase = 0;
        int errorBase = 0;
        int major = 0;
        int minor = 0;
        // Tests that fake pointer, button or key input check this and skip when the extension is
        // missing.
        hasXTest = XTestQueryExtension(host, &eventBase, &errorBase, &major, &minor) != 0;
        // These tests draw through GLX where the server has it, software rasteriser or not.
        X11WindowPeer::setGLOnSoftwareRasterisers(true);
    }

    void TearDown() override
    {
        // The global setting is put back before the next test, so it does not leak into tests that
        // do not use this fixture.
        X11WindowPeer::setGLOnSoftwareRasterisers(false);
        keepGLDriversLoaded();
        // Every window must be gone by now; a framework connection still open means one was not
        // torn down.
        EXPECT_EQ(X11Display::get(), nullptr) << "a window left the framework's connection open";
        if (host != nullptr)
            XCloseDisplay(host);
        // The host connection is closed before the server stops.
        server.reset();
    }

    // The host's window: with the GLX visual when there is one, so it can draw with GL too.
    ::Window makeHostWindow(int width, int height)
    {
        // Falls back to the screen's default visual and depth when no GLX visual is chosen or its
        // info cannot be read.
        const int screen = DefaultScreen(host);
        const ::Window root = RootWindow(host, screen);
        Visual* visual = DefaultVisual(host, screen);
        int depth = DefaultDepth(host, screen);
        // A non-zero id means GLXWindowContext found a visual suitable for GL on this screen.
        if (const unsigned long visualId = GLXWindowContext::chooseVisualId(host, screen))
        {
            XVisualInfo wanted {};
            wanted.visualid = visualId;
            int count = 0;
            if (XVisualInfo* info = XGetVisualInfo(host, VisualIDMask, &wanted, &count))
            {
                visual = info->visual;
                depth = info->depth;
                XFree(info);
            }
        }
        XSetWindowAttributes attributes {};
        // A window with a non-default visual needs a colormap of that visual, or XCreateWindow
        // fails with a match error.
        attributes.colormap = XCreateColormap(host, root, visual, AllocNone);
        // Pixel 0 is the background the pixel checks read where no child covers the host window.
        attributes.background_pixel = 0;
        attributes.border_pixel = 0;
        // StructureNotifyMask is selected so the MapNotify below can be waited for.
        attributes.event_mask = StructureNotifyMask;
        const ::Window window = XCreateWindow(host, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                              0, depth, InputOutput, visual, CWColormap | CWBackPixel | CWBorderPixel | CWEventMask,
                                              &attributes);
        // The host window is mapped at the root's origin, so root and host coordinates coincide in
        // the tests.
        XMapWindow(host, window);
        XEvent event {};
        // Waiting for MapNotify makes the window viewable before any child is made or any pointer
        // is moved over it.
        do
            XWindowEvent(host, window, StructureNotifyMask, &event);
        while (event.type != MapNotify);
        return window;
    }

    // Pumps the main loop as a host's idle calls would until done().
    bool pumpUntil(const std::function<bool()>& done) { return d1test::pumpUntil(host, done); }

    // Syncs first so everything the host asked for is on the server, then pumps 20 times with 2 ms
    // sleeps, about 40 ms, to let echoes and late events arrive without waiting for any one of
    // them.
    void pumpBriefly()
    {
        XSync(host, False);
        for (int i = 0; i < 20; ++i)
        {
            MainLoop::getInstance().pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // The children of a window as the host's connection sees them; empty when the query fails, for
    // example on a destroyed window.
    std::vector<::Window> childrenOf(::Window window)
    {
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        std::vector<::Window> found;
        if (XQueryTree(host, window, &root, &parent, &children, &count) != 0)
        {
            found.assign(children, children + count);
            if (children != nullptr)
                XFree(children);
        }
        return found;
    }

    // Synced first so a resize the host or the framework has just asked for is already applied
    // when the geometry is read.
    Rectangle<int> geometryOf(::Window window)
    {
        ::Window root = 0;
        int x = 0;
        int y = 0;
        unsigned int width = 0;
        unsigned int height = 0;
        unsigned int border = 0;
        unsigned int depth = 0;
        XSync(host, False);
        // A failed query gives an empty rectangle, whose zero sizes no check expects.
        if (XGetGeometry(host, window, &root, &x, &y, &width, &height, &border, &depth) == 0)
            return {};
        return { x, y, static_cast<int>(width), static_cast<int>(height) };
    }

    // The parent's pixel at (x, y) as 0xRRGGBB.
    unsigned long pixelOfHost(int x, int y)
    {
        XSync(host, False);
        // Reads one pixel of the host window, which includes whatever its children show there.
        XImage* image = XGetImage(host, hostWindow, x, y, 1, 1, AllPlanes, ZPixmap);
        // 0xFFFFFFFF can never equal a masked 24-bit colour, so a failed read fails any pixel
        // check.
        if (image == nullptr)
            return 0xFFFFFFFFul;
        // Masking to 24 bits drops depth-dependent high bits, leaving 0xRRGGBB.
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFFul;
        XDestroyImage(image);
        return pixel;
    }

    void movePointerTo(int rootX, int rootY)
    {
        // XTest moves the real pointer in root coordinates, which here are also the host window's
        // coordinates.
        XTestFakeMotionEvent(host, DefaultScreen(host), rootX, rootY, CurrentTime);
        XSync(host, False);
    }

    // The press is delayed by delayMs through XTest and the release follows it, so a large delay
    // spaces this click from the one before.
    void click(unsigned int button, unsigned long delayMs = 0)
    {
        XTestFakeButtonEvent(host, button, True, delayMs);
        XTestFakeButtonEvent(host, button, False, CurrentTime);
        XSync(host, False);
    }

    // Held by pointer so SetUp can skip before anything else is made and TearDown can stop it
    // last.
    std::unique_ptr<XvfbDisplay> server;
    Display* host = nullptr;
    ::Window hostWindow = 0;
    bool hasXTest = false;
};
} // namespace

// Expected geometry follows from the default bounds: the child sits at (10, 20) in the host
// window, 120 x 80.
TEST_F(X11WindowPeerTest, ChildOfTheHostsWindowHasTheAskedSizeAndDrawsThroughGLXLeavingTheHostsContext)
{
    ProbeWindow window(hostWindow);
    // The test expects this peer kind for a child of a host window; the own-window test expects
    // another.
    ASSERT_EQ(window.getPeerKind(), 2);
    ASSERT_NE(window.xWindow(), 0u);
    const std::vector<::Window> children = childrenOf(hostWindow);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0], window.xWindow());
    const Rectangle<int> geometry = geometryOf(window.xWindow());
    EXPECT_EQ(geometry.x, 10);
    EXPECT_EQ(geometry.y, 20);
    EXPECT_EQ(geometry.width, childWidth);
    EXPECT_EQ(geometry.height, childHeight);
    EXPECT_EQ(window.getSizeInPixels().width, childWidth);
    EXPECT_EQ(window.getPeerFrame().x, 10);
    // Screen bounds add the host window's position at (0, 0), so they equal the child's position
    // in its parent.
    EXPECT_EQ(window.getScreenBounds().y, 20); // the host's window sits at the root's origin
    if (window.getRenderingContext() == nullptr)
        GTEST_SKIP() << "the X server offers no GLX; the window presents in software";

    // The host has a GL context of its own current on its own window.
    std::unique_ptr<GLXWindowContext> hostContext = GLXWindowContext::create({ host, hostWindow });
    // The host's context is created on its own connection and window, so the frame below must
    // switch away from it and then give it back.
    ASSERT_NE(hostContext, nullptr);
    ASSERT_TRUE(hostContext->makeCurrent());
    const GLXContext hostNative = glXGetCurrentContext();

    // One timer tick renders one frame.
    VSyncTimer::getInstance().timerCallback(); // one frame, as the timer gives it
    EXPECT_EQ(window.numFrames, 1);
    // All three parts of the current GL state must be the host's again after the frame, not just
    // the context.
    EXPECT_EQ(glXGetCurrentContext(), hostNative);
    EXPECT_EQ(glXGetCurrentDrawable(), hostWindow);
    EXPECT_EQ(glXGetCurrentDisplay(), host);

    // The parent shows the picture where the child is, and its own background elsewhere.
    EXPECT_EQ(pixelOfHost(10 + childWidth / 2, 20 + childHeight / 2), 0x00FF00ul);
    // (5, 5) lies outside the child, which starts at (10, 20), so it shows the host window's
    // background pixel 0.
    EXPECT_EQ(pixelOfHost(5, 5), 0x000000ul);

    // The host's context is released before it is destroyed.
    glXMakeCurrent(host, None, nullptr);
    hostContext.reset();
}

// Where GL could only be a software rasteriser (a server without direct rendering, like
// Xvfb), a window that asks for OpenGL makes no GL context: it presents its software picture
// itself, through the X11 software surface.
TEST_F(X11WindowPeerTest, OnASoftwareRasteriserAnOpenGLWindowPresentsInSoftware)
{
    // Only servers whose GL is software-rendered are of interest here.
    if (!GLXWindowContext::onlyRendersInSoftware(host))
        GTEST_SKIP() << "the X server offers direct rendering";
    // Turned off inside the test; the fixture's setting is back on before the next probe is made
    // and in TearDown.
    X11WindowPeer::setGLOnSoftwareRasterisers(false);
    {
        // Scoped so this window is destroyed before the second one is made.
        ProbeWindow window(hostWindow);
        ASSERT_NE(window.xWindow(), 0u);
        EXPECT_EQ(window.getRenderingContext(), nullptr);
    }
    X11WindowPeer::setGLOnSoftwareRasterisers(true);
    // Allowing GL only helps when the server has a GLX visual at all.
    if (GLXWindowContext::chooseVisualId(host, DefaultScreen(host)) == 0)
        GTEST_SKIP() << "the X server offers no GLX visual: a window allowed GL on a software rasteriser cannot be tried";
    ProbeWindow window(hostWindow);
    EXPECT_NE(window.getRenderingContext(), nullptr);
}

TEST_F(X11WindowPeerTest, SoftwareSurfaceOfTheWindowShowsInTheHostsWindow)
{
    // Style 0 asks for no GL, so the window draws through a software surface.
    ProbeWindow window(hostWindow, 0);
    std::unique_ptr<Surface> surface = window.createSoftwareSurface({ childWidth, childHeight });
    ASSERT_NE(surface, nullptr);
    int32_t stride = 0;
    // The stride is in bytes; dividing by 4 gives the row length in 32-bit pixels.
    uint32_t* pixels = surface->lockPixels(&stride);
    for (int y = 0; y < childHeight; ++y)
        for (int x = 0; x < childWidth; ++x)
            pixels[y * (stride / 4) + x] = 0xFF0000FFu; // opaque blue (bytes B, G, R, A)
    const Rectangle<int32_t> whole { 0, 0, childWidth, childHeight };
    // One dirty rectangle covering the whole surface.
    surface->flush(&whole, 1);
    // Checks the pixel near the top-left corner and the last pixel of the child, both offset by
    // its origin (10, 20).
    EXPECT_EQ(pixelOfHost(10 + 3, 20 + 3), 0x0000FFul);
    EXPECT_EQ(pixelOfHost(10 + childWidth - 1, 20 + childHeight - 1), 0x0000FFul);
}

TEST_F(X11WindowPeerTest, PointerInputArrivesAsMouseEventsWithClicksWheelCrossingsAndModifierKeys)
{
    if (!hasXTest)
        GTEST_SKIP() << "the X server has no XTest extension";
    ProbeWindow window(hostWindow, 0);
    // Starting outside makes the next move into the child a real crossing, so an enter is
    // expected.
    movePointerTo(250, 150); // over the host, outside the child
    pumpBriefly();
    // Whatever arrived for the starting position is dropped before the checks.
    window.mouse.clear();
    window.log.clear();

    // In: an enter and a move (several motions come as one or a few moves).
    movePointerTo(40, 50);
    movePointerTo(41, 51);
    movePointerTo(42, 52);
    // Root (42, 52) minus the child's origin (10, 20) gives (32, 32) in the window.
    ASSERT_TRUE(pumpUntil([&] { return !window.mouse.empty() && window.mouse.back().kind == Window::mouseMove && window.mouse.back().x == 32; }));
    EXPECT_EQ(window.mouse.front().kind, Window::mouseEnter);
    // Three motions are allowed to arrive as fewer moves, but there is still one enter before
    // them.
    EXPECT_LE(window.mouse.size(), 3u) << "motion is coalesced";
    EXPECT_EQ(window.mouse.back().y, 32);
    EXPECT_EQ(Window::getLastMousePosition().x, 32);

    // Buttons: left twice quickly (a double click), right, middle; then left again much later.
    window.mouse.clear();
    // Four clicks with no delay: the two lefts fall inside the double-click interval, so the
    // second press counts 2 clicks while each release counts 1.
    click(1);
    click(1);
    click(3);
    click(2);
    // Four clicks make eight records, a down and an up each.
    ASSERT_TRUE(pumpUntil([&] { return window.mouse.size() >= 8; }));
    struct Expected
    {
        int kind;
        int button;
        int clicks;
    };
    // Button 3 is the right button and button 2 is reported as buttonOther.
    const Expected buttons[] = {
        { Window::mouseDown, Window::buttonLeft, 1 },  { Window::mouseUp, Window::buttonLeft, 1 },
        { Window::mouseDown, Window::buttonLeft, 2 },  { Window::mouseUp, Window::buttonLeft, 1 },
        { Window::mouseDown, Window::buttonRight, 1 }, { Window::mouseUp, Window::buttonRight, 1 },
        { Window::mouseDown, Window::buttonOther, 1 }, { Window::mouseUp, Window::buttonOther, 1 },
    };
    for (size_t i = 0; i < std::size(buttons); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(window.mouse[i].kind, buttons[i].kind);
        EXPECT_EQ(window.mouse[i].button, buttons[i].button);
        EXPECT_EQ(window.mouse[i].clicks, buttons[i].clicks);
        // The pointer has not moved since (42, 52), so every press and release is at (32, 32).
        EXPECT_EQ(window.mouse[i].x, 32);
        EXPECT_EQ(window.mouse[i].y, 32);
    }
    window.mouse.clear();
    // The press is held back 450 ms, past the 400 ms interval, so it starts a new count.
    click(1, 450); // after 400 ms: a new single click
    ASSERT_TRUE(pumpUntil([&] { return window.mouse.size() >= 2; }));
    EXPECT_EQ(window.mouse[0].clicks, 1);

    // Wheel buttons 4 and 5 scroll vertically, 6 and 7 horizontally; their releases say nothing.
    window.mouse.clear();
    // Each wheel click is a press and a release; only the four presses are expected to produce
    // records.
    for (unsigned int button : { 4u, 5u, 6u, 7u })
        click(button);
    ASSERT_TRUE(pumpUntil([&] { return window.mouse.size() >= 4; }));
    // Extra pumping gives any record from the releases time to arrive before the exact count.
    pumpBriefly();
    ASSERT_EQ(window.mouse.size(), 4u);
    // Button 4 gives a wheel of +1 vertically, 5 gives -1, 6 gives +1 horizontally and 7 gives -1.
    const float wheels[4][2] = { { 0.0f, 1.0f }, { 0.0f, -1.0f }, { 1.0f, 0.0f }, { -1.0f, 0.0f } };
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(window.mouse[i].kind, Window::mouseWheel);
        EXPECT_EQ(window.mouse[i].wheelX, wheels[i][0]);
        EXPECT_EQ(window.mouse[i].wheelY, wheels[i][1]);
    }

    // Shift held: the next pointer event brings its key down and a move with the Shift bit.
    window.log.clear();
    window.mouse.clear();
    const KeyCode shift = XKeysymToKeycode(host, XK_Shift_L);
    // Shift goes down with no key focus asked for; its state is expected to reach the window with
    // the next pointer event.
    XTestFakeKeyEvent(host, shift, True, CurrentTime);
    movePointerTo(45, 55);
    ASSERT_TRUE(pumpUntil([&] { return window.mouse.size() >= 2; }));
    // Each modifier's state is reported before the move: the three not held as ups and Shift as a
    // down, four key calls in a fixed order, then the move.
    ASSERT_GE(window.log.size(), 5u);
    EXPECT_EQ(window.log[0], "up " + std::to_string(0x10000006));
    EXPECT_EQ(window.log[1], "up " + std::to_string(0x10000008));
    EXPECT_EQ(window.log[2], "down " + std::to_string(0x10000007));
    EXPECT_EQ(window.log[3], "up " + std::to_string(0x10000005));
    EXPECT_EQ(window.log[4], "mouse 2");
    EXPECT_EQ(window.mouse[0].modifiers, Window::modifierShift);
    EXPECT_EQ(window.mouse.back().modifiers, Window::modifierShift);
    // Root (45, 55) minus (10, 20) gives 35.
    EXPECT_EQ(window.mouse.back().x, 35);

    window.log.clear();
    XTestFakeKeyEvent(host, shift, False, CurrentTime);
    movePointerTo(46, 56);
    // With Shift let go, the move is expected as the sixth call or later, after the four modifier
    // calls.
    ASSERT_TRUE(pumpUntil([&] { return !window.log.empty() && window.log.back() == "mouse 2" && window.log.size() >= 6; }));
    // The third call, which was Shift's down before, is now its up.
    EXPECT_EQ(window.log[2], "up " + std::to_string(0x10000007));
    EXPECT_EQ(window.mouse.back().modifiers, 0);

    // Out: a leave.
    window.mouse.clear();
    movePointerTo(250, 150);
    // Moving back over the host outside the child ends with an exit record.
    ASSERT_TRUE(pumpUntil([&] { return !window.mouse.empty() && window.mouse.back().kind == Window::mouseExit; }));
}

// A host may run its idle call (and the main loop with it) inside a call the editor makes while
// it handles an event (a gesture's begin, a size request): events read then for the same window
// are translated while the calls of the event before are still being delivered.
TEST_F(X11WindowPeerTest, EventsReadWhileAnEventsCallsAreDeliveredLeaveThoseCallsWhole)
{
    if (!hasXTest)
        GTEST_SKIP() << "the X server has no XTest extension";
    ProbeWindow window(hostWindow, 0);
    movePointerTo(40, 50);
    // The pointer is first brought into the window so the later press has a position there.
    ASSERT_TRUE(pumpUntil([&] { return window.count(Window::mouseMove) > 0; }));
    const KeyCode shift = XKeysymToKeycode(host, XK_Shift_L);
    constexpr int optionKey = 0x10000006; // the framework's code of the Option (Alt) key
    // Set once the nested pump has run, so the hook runs the nested step only on its first call.
    bool nested = false;
    // The press comes with Shift newly held: its calls are the modifier keys, then the down.
    // At the first of them the host idles, and reads a motion with Shift let go, whose calls
    // (its own modifier keys and move) outnumber what is left of the press's.
    window.whenKeyUp = [&](int key) {
        // Only the first up call of the Option key starts the nested step; later calls, including
        // those made inside it, go through untouched.
        if (key != optionKey || nested)
            return;
        nested = true;
        XTestFakeKeyEvent(host, shift, False, CurrentTime);
        movePointerTo(44, 54);
        // Root (44, 54) minus (10, 20) gives x 34, the nested motion's move.
        EXPECT_TRUE(pumpUntil([&] { return !window.mouse.empty() && window.mouse.back().x == 34; }));
    };
    window.mouse.clear();
    // Shift goes down before the press, so the press arrives with modifier calls ahead of its
    // down.
    XTestFakeKeyEvent(host, shift, True, CurrentTime);
    XTestFakeButtonEvent(host, 1, True, CurrentTime);
    // Waits until the press's first modifier call has run the nested pump.
    ASSERT_TRUE(pumpUntil([&] { return nested; }));
    pumpBriefly();
    // Despite the nested event, the press's calls are all delivered: exactly one down.
    EXPECT_EQ(window.count(Window::mouseDown), 1u);
    // Cleared before the release so its modifier calls run no nested step.
    window.whenKeyUp = nullptr;
    XTestFakeButtonEvent(host, 1, False, CurrentTime);
    ASSERT_TRUE(pumpUntil([&] { return window.count(Window::mouseUp) == 1; }));
}

TEST_F(X11WindowPeerTest, SetBoundsResizesAtOnceAndChangesByOthersArriveThroughTheServer)
{
    ProbeWindow window(hostWindow, 0);
    window.setBounds({ 0, 0 }, { 200, 150 });
    // setBounds is expected to call resized itself, before any event is read.
    ASSERT_EQ(window.sizes.size(), 1u); // at once, before any event is read
    EXPECT_EQ(window.sizes[0].width, 200);
    EXPECT_EQ(window.sizes[0].height, 150);
    const Rectangle<int> geometry = geometryOf(window.xWindow());
    EXPECT_EQ(geometry.x, 0);
    // The new origin is (0, 0) in the host window.
    EXPECT_EQ(geometry.width, 200);
    EXPECT_EQ(geometry.height, 150);
    pumpBriefly();
    // The server's ConfigureNotify for a size we set ourselves must not call resized again.
    EXPECT_EQ(window.sizes.size(), 1u) << "the server's echo of our own change is not a second resize";

    // The host resizes our window itself.
    XResizeWindow(host, window.xWindow(), 90, 60);
    ASSERT_TRUE(pumpUntil([&] { return window.sizes.size() == 2; }));
    EXPECT_EQ(window.getSizeInPixels().width, 90);
    EXPECT_EQ(window.sizes[1].height, 60);
}

TEST_F(X11WindowPeerTest, ALateConfigureNotifyOfOurOwnResizeIsNotAResize)
{
    ProbeWindow window(hostWindow, 0);
    // Two sizes asked for before any pump: the server's notice of the first can arrive after the
    // second was asked.
    window.setBounds({ 0, 0 }, { 200, 100 });
    window.setBounds({ 0, 0 }, { 220, 110 });
    pumpBriefly();
    // The server's reports of the first size arrive after the second was asked for.
    ASSERT_EQ(window.sizes.size(), 2u);
    EXPECT_EQ(window.sizes[0].width, 200);
    EXPECT_EQ(window.sizes[1].width, 220);
    EXPECT_EQ(window.getSizeInPixels().width, 220);
    EXPECT_EQ(window.getSizeInPixels().height, 110);

    // A change the host makes afterwards still arrives.
    XResizeWindow(host, window.xWindow(), 90, 60);
    ASSERT_TRUE(pumpUntil([&] { return window.sizes.size() == 3; }));
    EXPECT_EQ(window.getSizeInPixels().width, 90);
}

TEST_F(X11WindowPeerTest, AReleaseTheWindowNeverSeesEndsThePressWhereThePointerWas)
{
    if (!hasXTest)
        GTEST_SKIP() << "the X server has no XTest extension";
    // Three ways a press can lose its release, each expected to end the press at once.
    enum class Loss
    {
        hostUnmapsItsWindow,
        hostUnmapsOurWindow,
        focusMovesAway
    };
    struct Case
    {
        const char* what;
        Loss loss;
        // A line the loss is also expected to log alongside the synthetic release.
        const char* alsoLogged;
    };
    const Case cases[] = {
        { "the host hides its window", Loss::hostUnmapsItsWindow, "exited 30,30" },
        { "the host hides the editor's window", Loss::hostUnmapsOurWindow, "exited 30,30" },
        { "the keyboard focus goes elsewhere", Loss::focusMovesAway, "focusLost 0" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh window per case, so counts start at zero.
        ProbeWindow window(hostWindow, 0);
        if (c.loss == Loss::focusMovesAway)
            window.setWantsKeyboardFocus(true);
        movePointerTo(40, 50);
        // Root (40, 50) is (30, 30) in the window, where the press happens.
        ASSERT_TRUE(pumpUntil([&] { return window.count(Window::mouseMove) > 0; }));
        XTestFakeButtonEvent(host, 1, True, CurrentTime);
        ASSERT_TRUE(pumpUntil([&] { return window.count(Window::mouseDown) == 1; }));
        window.setMouseLocked(true); // as a knob does on its press
        // Root (42, 57) minus (10, 20) gives (32, 37), the last position the window sees.
        movePointerTo(42, 57);       // (30, 30) plus the motion while locked
        ASSERT_TRUE(pumpUntil([&] { return !window.mouse.empty() && window.mouse.back().kind == Window::mouseMove && window.mouse.back().y == 37; }));
        window.mouse.clear();
        window.log.clear();

        switch (c.loss)
        {
        case Loss::hostUnmapsItsWindow:
            XUnmapWindow(host, hostWindow);
            break;
        case Loss::hostUnmapsOurWindow:
            XUnmapWindow(host, window.xWindow());
            break;
        case Loss::focusMovesAway:
            // The host moves the input focus onto its own window, away from ours.
            XSetInputFocus(host, hostWindow, RevertToParent, CurrentTime);
            break;
        }
        // The press ends at once, where the window last saw the pointer, and the pointer is free
    // again (the lock held the real pointer at the press).
        EXPECT_TRUE(pumpUntil([&] { return window.count(Window::mouseUp) > 0 && window.logged(c.alsoLogged); }));
        // Exactly one release, not one per event that reported the loss.
        ASSERT_EQ(window.count(Window::mouseUp), 1u);
        const MouseRecord up = *std::find_if(window.mouse.begin(), window.mouse.end(), [](const MouseRecord& m) { return m.kind == Window::mouseUp; });
        EXPECT_EQ(up.button, Window::buttonLeft);
        // The release is at (32, 37), the position the window last saw, not at the press or the
        // real pointer.
        EXPECT_EQ(up.x, 32);
        EXPECT_EQ(up.y, 37);
        // Ending the press also lifts the mouse lock.
        EXPECT_FALSE(window.isMouseLocked());

        // The real release, wherever it lands, ends nothing more.
        XTestFakeButtonEvent(host, 1, False, CurrentTime);
        XMapWindow(host, hostWindow);
        XMapWindow(host, window.xWindow());
        // Focus goes back to following the pointer, so later cases and the next move start as
        // before.
        XSetInputFocus(host, PointerRoot, RevertToParent, CurrentTime);
        movePointerTo(45, 55);
        ASSERT_TRUE(pumpUntil([&] { return !window.mouse.empty() && window.mouse.back().kind == Window::mouseMove; }));
        pumpBriefly();
        // After remapping, the real release and a new move are expected to bring no second up.
        EXPECT_EQ(window.count(Window::mouseUp), 1u);
        // Reset so the next case starts without keyboard focus unless it asks.
        window.setWantsKeyboardFocus(false);
    }
}

TEST_F(X11WindowPeerTest, CrossingsMadeByGrabsReachTheWindowWhenThePointerReallyLeft)
{
    if (!hasXTest)
        GTEST_SKIP() << "the X server has no XTest extension";
    ProbeWindow window(hostWindow, 0);
    movePointerTo(40, 50);
    ASSERT_TRUE(pumpUntil([&] { return window.count(Window::mouseMove) > 0; }));

    // A drag that leaves the window goes on: no release and no exit until the button is up.
    window.mouse.clear();
    window.log.clear();
    // The press sets X's implicit grab on the window, so motion outside still comes to it.
    XTestFakeButtonEvent(host, 1, True, CurrentTime);
    movePointerTo(250, 150);
    // Root (250, 150) minus (10, 20) gives x 240, now outside the 120-wide window.
    ASSERT_TRUE(pumpUntil([&] { return !window.mouse.empty() && window.mouse.back().kind == Window::mouseMove && window.mouse.back().x == 240; }));
    EXPECT_EQ(window.count(Window::mouseUp), 0u);
    // No log line may start with "exited" while the button is held.
    EXPECT_FALSE(std::any_of(window.log.begin(), window.log.end(), [](const std::string& l) { return l.rfind("exited", 0) == 0; }));
    // Released outside: the end of the button's grab is where the pointer leaves for good.
    XTestFakeButtonEvent(host, 1, False, CurrentTime);
    // The exit is logged at (240, 130), the last position seen, once the grab ends.
    ASSERT_TRUE(pumpUntil([&] { return window.logged("exited 240,130"); }));
    ASSERT_EQ(window.count(Window::mouseUp), 1u);
    // The exit comes after the release in the recorded order.
    EXPECT_EQ(window.mouse.back().kind, Window::mouseExit);

    // Another client takes the pointer while it is over the window: it has left for us, and
    // comes back when the grab ends.
    movePointerTo(40, 50);
    ASSERT_TRUE(pumpUntil([&] { return window.count(Window::mouseEnter) > 0; }));
    window.mouse.clear();
    window.log.clear();
    // An active grab by the host takes the pointer away while it is over the child at (30, 30).
    ASSERT_EQ(XGrabPointer(host, hostWindow, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime), GrabSuccess);
    // The window gets an exit at (30, 30) when another client's grab takes the pointer.
    ASSERT_TRUE(pumpUntil([&] { return window.logged("exited 30,30"); }));
    EXPECT_EQ(window.mouse.back().kind, Window::mouseExit);
    XUngrabPointer(host, CurrentTime);
    // Ending the grab brings the pointer back, so an enter is the last record.
    ASSERT_TRUE(pumpUntil([&] { return !window.mouse.empty() && window.mouse.back().kind == Window::mouseEnter; }));
}

TEST_F(X11WindowPeerTest, FilesDroppedThroughXdndReachTheWindowAsPathsAtTheDropPosition)
{
    ProbeWindow window(hostWindow, 0); // at (10, 20) in the host's window, which is at (0, 0)
    // A URI list with a comment line and a non-file URI: only the two file URIs are expected as
    // paths, percent-decoded, with the localhost host part dropped.
    const std::string list = "file:///tmp/with%20space/caf%C3%A9.wav\r\n"
                             "# a comment\r\n"
                             "file://localhost/srv/x%FFy\r\n"
                             "http://example.com/a.wav\r\n";
    {
        // More than three types: the source lists them on its window.
        DropSource source(server->getDisplayName(), { "text/plain", "UTF8_STRING", "STRING", "text/uri-list" }, list);
        // The window is expected to advertise XDND version 5 on itself.
        EXPECT_EQ(source.awareVersion(window.xWindow()), 5u);
        source.enter(window.xWindow());
        source.moveTo(window.xWindow(), 50, 50);
        // The status is answered through the main loop, and the source must keep servicing so it
        // sees it.
        ASSERT_TRUE(pumpUntil([&] { source.service(); return source.numStatus > 0; }));
        EXPECT_TRUE(source.accepted);
        EXPECT_EQ(source.action, source.atom("XdndActionCopy"));
        source.drop(window.xWindow());
        // The drop makes the window request the selection; service answers that request with the
        // list, then sees the finished message.
        ASSERT_TRUE(pumpUntil([&] { source.service(); return source.finished; }));
        EXPECT_TRUE(source.finishedAccepted);
        ASSERT_EQ(window.drops.size(), 1u);
        // Root (50, 50) minus the child's origin (10, 20) gives (40, 30).
        EXPECT_EQ(window.drops[0].first.x, 40);
        EXPECT_EQ(window.drops[0].first.y, 30);
        // Paths are bytes: a name that is not UTF-8 arrives as it is.
        EXPECT_EQ(window.drops[0].second, (std::vector<std::string> { "/tmp/with space/caf\xC3\xA9.wav", "/srv/x\xFFy" }));
    }
    {
        // Text alone is refused, and its drop is finished without taking anything.
        DropSource source(server->getDisplayName(), { "text/plain" }, "hello");
        // One type only, so it travels inside the enter message rather than on XdndTypeList.
        source.enter(window.xWindow());
        source.moveTo(window.xWindow(), 50, 50);
        ASSERT_TRUE(pumpUntil([&] { source.service(); return source.numStatus > 0; }));
        EXPECT_FALSE(source.accepted);
        source.drop(window.xWindow());
        ASSERT_TRUE(pumpUntil([&] { source.service(); return source.finished; }));
        // The drop is still finished, only without being accepted.
        EXPECT_FALSE(source.finishedAccepted);
    }
    {
        // A drag that leaves again drops nothing.
        DropSource source(server->getDisplayName(), { "text/uri-list" }, list);
        source.enter(window.xWindow());
        source.moveTo(window.xWindow(), 50, 50);
        ASSERT_TRUE(pumpUntil([&] { source.service(); return source.numStatus > 0; }));
        // A leave after the status: the window must not ask for the data or finish anything.
        source.leave(window.xWindow());
        pumpBriefly();
        source.service();
        // No finished message reaches a source that left.
        EXPECT_FALSE(source.finished);
    }
    // Across the three drags only the first one delivered files.
    EXPECT_EQ(window.drops.size(), 1u);
}

// A drag is accepted only where the window would take its files, and a drop only when it
// took them: a drop that nothing takes is answered as refused, without an action.
TEST_F(X11WindowPeerTest, AFileDropIsAnsweredAsTakenOnlyWhenTheWindowTookTheFiles)
{
    const struct
    {
        const char* what;
        bool interested;
        bool takes;
    } cases[] = {
        { "taken", true, true },
        { "nothing there wants files", false, false },
        { "wanted, then not taken", true, false },
    };
    // Each case uses a fresh window and its own source.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ProbeWindow window(hostWindow, 0);
        window.interestedInFiles = c.interested;
        window.takesFiles = c.takes;
        DropSource source(server->getDisplayName(), { "text/uri-list" }, "file:///tmp/a.wav\r\n");
        source.enter(window.xWindow());
        source.moveTo(window.xWindow(), 50, 50);
        ASSERT_TRUE(pumpUntil([&] { source.service(); return source.numStatus > 0; }));
        // The status follows the interest answer, and a refusal carries None as its action.
        EXPECT_EQ(source.accepted, c.interested);
        EXPECT_EQ(source.action, c.interested ? source.atom("XdndActionCopy") : None);
        // The window must have been asked about the drag before its status was sent.
        EXPECT_GT(window.numInterestQuestions, 0);
        source.drop(window.xWindow());
        ASSERT_TRUE(pumpUntil([&] { source.service(); return source.finished; }));
        // The finished message follows what filesDropped returned, with the copy action only when
        // the files were taken.
        EXPECT_EQ(source.finishedAccepted, c.takes);
        EXPECT_EQ(source.finishedAction, c.takes ? source.atom("XdndActionCopy") : None);
        // In every case, the test expects filesDropped to be called once with the one decoded
        // path.
        ASSERT_EQ(window.drops.size(), 1u);
        EXPECT_EQ(window.drops[0].second, std::vector<std::string> { "/tmp/a.wav" });
    }
}

TEST_F(X11WindowPeerTest, HostWindowDestroyedFirstEndsOnlyThatWindow)
{
    // A second host window, so one window can outlive the loss of the first.
    const ::Window secondHost = makeHostWindow(200, 100);
    // Two probes go into the host window that is about to be destroyed; they are made with new
    // because the test ends them with destroy.
    auto* doomed = new ProbeWindow(hostWindow);
    auto* closedAtOnce = new ProbeWindow(hostWindow);
    ProbeWindow survivor(secondHost);

    // Destroying the parent also destroys both children on the server.
    XDestroyWindow(host, hostWindow); // the host closes its window before effEditClose
    XSync(host, False);
    // Zeroed since the window is gone.
    hostWindow = 0;
    closedAtOnce->destroy(); // before a single event or frame
    // Drawing before the news has been read is caught, and so is the news itself.
    VSyncTimer::getInstance().timerCallback();
    pumpBriefly();
    // After pumping, the peer of the destroyed window's child is dead while the window in the
    // other host is not.
    EXPECT_FALSE(doomed->getPeer()->isAlive());
    EXPECT_TRUE(survivor.getPeer()->isAlive());
    const int framesBefore = doomed->numFrames;
    VSyncTimer::getInstance().timerCallback();
    // A dead peer draws no more frames.
    EXPECT_EQ(doomed->numFrames, framesBefore);
    doomed->setBounds({ 0, 0 }, { 50, 50 }); // harmless
    doomed->destroy();

    const int survivorFrames = survivor.numFrames;
    VSyncTimer::getInstance().timerCallback();
    // The surviving window still draws exactly one frame per tick and is still the second host's
    // only child.
    EXPECT_EQ(survivor.numFrames, survivorFrames + 1);
    EXPECT_EQ(childrenOf(secondHost).size(), 1u);
}

TEST_F(X11WindowPeerTest, KeysArriveOnlyWhileTheWindowAsksForTheKeyboard)
{
    if (!hasXTest)
        GTEST_SKIP() << "the X server has no XTest extension";
    ProbeWindow window(hostWindow, 0);
    movePointerTo(40, 50);
    // A press and release of one key, synced so both reach the server.
    const auto type = [&](KeySym symbol) {
        const KeyCode code = XKeysymToKeycode(host, symbol);
        XTestFakeKeyEvent(host, code, True, CurrentTime);
        XTestFakeKeyEvent(host, code, False, CurrentTime);
        XSync(host, False);
    };
    pumpBriefly();
    window.log.clear();
    type(XK_a);
    pumpBriefly();
    // Without keyboard focus asked for, typed keys stay with the host and reach no key calls.
    EXPECT_TRUE(window.log.empty()) << "keys stay with the host";

    window.setWantsKeyboardFocus(true);
    struct Key
    {
        KeySym symbol;
        int code;
    };
    // Each keysym with the code the window is expected to receive; Return and keypad Enter both
    // give 13.
    const Key keys[] = { { XK_a, 'a' },          { XK_Return, 13 },          { XK_KP_Enter, 13 },
                         { XK_BackSpace, 0x10000000 }, { XK_Delete, 127 },   { XK_Tab, 9 },
                         { XK_Left, 0x10000001 }, { XK_Right, 0x10000002 }, { XK_Up, 0x10000003 },
                         { XK_Down, 0x10000004 } };
    for (const Key& key : keys)
    {
        SCOPED_TRACE(key.code);
        window.log.clear();
        type(key.symbol);
        // Each key gives a down and then an up with the same code.
        ASSERT_TRUE(pumpUntil([&] { return window.log.size() >= 2; }));
        EXPECT_EQ(window.log[0], "down " + std::to_string(key.code));
        EXPECT_EQ(window.log[1], "up " + std::to_string(key.code));
    }

    // A modifier key is delivered as it changes, followed by a move.
    window.log.clear();
    const KeyCode control = XKeysymToKeycode(host, XK_Control_L);
    XTestFakeKeyEvent(host, control, True, CurrentTime);
    XSync(host, False);
    // A modifier change gives four key calls, the changed key as a down and the others as ups,
    // then a move.
    ASSERT_TRUE(pumpUntil([&] { return window.log.size() >= 5; }));
    EXPECT_EQ(window.log[3], "down " + std::to_string(0x10000005));
    EXPECT_EQ(window.log[4], "mouse 2");
    // The move carries the Control bit.
    EXPECT_EQ(window.mouse.back().modifiers, Window::modifierControl);
    XTestFakeKeyEvent(host, control, False, CurrentTime);
    XSync(host, False);

    // Giving up the keyboard sends keys back to the host, so typing reaches no key calls again.
    window.setWantsKeyboardFocus(false);
    pumpBriefly();
    window.log.clear();
    type(XK_b);
    pumpBriefly();
    EXPECT_TRUE(window.log.empty());
}

TEST_F(X11WindowPeerTest, AParentThatNeverExistedGivesAWindowWithoutAPeer)
{
    // A window id the server never handed out as parent.
    ProbeWindow window(0x3FFFFFF0ul);
    // The window is expected to have no peer and no native view, and the framework's connection is
    // closed again.
    EXPECT_EQ(window.getPeerKind(), 0);
    EXPECT_EQ(window.getNativeView(), nullptr);
    EXPECT_EQ(X11Display::get(), nullptr);
}

TEST_F(X11WindowPeerTest, PumpingFromAnotherThreadReadsNoEventsAndDrawsNothing)
{
    if (!hasXTest)
        GTEST_SKIP() << "the X server has no XTest extension";
    // A GL window, made on this thread, so its frames would use this thread's GL state.
    ProbeWindow window(hostWindow);
    movePointerTo(40, 50);
    // The click's events are on the server before the other thread starts pumping.
    click(1);
    XSync(host, False);
    const int framesBefore = window.numFrames;

    // Pumping from a thread other than the window's must neither read its events nor draw a frame.
    std::thread other([] {
        for (int i = 0; i < 50; ++i)
        {
            MainLoop::getInstance().pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    other.join();
    EXPECT_TRUE(window.mouse.empty());
    EXPECT_EQ(window.numFrames, framesBefore);

    // The window's own thread still gets it all.
    ASSERT_TRUE(pumpUntil([&] { return window.mouse.size() >= 3; }));
    VSyncTimer::getInstance().timerCallback();
    EXPECT_EQ(window.threadOfLastFrame, std::this_thread::get_id());
}

TEST_F(X11WindowPeerTest, OpeningAndClosing200TimesLeavesNoWindowAndClosesTheConnection)
{
    // Every other window asks for GL, so GL and software peers alternate.
    for (int i = 0; i < 200; ++i)
    {
        auto* window = new ProbeWindow(hostWindow, i % 2 == 0 ? (Window::styleOpenGL | Window::styleNoSwapWait) : 0u);
        ASSERT_NE(window->getPeerKind(), 0) << i;
        // Every tenth window draws a frame and pumps once before it goes, so windows that have
        // been used are closed too, not only fresh ones.
        if (i % 10 == 0)
        {
            VSyncTimer::getInstance().timerCallback();
            MainLoop::getInstance().pump();
            keepGLDriversLoaded();
        }
        window->destroy();
        // The framework's connection is expected to close as soon as its last window is destroyed.
        ASSERT_EQ(X11Display::get(), nullptr) << i;
    }
    // No child is left in the host window and the framework knows of no window.
    EXPECT_TRUE(childrenOf(hostWindow).empty());
    EXPECT_TRUE(Window::getOpenWindows().empty());
    EXPECT_TRUE(Window::getAllWindows().empty());
}

TEST_F(X11WindowPeerTest, OwnWindowHasItsTitleAndItsCloseButtonNeverEndsTheProgram)
{
    // No parent: the window gets a top-level window of its own, with its title set to the window's
    // name.
    ProbeWindow window(0, 0, { 0, 0, 160, 90 });
    ASSERT_EQ(window.getPeerKind(), 1);
    EXPECT_EQ(std::string(window.getTitle().toUTF8()), "probe");
    char* name = nullptr;
    // Synced so the host's connection reads the name after the framework has set it.
    XSync(host, False);
    ASSERT_NE(XFetchName(host, window.xWindow(), &name), 0);
    EXPECT_STREQ(name, "probe");
    XFree(name);
    // The own window is expected among the open windows.
    EXPECT_EQ(std::find(Window::getOpenWindows().begin(), Window::getOpenWindows().end(), &window) != Window::getOpenWindows().end(), true);

    // A window manager's close request.
    XEvent close {};
    // The same message a window manager sends when the user closes the window: WM_PROTOCOLS
    // carrying WM_DELETE_WINDOW.
    close.xclient.type = ClientMessage;
    close.xclient.window = window.xWindow();
    close.xclient.message_type = XInternAtom(host, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(host, "WM_DELETE_WINDOW", False));
    XSendEvent(host, window.xWindow(), False, NoEventMask, &close);
    // The request reaches closeButtonPressed once, and the window is then no longer among the open
    // windows.
    ASSERT_TRUE(pumpUntil([&] { return window.numCloseRequests == 1; }));
    EXPECT_TRUE(Window::getOpenWindows().empty());
}

TEST_F(X11WindowPeerTest, ViewFunctionsReadAndResizeTheHostsWindowKeepingItsMargins)
{
    ProbeWindow window(hostWindow, 0, { 10, 20, 100, 100 });
    void* view = window.getNativeView();
    // The view's window is the host's window that holds it.
    EXPECT_EQ(getViewWindow(view), reinterpret_cast<void*>(static_cast<uintptr_t>(hostWindow)));
    EXPECT_EQ(getViewWindowScaleFactor(view), 1.0f);
    EXPECT_EQ(getViewScreenScaleFactor(nullptr), 1.0f);

    // Host 300 x 200 around a view of 100 x 100: margins 200 x 100 stay.
    setHostViewSize(view, { 150, 120 });
    Rectangle<int> hostGeometry = geometryOf(hostWindow);
    EXPECT_EQ(hostGeometry.width, 350);
    EXPECT_EQ(hostGeometry.height, 220);

    // Resizes the child's own X window.
    setViewFrameSize(view, 60, 40);
    EXPECT_EQ(geometryOf(window.xWindow()).width, 60);

    // Unknown windows are answered quietly.
    EXPECT_EQ(getViewWindow(reinterpret_cast<void*>(uintptr_t { 0x3FFFFFF0 })), nullptr);
    setHostViewSize(reinterpret_cast<void*>(uintptr_t { 0x3FFFFFF0 }), { 10, 10 });
    setHostViewSize(nullptr, { 10, 10 });
}

TEST(X11WindowPeerWithoutServer, WindowsHaveNoPeerAndNothingIsDrawn)
{
    // Runs once with DISPLAY unset and once pointing at a display number with no server; no
    // fixture and no Xvfb are used.
    for (const char* value : { static_cast<const char*>(nullptr), ":" "977" })
    {
        // DISPLAY is saved and put back in each pass, so the loop leaves the environment as it
        // found it.
        const std::string saved = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
        if (value != nullptr)
            setenv("DISPLAY", value, 1);
        else
            unsetenv("DISPLAY");
        {
            // The parent id names no window known to any server here.
            ProbeWindow window(0x400001ul);
            EXPECT_EQ(window.getPeerKind(), 0);
            // With no peer, a timer tick must not render.
            VSyncTimer::getInstance().timerCallback();
            EXPECT_EQ(window.numFrames, 0);
            setHostViewSize(reinterpret_cast<void*>(uintptr_t { 0x400001 }), { 10, 10 });
            EXPECT_EQ(getViewWindow(reinterpret_cast<void*>(uintptr_t { 0x400001 })), nullptr);
        }
        // An empty saved value is taken as no DISPLAY and unset.
        if (!saved.empty())
            setenv("DISPLAY", saved.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
}
} // namespace d1framework
