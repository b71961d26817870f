/*
 * Tests VST2Editor on X11 against a private Xvfb server. The fixture starts the server, installs
 * an error handler that counts X errors instead of ending the process, and makes a mapped host
 * window on its own connection, sized for the editor plus a margin. Tests open the editor as a
 * child of that window and inspect it from the host connection through structure events,
 * XQueryTree and XGetGeometry. The sizing host callback counts size-window requests and gives a
 * test-chosen answer, so a host can be made to accept or refuse a resize. A last test points
 * DISPLAY at no server and checks that open fails cleanly.
 */
#include "framework/gui/VST2Editor.h"

#include "framework/foundation/MainLoop.h"
#include "framework/foundation/Timer.h"
#include "framework/graphics/PaintContext.h"
#include "framework/gui/Holder.h"
#include "framework/plugin/AudioPlugin.h"
#include "framework/plugin/vst2/AudioEffectX.h"
#include "GLDriverPin.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace d1framework
{
namespace
{
class PlainEditor final : public AudioPluginEditor
{
public:
    // 400x240 matches EditorPlugin's opening size and the host window the fixture makes around it.
    explicit PlainEditor(AudioPlugin* plugin) : AudioPluginEditor(plugin) { setSize(400, 240); }
    // Fills the whole editor, so every idle that draws paints a frame.
    void paint(PaintContext& context) override { context.fillRect({ 0, 0, getWidth(), getHeight() }, Colour(0xFF3080C0u), false); }
};

// A plug-in whose editor is an Editor opening at its own size.
template <typename Editor, int openingWidth, int openingHeight>
class EditorPluginOf final : public AudioPlugin
{
public:
    EditorPluginOf() { getDescription().windowStyle = 0x108; }
    bool saveState(Stream&) override { return true; }
    bool loadState(Stream&) override { return true; }
    bool hasEditor() override { return true; }
    void setParameter(int, double) override {}
    bool noSoundInStop() override { return false; }
    void process(const TransportInfo&, int) noexcept override {}
    // Keeps the newest editor so tests can drive it; it stays nullptr until createEditor is first
    // called, which the no-server test relies on.
    AudioPluginEditor* createEditor() override
    {
        lastEditor = new Editor(this);
        return lastEditor;
    }
    // SizeUntoldPlugin answers {0, 0} here, which leaves VST2Editor to make the editor in order to
    // learn its size.
    Size<int32_t> getEditorOpeningSize() override { return { openingWidth, openingHeight }; }

    Editor* lastEditor = nullptr;
};
using EditorPlugin = EditorPluginOf<PlainEditor, 400, 240>;
// One that cannot tell its editor's size before making it.
using SizeUntoldPlugin = EditorPluginOf<PlainEditor, 0, 0>;

/** An editor that asks for a frame on every tick and checks that its frames, its updates and
    its own timer all come on the thread that opened it. */
class ThreadProbeEditor final : public AudioPluginEditor
{
public:
    // timer is declared after the thread id and the counters, so they are all initialised before
    // the timer can start.
    explicit ThreadProbeEditor(AudioPlugin* plugin) : AudioPluginEditor(plugin), timer(*this)
    {
        setSize(320, 200);
        // Started at construction, so numTimerCalls counts from the first idle on.
        timer.startTimer(5);
    }

    // Each update asks for a repaint, so frames keep coming as long as the editor is idled.
    void update(Component* parent, int32_t index) override
    {
        AudioPluginEditor::update(parent, index);
        check();
        repaint();
    }
    void paint(PaintContext& context) override
    {
        check();
        ++numFrames;
        // Mixing numFrames into the colour makes each frame's content differ from the last.
        context.fillRect({ 0, 0, getWidth(), getHeight() }, Colour(0xFF000000u | static_cast<uint32_t>(numFrames)), false);
    }

    // The thread that constructs the editor; in the two-thread test that is the side's own thread,
    // which also opens and idles it.
    const std::thread::id thread = std::this_thread::get_id();
    // Atomic so that a call from a stray thread still counts without a data race.
    std::atomic<int> numFrames { 0 };
    std::atomic<int> numTimerCalls { 0 };
    std::atomic<int> numCallsOnOtherThreads { 0 };

private:
    struct ProbeTimer final : public Timer
    {
        explicit ProbeTimer(ThreadProbeEditor& newEditor) : editor(newEditor) {}
        void timerCallback() override
        {
            editor.check();
            ++editor.numTimerCalls;
        }
        ThreadProbeEditor& editor;
    };

    void check()
    {
        if (std::this_thread::get_id() != thread)
            ++numCallsOnOtherThreads;
    }

    ProbeTimer timer;
};

using ThreadProbePlugin = EditorPluginOf<ThreadProbeEditor, 320, 200>;

// Globals because sizingHost is a free function with no user pointer; SetUp resets them for each
// test.
intptr_t sizeWindowAnswer = 0;
int numSizeRequests = 0;

// Counts size-window requests and returns sizeWindowAnswer for them (the tests use 0 to refuse and
// 1 to accept), answers the version query with 2400 and everything else with 0.
intptr_t sizingHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    if (opcode == audioMasterSizeWindow)
    {
        ++numSizeRequests;
        return sizeWindowAnswer;
    }
    return opcode == audioMasterVersion ? 2400 : 0;
}

class SizingEffect final : public AudioEffectX
{
public:
    // Routes every host call from this effect to sizingHost.
    SizingEffect() : AudioEffectX(&sizingHost, 1, 1) {}
    void processReplacing(float**, float**, int32_t) override {}
};

// Incremented by countUnhandledError; TearDown expects it to be 0.
int numUnhandledXErrors = 0;

// Stands in for Xlib's default handler, which would end the process.
int countUnhandledError(Display*, XErrorEvent*)
{
    ++numUnhandledXErrors;
    return 0;
}

// Pixels between the host window's edge and the editor on each side, so the host window is 400 +
// 24 by 240 + 24, that is 424x264.
constexpr int margin = 12;

// A private Xvfb with DISPLAY at it, and a host's top-level window on its own connection
// with room for the editor and a margin around it.
class VST2EditorX11Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<XvfbDisplay>();
        // Without a server every window test here is skipped rather than failed.
        if (!server->isRunning())
            GTEST_SKIP() << "no X server for the editor window tests: " << server->getFailure();
        // Installed before any connection is opened, so errors on both the host and the editor
        // connections are counted; the old handler is put back in TearDown.
        previousHandler = XSetErrorHandler(&countUnhandledError);
        numUnhandledXErrors = 0;
        numSizeRequests = 0;
        sizeWindowAnswer = 0;
        // A connection of the host's own, separate from the one the editor uses.
        host = XOpenDisplay(server->getDisplayName().c_str());
        ASSERT_NE(host, nullptr);
        hostWindow = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 400 + 2 * margin, 240 + 2 * margin, 0, 0, 0);
        XMapWindow(host, hostWindow);
        // Makes sure the window exists and is mapped on the server before its id is handed to the
        // editor.
        XSync(host, False);
    }

    void TearDown() override
    {
        // Called before the editor is destroyed, because that may close the last connection that
        // loaded a GL driver.
        keepGLDriversLoaded();
        editor.reset();
        if (host != nullptr)
        {
            // hostWindow is 0 when a test has already destroyed it, so it is not destroyed twice.
            if (hostWindow != 0)
                XDestroyWindow(host, hostWindow);
            XCloseDisplay(host);
        }
        // Checked only after the host connection is closed, so errors raised while tearing down
        // are counted too.
        EXPECT_EQ(numUnhandledXErrors, 0);
        XSetErrorHandler(previousHandler);
        server.reset();
    }

    // Carries the X window id in a void*, as a VST2 host passes its parent window.
    void* hostView() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(hostWindow)); }

    Size<int> geometryOf(::Window window)
    {
        // Flushes the host connection's own requests before the query; a failed query, for example
        // on a destroyed window, gives an empty size.
        XSync(host, False);
        ::Window root = 0;
        int x = 0;
        int y = 0;
        unsigned int w = 0;
        unsigned int h = 0;
        unsigned int border = 0;
        unsigned int depth = 0;
        if (XGetGeometry(host, window, &root, &x, &y, &w, &h, &border, &depth) == 0)
            return {};
        return { static_cast<int>(w), static_cast<int>(h) };
    }

    // The editor's child window, moved to the margin as a host with a frame does.
    ::Window placeEditorAtMargin()
    {
        // The holder's native view is the child's X window id held in a pointer.
        const auto child = static_cast<::Window>(reinterpret_cast<uintptr_t>(editor->getHolder()->getNativeView()));
        XMoveWindow(host, child, margin, margin);
        XSync(host, False);
        return child;
    }

    void idleFor(int numCalls)
    {
        for (int i = 0; i < numCalls; ++i)
        {
            editor->idle();
            // About 2 ms per call, so idleFor(20) gives the editor's timers at least 40 ms to run.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        keepGLDriversLoaded();
    }

    std::unique_ptr<XvfbDisplay> server;
    XErrorHandler previousHandler = nullptr;
    Display* host = nullptr;
    ::Window hostWindow = 0;
    EditorPlugin plugin;
    SizingEffect effect;
    AudioPluginEditor::Listener listener;
    // Declared last, so it is destroyed before the plug-in, effect and listener it points at.
    std::unique_ptr<VST2Editor> editor;
};
} // namespace

TEST_F(VST2EditorX11Test, EditorIsAChildOfTheHostWindowAtTheRectanglesSize)
{
    SizeUntoldPlugin sizeUntold;
    struct Case
    {
        const char* what;
        AudioPlugin* plugin;
    };
    const Case cases[] = {
        { "the plug-in tells the size its editor opens at", &plugin },
        { "the plug-in cannot tell it before making the editor", &sizeUntold },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        editor = std::make_unique<VST2Editor>(&listener, c.plugin, &effect);
        // The host hears of every window made, moved or resized in its own.
        XSelectInput(host, hostWindow, SubstructureNotifyMask);
        // Drains every event from before open, so only the ones open causes are collected below.
        XSync(host, False);
        while (XPending(host) > 0)
        {
            XEvent earlier {};
            XNextEvent(host, &earlier);
        }
        ASSERT_TRUE(editor->open(hostView()));
        const auto child = static_cast<::Window>(reinterpret_cast<uintptr_t>(editor->getHolder()->getNativeView()));
        // Makes sure the server has sent every event open caused before the queue is read.
        XSync(host, False);
        // The window is made at the editor's size, never made at another and resized after.
        std::vector<Size<int>> sizesSeen;
        while (XPending(host) > 0)
        {
            XEvent event {};
            XNextEvent(host, &event);
            if (event.type == CreateNotify && event.xcreatewindow.window == child)
                sizesSeen.push_back({ event.xcreatewindow.width, event.xcreatewindow.height });
            else if (event.type == ConfigureNotify && event.xconfigure.window == child)
                sizesSeen.push_back({ event.xconfigure.width, event.xconfigure.height });
        }
        // At least the child's CreateNotify must be seen, or the loop below would check nothing.
        ASSERT_FALSE(sizesSeen.empty());
        for (const Size<int>& seen : sizesSeen)
            EXPECT_EQ(seen, (Size<int> { 400, 240 }));
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int numChildren = 0;
        // XQueryTree allocates the children list, which is freed with XFree whatever its contents.
        ASSERT_NE(XQueryTree(host, child, &root, &parent, &children, &numChildren), 0);
        if (children != nullptr)
            XFree(children);
        EXPECT_EQ(parent, hostWindow);
        ERect* rect = nullptr;
        ASSERT_TRUE(editor->getRect(&rect));
        // right and bottom are compared as width and height, so the rectangle is expected to start
        // at 0,0.
        EXPECT_EQ(geometryOf(child), (Size<int> { rect->right, rect->bottom }));
        EXPECT_EQ(geometryOf(child), (Size<int> { 400, 240 }));
        idleFor(20);
        editor->close();
        EXPECT_FALSE(editor->isOpen());
        // Reset before the next case, so each case opens a new editor.
        editor.reset();
    }
}

// Some hosts run one UI thread per plug-in window: each editor is opened, idled and closed
// on a thread of its own, at the same time as the other.
TEST_F(VST2EditorX11Test, EditorsOnTwoThreadsEachRunOnTheirOwnThread)
{
    constexpr int numSides = 2;
    constexpr int wantedFrames = 150; // several seconds of frames at 16 ms
    // A cap on the loop: 20000 idles of at least 1 ms each is 20 s or more, so an editor that
    // stops drawing fails the frame check instead of hanging the test.
    constexpr int maxIdles = 20000;
    struct Side
    {
        ThreadProbePlugin plugin;
        SizingEffect effect;
        ::Window hostWindow = 0;
        bool opened = false;
        int numIdles = 0;
        int numFrames = 0;
        int numTimerCalls = 0;
        int numCallsOnOtherThreads = 0;
    };
    // Each side has its own plug-in and effect, so the two editors share no plug-in state.
    Side sides[numSides];
    for (int i = 0; i < numSides; ++i)
    {
        // Side 0 at y 0 and side 1 at y 300, each 320x200, the ThreadProbeEditor's size.
        sides[i].hostWindow = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 300 * i, 320, 200, 0, 0, 0);
        XMapWindow(host, sides[i].hostWindow);
    }
    XSync(host, False);

    // A barrier: each thread counts itself once open and spins until both have.
    std::atomic<int> numReady { 0 };
    auto run = [&](Side& side) {
        AudioPluginEditor::Listener sideListener;
        // Lives on the thread's stack, so it is made, opened, idled and closed on that thread
        // only.
        VST2Editor sideEditor(&sideListener, &side.plugin, &side.effect);
        side.opened = sideEditor.open(reinterpret_cast<void*>(static_cast<uintptr_t>(side.hostWindow)));
        // Both open before either idles, so that their idles overlap from the start.
        ++numReady;
        while (numReady.load() < numSides)
            std::this_thread::yield();
        // lastEditor is read only after a successful open; a failed open leaves probe null and
        // skips the idle loop.
        ThreadProbeEditor* probe = side.opened ? side.plugin.lastEditor : nullptr;
        while (probe != nullptr && probe->numFrames.load() < wantedFrames && side.numIdles < maxIdles)
        {
            sideEditor.idle();
            ++side.numIdles;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (probe != nullptr)
        {
            // The probe's counters are copied into the side before close.
            side.numFrames = probe->numFrames.load();
            side.numTimerCalls = probe->numTimerCalls.load();
            side.numCallsOnOtherThreads = probe->numCallsOnOtherThreads.load();
        }
        // The last close may end the connection that loaded the GL driver.
        keepGLDriversLoaded();
        sideEditor.close();
    };
    // std::ref makes each thread work on the array's Side, not on a copy of it.
    std::thread first(run, std::ref(sides[0]));
    std::thread second(run, std::ref(sides[1]));
    // join also makes the threads' writes to the sides visible to the checks below.
    first.join();
    second.join();

    for (int i = 0; i < numSides; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_TRUE(sides[i].opened);
        // numIdles in the message tells a slow machine (many idles) from an editor that stopped
        // drawing.
        EXPECT_GE(sides[i].numFrames, wantedFrames) << "after " << sides[i].numIdles << " idle calls";
        EXPECT_GT(sides[i].numTimerCalls, 0);
        EXPECT_EQ(sides[i].numCallsOnOtherThreads, 0);
        XDestroyWindow(host, sides[i].hostWindow);
    }
    XSync(host, False);
}

TEST_F(VST2EditorX11Test, RefusedSizeRequestResizesTheHostWindowKeepingItsMargins)
{
    struct Case
    {
        const char* what;
        intptr_t answer;
        Size<int> hostSize;
    };
    // With answer 1 the resize is left to the host, which here does nothing, so the host window
    // stays 424x264; with 0 the editor grows the host window itself to 500 + 24 by 300 + 24, that
    // is 524x324.
    const Case cases[] = {
        { "the host resizes (its window is left to it)", 1, { 400 + 2 * margin, 240 + 2 * margin } },
        { "the host refuses", 0, { 500 + 2 * margin, 300 + 2 * margin } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The refused case grows the host window, so each case starts again from 424x264.
        XResizeWindow(host, hostWindow, 400 + 2 * margin, 240 + 2 * margin);
        sizeWindowAnswer = c.answer;
        numSizeRequests = 0;
        editor = std::make_unique<VST2Editor>(&listener, &plugin, &effect);
        ASSERT_TRUE(editor->open(hostView()));
        // Puts the editor at the margin, so the expected host sizes keep 12 pixels on each side.
        const ::Window child = placeEditorAtMargin();

        plugin.lastEditor->notifySizeChanged({ 500, 300 }, true);
        // Exactly one size request reaches the host for one size change.
        EXPECT_EQ(numSizeRequests, 1);
        EXPECT_EQ(geometryOf(hostWindow), c.hostSize);
        EXPECT_EQ(geometryOf(child), (Size<int> { 500, 300 }));
        idleFor(5);
        // The editor keeps its new size after idling, whatever the host answered.
        EXPECT_EQ(plugin.lastEditor->getSize(), (Size<int32_t> { 500, 300 }));
        editor.reset();
    }
}

TEST_F(VST2EditorX11Test, HostWindowDestroyedBeforeCloseEndsNothingButTheEditorsDrawing)
{
    editor = std::make_unique<VST2Editor>(&listener, &plugin, &effect);
    ASSERT_TRUE(editor->open(hostView()));
    idleFor(10);
    // Destroyed on the host connection while the editor is still open in it.
    XDestroyWindow(host, hostWindow);
    XSync(host, False);
    // Zeroed so TearDown does not destroy the window a second time.
    hostWindow = 0;
    // Idling and resizing after the loss must raise no X errors; TearDown checks the count.
    idleFor(20);
    plugin.lastEditor->notifySizeChanged({ 300, 200 }, true);
    idleFor(5);
    editor->close();
    EXPECT_FALSE(editor->isOpen());
    // A new host window takes the editor again.
    hostWindow = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 400, 240, 0, 0, 0);
    XMapWindow(host, hostWindow);
    XSync(host, False);
    // The same editor object opens again in the new window.
    EXPECT_TRUE(editor->open(hostView()));
    idleFor(5);
}

TEST_F(VST2EditorX11Test, HostWindowUnknownToTheServerIsRefused)
{
    editor = std::make_unique<VST2Editor>(&listener, &plugin, &effect);
    ::Window gone = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(host, gone);
    // The destroy is done on the server before open looks the id up.
    XSync(host, False);
    EXPECT_FALSE(editor->open(reinterpret_cast<void*>(static_cast<uintptr_t>(gone))));
    EXPECT_FALSE(editor->isOpen());
    // A refused open leaves no editor open on the plug-in.
    EXPECT_EQ(plugin.getNumOpenEditors(), 0);
    // The refusal does not stop the same editor from opening a real window.
    EXPECT_TRUE(editor->open(hostView()));
}
} // namespace d1framework

namespace d1framework
{
TEST(VST2EditorWithoutXServer, OpenAnswersFalseAndTheEditorStaysClosed)
{
    // Kept so DISPLAY can be put back at the end; an empty saved value is put back as unset.
    std::string savedDisplay;
    if (const char* old = std::getenv("DISPLAY"))
        savedDisplay = old;
    EditorPlugin plugin;
    SizeUntoldPlugin sizeUntold;
    SizingEffect effect;
    AudioPluginEditor::Listener listener;
    for (AudioPlugin* const subject : { static_cast<AudioPlugin*>(&plugin), static_cast<AudioPlugin*>(&sizeUntold) })
    {
        SCOPED_TRACE(subject == &plugin ? "the plug-in tells its editor's size" : "the plug-in cannot tell it");
        // One editor per plug-in, reused for both DISPLAY values.
        VST2Editor editor(&listener, subject, &effect);
        // nullptr stands for DISPLAY unset; ":987" names a display that no server here runs.
        for (const char* display : { static_cast<const char*>(nullptr), ":987" })
        {
            SCOPED_TRACE(display != nullptr ? display : "(unset)");
            if (display != nullptr)
                setenv("DISPLAY", display, 1);
            else
                unsetenv("DISPLAY");
            // No connection can be made, so this window id is never valid.
            EXPECT_FALSE(editor.open(reinterpret_cast<void*>(static_cast<uintptr_t>(0x400001))));
            EXPECT_FALSE(editor.isOpen());
            EXPECT_EQ(editor.getHolder(), nullptr);
            // No editor is left for a window that cannot exist (one that had to be made to
            // learn its size is gone again).
            EXPECT_EQ(subject->getNumOpenEditors(), 0);
            // Idling, closing and asking for the rectangle of an editor that never opened must be
            // harmless.
            editor.idle();
            editor.close();
            ERect* rect = nullptr;
            EXPECT_TRUE(editor.getRect(&rect));
        }
    }
    // One that can tell the size makes no editor at all.
    EXPECT_EQ(plugin.lastEditor, nullptr);
    if (!savedDisplay.empty())
        setenv("DISPLAY", savedDisplay.c_str(), 1);
    else
        unsetenv("DISPLAY");
}
} // namespace d1framework
