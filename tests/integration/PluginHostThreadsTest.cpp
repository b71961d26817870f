// The built plug-in under a host that runs a user-interface thread per plug-in window and
// hands what the plug-in tells it (a knob's gesture, a new editor size) to its main thread,
// waiting there for the answer, while its main thread goes on calling the plug-in.

#include "PluginUnderTest.h"

#include "EditorHostWindow.h"
#include "EditorTestSetUp.h"
#include "GLDriverPin.h"
#include "XvfbServer.h"
#include "framework/plugin/vst2/AEffEditor.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>


#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using d1framework::XvfbServer;

constexpr int dryWetParameter = 9;
// The Dry/Wet knob's centre in an editor 900 pixels wide.
constexpr int knobX = 1574 / 2;
constexpr int knobY = 601 / 2;
// A guard against hanging only: the work handed over takes a moment.
constexpr auto handOverGuard = std::chrono::seconds(20);

/** Fails the test and ends its process at once. A thread held up past a guard may never
    come back (the host's main thread waiting for a lock the waiting thread holds): the test
    fails by its own guard instead of waiting for CTest's limit, and no stuck thread keeps
    the process alive. (Each test runs in a process of its own; the Xvfb server goes with
    the process.) */
[[noreturn]] void failAndEndTheProcess(const char* what)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "[  FAILED  ] %s.%s: %s within %lld s; the test process ends here\n",
                 test != nullptr ? test->test_suite_name() : "?", test != nullptr ? test->name() : "?", what,
                 static_cast<long long>(handOverGuard.count()));
    std::fflush(stderr);
    std::_Exit(1);
}

/** The host's main thread as its user-interface threads see it: work handed to it runs
    there, and the handing thread waits until it has run. */
class MainThreadQueue
{
public:
    /** On a user-interface thread. Work that has not run within the guard fails the test and
        ends its process. */
    void invokeAndWait(std::function<void()> work)
    {
        std::unique_lock<std::mutex> lock(mutex);
        task = std::move(work);
        state = State::handed;
        changed.notify_all();
        if (!changed.wait_for(lock, handOverGuard, [this] { return state == State::idle; }))
            failAndEndTheProcess("the host's main thread did not get through the work handed to it inside a host call");
    }

    /** On the main thread: runs what is handed over until done() holds; a user-interface
        thread that hands nothing over for twice the guard fails the test and ends its process. */
    void serviceUntil(const std::function<bool()>& done)
    {
        auto giveUp = std::chrono::steady_clock::now() + 2 * handOverGuard;
        while (!done())
        {
            if (std::chrono::steady_clock::now() >= giveUp)
                failAndEndTheProcess("the user-interface thread did not come round");
            std::function<void()> work;
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (!changed.wait_for(lock, std::chrono::milliseconds(5), [this] { return state == State::handed; }))
                    continue;
                work = std::move(task);
                state = State::running;
            }
            work();
            giveUp = std::chrono::steady_clock::now() + 2 * handOverGuard;
            const std::lock_guard<std::mutex> lock(mutex);
            state = State::idle;
            changed.notify_all();
        }
    }

private:
    enum class State
    {
        idle,
        handed,
        running
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> task;
    State state = State::idle;
};

/** The host closes the effect (effClose, the instance unloaded) inside the effect's first
    call to it with one opcode, then, still inside that call, runs afterClose (if any) with the
    closed effect's record, and from then on answers every call of the effect with 0, keeping
    their opcodes: none should come. Installed on the instance for as long as it lives. */
class CloseInsideHostCall
{
public:
    CloseInsideHostCall(HostedPlugin& subject, int32_t closingCall,
                        std::function<void(AEffect* closedRecord)> afterClose = nullptr)
    {
        subject.setHostCallObserver([this, &subject, closingCall,
                                     afterClose](const HostedPlugin::HostCall& call) -> std::optional<intptr_t> {
            if (closed)
            {
                callsAfterClose.push_back(call.opcode);
                return 0;
            }
            if (call.opcode == closingCall)
            {
                closed = true;
                AEffect* const record = subject.getEffect();
                subject.unload();
                if (afterClose)
                    afterClose(record);
                return 0;
            }
            return std::nullopt;
        });
    }
    CloseInsideHostCall(const CloseInsideHostCall&) = delete;
    CloseInsideHostCall& operator=(const CloseInsideHostCall&) = delete;

    bool isClosed() const { return closed; }

    ::testing::AssertionResult heardNoCallAfterClose() const
    {
        if (callsAfterClose.empty())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the host heard " << callsAfterClose.size()
                                             << " calls after effClose, the first " << callsAfterClose[0];
    }

private:
    bool closed = false;
    std::vector<int32_t> callsAfterClose;
};

class PluginHostThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<XvfbServer>("1600x1200x24");
        if (!server->isRunning())
            GTEST_SKIP() << "the editor tests need Xvfb: " << server->getFailure();
        setenv("LP_NUM_THREADS", "0", 1);
        setenv("DISPLAY", server->getDisplayName().c_str(), 1);
        ASSERT_NO_FATAL_FAILURE(d1test::makeDataHome("/tmp/d1-host-threads-test-XXXXXX", dataFolder));
        ASSERT_NO_FATAL_FAILURE(d1test::openFakeInput(server->getDisplayName(), input));
    }

    void TearDown() override
    {
        keepGLDriversLoaded();
        if (input != nullptr)
            XCloseDisplay(input);
        d1test::removeDataHome(dataFolder);
        server.reset();
    }

    /** A point of the editor's window on the screen. */
    std::pair<int, int> toScreen(unsigned long editorWindow, int x, int y) const
    {
        ::Window child = 0;
        int rootX = 0, rootY = 0;
        XTranslateCoordinates(input, editorWindow, DefaultRootWindow(input), x, y, &rootX, &rootY, &child);
        return { rootX, rootY };
    }

    std::pair<int, int> windowSize(unsigned long window) const
    {
        XSync(input, False);
        ::Window root = 0;
        int x = 0, y = 0;
        unsigned int w = 0, h = 0, border = 0, depth = 0;
        if (XGetGeometry(input, window, &root, &x, &y, &w, &h, &border, &depth) == 0)
            return { 0, 0 };
        return { static_cast<int>(w), static_cast<int>(h) };
    }

    /** How many child windows window has, once the server has done all asked of it;
        false when the server cannot say. */
    bool countChildWindows(unsigned long window, unsigned int& count) const
    {
        XSync(input, False);
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        if (XQueryTree(input, window, &root, &parent, &children, &count) == 0)
            return false;
        if (children != nullptr)
            XFree(children);
        return true;
    }

    // Synced, not only flushed: the server has made each event before the editor is idled
    // next, so that idle sees it however busy the server is.
    void movePointer(unsigned long editorWindow, int x, int y)
    {
        const auto [sx, sy] = toScreen(editorWindow, x, y);
        XTestFakeMotionEvent(input, DefaultScreen(input), sx, sy, CurrentTime);
        XSync(input, False);
    }

    void button(unsigned int which, bool down)
    {
        XTestFakeButtonEvent(input, which, down ? True : False, CurrentTime);
        XSync(input, False);
    }

    /** One notch of the mouse wheel on the Dry/Wet knob: the knob's gesture. idleRounds(n)
        lets the host idle the editor n times. */
    void turnKnobByWheel(unsigned long editor, const std::function<void(int)>& idleRounds)
    {
        movePointer(editor, knobX, knobY);
        idleRounds(3);
        button(4, true);
        button(4, false);
    }

    /** Presses the left button at x, y of the editor, moves the pointer from there by stepX,
        stepY pixels a step, for four steps while goOn() holds before each, then lets go.
        idleRounds(n) lets the host idle the editor n times. */
    void drag(unsigned long editor, int x, int y, int stepX, int stepY, const std::function<void(int)>& idleRounds,
              const std::function<bool()>& goOn)
    {
        movePointer(editor, x, y);
        idleRounds(3);
        button(1, true);
        idleRounds(3);
        for (int step = 1; step <= 4 && goOn(); ++step)
        {
            movePointer(editor, x + stepX * step, y + stepY * step);
            idleRounds(3);
        }
        button(1, false);
    }

    /** Drags the editor's bottom-right corner sideways by stepX pixels a step (see drag): the
        editor asks for new sizes. */
    void dragCorner(unsigned long editor, int stepX, const std::function<void(int)>& idleRounds,
                    const std::function<bool()>& goOn)
    {
        const auto [width, height] = windowSize(editor);
        drag(editor, width - 6, height - 6, stepX, 0, idleRounds, goOn);
    }

    /** Drags the Dry/Wet knob upwards (see drag): the knob's gesture, a value at each step. */
    void turnKnobByDrag(unsigned long editor, const std::function<void(int)>& idleRounds,
                        const std::function<bool()>& goOn)
    {
        drag(editor, knobX, knobY, 0, -10, idleRounds, goOn);
    }

    /** Moves the host's window to x, y on the screen and hands back its editor's window (0
        when it has none). */
    static unsigned long placeEditor(EditorHostWindow& window, int x, int y)
    {
        XMoveWindow(window.getDisplay(), window.getWindow(), x, y);
        XSync(window.getDisplay(), False);
        return window.findEditorWindow();
    }

    /** idleRounds(n) for a host that idles window n times, an idle interval apart. */
    static std::function<void(int)> idleRoundsOf(EditorHostWindow& window)
    {
        return [&window](int count) {
            for (int i = 0; i < count; ++i)
            {
                window.idle();
                std::this_thread::sleep_for(EditorHostWindow::idleInterval);
            }
        };
    }

    std::unique_ptr<XvfbServer> server;
    std::string dataFolder;
    Display* input = nullptr;
};
} // namespace

// Inside each of the plug-in's calls on the user-interface thread (the gesture of a knob
// turned by the wheel, the size asked for by a corner drag), the host's main thread calls
// the plug-in in one of the ways a host's main thread does, and must get through.
TEST_F(PluginHostThreads, TheMainThreadGetsThroughWhileTheUserInterfaceThreadWaitsForItInsideAHostCall)
{
    enum class Trigger
    {
        wheelGesture,
        cornerDrag
    };
    struct Case
    {
        const char* what;
        std::function<void(HostedPlugin& subject, HostedPlugin& other)> onMainThread;
    };
    const Case cases[] = {
        { "effIdle on the same instance", [](HostedPlugin& subject, HostedPlugin&) { subject.dispatch(effIdle); } },
        { "effEditIdle on another instance", [](HostedPlugin&, HostedPlugin& other) { other.dispatch(effEditIdle); } },
        { "VSTPluginMain for a new instance",
          [](HostedPlugin&, HostedPlugin&) {
              HostedPlugin fresh;
              std::string error;
              EXPECT_TRUE(fresh.load(getPluginPath(), error)) << error;
              fresh.unload();
          } },
        { "effEditGetRect on another instance",
          [](HostedPlugin&, HostedPlugin& other) {
              ERect* rect = nullptr;
              other.dispatch(effEditGetRect, 0, 0, &rect);
          } },
    };
    for (const Trigger trigger : { Trigger::wheelGesture, Trigger::cornerDrag })
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(trigger == Trigger::wheelGesture ? "knob gesture, " : "size request, ") + c.what);
            HostedPlugin subject;
            HostedPlugin other;
            std::string error;
            ASSERT_TRUE(subject.load(getPluginPath(), error)) << error;
            ASSERT_TRUE(other.load(getPluginPath(), error)) << error;

            MainThreadQueue mainThread;
            EditorHostWindow window; // the user-interface thread's
            std::mutex recordLock;
            std::vector<int32_t> opcodes; // of the calls inside which the main thread got through
            std::atomic<std::thread::id> uiThread {};
            subject.setHostCallObserver([&](const HostedPlugin::HostCall& call) -> std::optional<intptr_t> {
                const bool handedOver = call.opcode == audioMasterBeginEdit || call.opcode == audioMasterAutomate
                                        || call.opcode == audioMasterEndEdit || call.opcode == audioMasterSizeWindow;
                if (!handedOver || std::this_thread::get_id() != uiThread.load())
                    return std::nullopt;
                mainThread.invokeAndWait([&] { c.onMainThread(subject, other); });
                {
                    const std::lock_guard<std::mutex> lock(recordLock);
                    opcodes.push_back(call.opcode);
                }
                if (call.opcode == audioMasterSizeWindow)
                    return window.resizeForEditor(call.index, static_cast<int>(call.value)) ? 1 : 0;
                return std::nullopt;
            });

            std::atomic<unsigned long> editorWindow { 0 };
            std::atomic<int> numIdles { 0 };
            std::atomic<bool> stop { false };
            std::atomic<bool> opened { true };
            std::atomic<bool> finished { false };
            const std::string displayName = server->getDisplayName();
            std::thread ui([&] {
                uiThread.store(std::this_thread::get_id());
                std::string openError;
                if (!window.open(subject, "host threads", openError, 0, displayName.c_str()))
                {
                    ADD_FAILURE() << openError;
                    opened = false;
                    finished = true;
                    return;
                }
                editorWindow = placeEditor(window, 0, 0);
                while (!stop.load())
                {
                    window.idle();
                    ++numIdles;
                    std::this_thread::sleep_for(EditorHostWindow::idleInterval);
                }
                keepGLDriversLoaded();
                window.close();
                finished = true;
            });
            // Waits for the user-interface thread's idle rounds, running what it hands over meanwhile.
            auto idleRounds = [&](int count) {
                const int until = numIdles.load() + count;
                mainThread.serviceUntil([&] { return numIdles.load() >= until || !opened.load(); });
            };
            mainThread.serviceUntil([&] { return editorWindow.load() != 0 || !opened.load(); });
            idleRounds(10);
            const unsigned long editor = editorWindow.load();
            if (editor != 0)
            {
                if (trigger == Trigger::wheelGesture)
                    turnKnobByWheel(editor, idleRounds);
                else
                {
                    // The corner of the editor at the size it opened at (the last one remembered).
                    const int width = windowSize(editor).first;
                    dragCorner(editor, width > 700 ? -20 : 20, idleRounds, [] { return true; });
                }
                idleRounds(5);
            }
            stop = true;
            mainThread.serviceUntil([&] { return finished.load(); });
            ui.join();

            if (trigger == Trigger::wheelGesture)
                EXPECT_EQ(opcodes, (std::vector<int32_t> { audioMasterBeginEdit, audioMasterAutomate, audioMasterEndEdit }));
            else
            {
                EXPECT_FALSE(opcodes.empty()) << "the corner drag asked for no size";
                for (const int32_t opcode : opcodes)
                    EXPECT_EQ(opcode, audioMasterSizeWindow);
            }
            subject.unload();
            other.unload();
        }
}

// A host that closes the effect (effClose, then the library let go) from inside the editor's
// own call to it: a knob's begin-edit, or the size a corner drag asks for. The host's idle
// call that led there returns, the editor leaves the host's window, nothing more reaches the
// host (nor is its window resized for the size the editor asked for), and a new instance
// opens its editor as usual.
TEST_F(PluginHostThreads, EffCloseInsideTheEditorsCallToTheHost)
{
    struct Case
    {
        const char* what;
        bool cornerDrag;
        int32_t closingCall;
    };
    const Case cases[] = {
        { "inside the begin-edit of a knob's gesture", false, audioMasterBeginEdit },
        { "inside the size request of a corner drag", true, audioMasterSizeWindow },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        HostedPlugin subject;
        std::string error;
        ASSERT_TRUE(subject.load(getPluginPath(), error)) << error;
        EditorHostWindow window;
        const CloseInsideHostCall closer(subject, c.closingCall);
        ASSERT_TRUE(window.open(subject, "effClose inside a host call", error, 0, server->getDisplayName().c_str()))
            << error;
        const unsigned long editor = placeEditor(window, 0, 0);
        ASSERT_NE(editor, 0u);
        const std::function<void(int)> idleRounds = idleRoundsOf(window);
        idleRounds(10);
        const std::pair<int, int> hostWindowSize = windowSize(window.getWindow());
        if (c.cornerDrag)
            dragCorner(editor, -20, idleRounds, [&] { return !closer.isClosed(); });
        else
            turnKnobByWheel(editor, idleRounds);
        idleRounds(5);

        EXPECT_TRUE(closer.isClosed()) << "the editor did not call the host";
        EXPECT_TRUE(closer.heardNoCallAfterClose());
        unsigned int numChildren = 0;
        ASSERT_TRUE(countChildWindows(window.getWindow(), numChildren));
        EXPECT_EQ(numChildren, 0u) << "the editor's window outlived its effect";
        EXPECT_EQ(windowSize(window.getWindow()), hostWindowSize) << "the host's window was resized after effClose";
        keepGLDriversLoaded();
        window.close();
    }
    HostedPlugin next;
    std::string error;
    ASSERT_TRUE(next.load(getPluginPath(), error)) << error;
    EditorHostWindow window;
    EXPECT_TRUE(window.open(next, "after effClose", error, 0, server->getDisplayName().c_str())) << error;
    keepGLDriversLoaded();
    window.close();
    next.unload();
}

// A host that opens the editor on one thread and from then on idles it only from another
// (with effEditIdle, or with effIdle alone) gets a window that is not drawn there; the
// plug-in says so once in the log, whichever idle call the host makes.
TEST_F(PluginHostThreads, AnEditorIdledOnlyFromAnotherThreadSaysSoOnceInTheLog)
{
    const struct
    {
        const char* what;
        int32_t opcode;
    } cases[] = { { "effEditIdle", effEditIdle }, { "effIdle", effIdle } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        HostedPlugin subject;
        std::string error;
        ASSERT_TRUE(subject.load(getPluginPath(), error)) << error;
        EditorHostWindow window;
        ASSERT_TRUE(window.open(subject, "idled from another thread", error, 0, server->getDisplayName().c_str()))
            << error;
        for (int i = 0; i < 3; ++i)
            window.idle();

        ::testing::internal::CaptureStderr();
        std::thread other([&] {
            for (int i = 0; i < 5; ++i)
                subject.dispatch(c.opcode);
        });
        other.join();
        const std::string logged = ::testing::internal::GetCapturedStderr();
        size_t reports = 0;
        for (size_t at = logged.find("opened it"); at != std::string::npos; at = logged.find("opened it", at + 1))
            ++reports;
        EXPECT_EQ(reports, 1u) << logged;

        keepGLDriversLoaded();
        window.close();
        subject.unload();
    }
}

// Two editors open on one thread, and the host idles only the first: that idle call's pump
// runs both windows. The second instance's knob is turned by the wheel or by a drag, and the
// host closes that instance (effClose, then the library let go) from inside one of its
// gesture's calls, and may call it again there, before the pump has returned: a second
// effClose, or effEditGetRect. The knob's code under way finishes on a live instance, the
// second call does nothing and answers 0, the host hears nothing more of the instance, its
// editor leaves the host's window once the idle call returns, and the first instance runs
// on; then the first one closes as usual, and a new instance opens its editor.
TEST_F(PluginHostThreads, EffCloseInsideAGestureOfAnEditorThatAnotherInstancesIdleRuns)
{
    const struct
    {
        const char* what;
        bool byDrag; // else by a wheel notch
        int32_t closingCall;
    } gestures[] = {
        { "a wheel notch, closed inside the begin-edit", false, audioMasterBeginEdit },
        { "a wheel notch, closed inside the automated value", false, audioMasterAutomate },
        { "a wheel notch, closed inside the end-edit", false, audioMasterEndEdit },
        { "a drag, closed inside the begin-edit", true, audioMasterBeginEdit },
        { "a drag, closed inside an automated value", true, audioMasterAutomate },
        { "a drag, closed inside the end-edit", true, audioMasterEndEdit },
    };
    const struct
    {
        const char* what;
        int32_t opcode; // -1: none
    } secondCalls[] = {
        { "no call after it", -1 },
        { "a second effClose after it", effClose },
        { "effEditGetRect after it", effEditGetRect },
    };
    for (const auto& gesture : gestures)
        for (const auto& second : secondCalls)
        {
            SCOPED_TRACE(std::string(gesture.what) + ", " + second.what);
            HostedPlugin idled;
            HostedPlugin subject;
            std::string error;
            ASSERT_TRUE(idled.load(getPluginPath(), error)) << error;
            ASSERT_TRUE(subject.load(getPluginPath(), error)) << error;
            EditorHostWindow idledWindow;
            EditorHostWindow subjectWindow;
            ASSERT_TRUE(idledWindow.open(idled, "idled", error, 0, server->getDisplayName().c_str())) << error;
            ASSERT_TRUE(subjectWindow.open(subject, "closed", error, 0, server->getDisplayName().c_str())) << error;
            const unsigned long idledEditor = placeEditor(idledWindow, 0, 0);
            const unsigned long subjectEditor = placeEditor(subjectWindow, 0, 600);
            ASSERT_NE(idledEditor, 0u);
            ASSERT_NE(subjectEditor, 0u);

            intptr_t secondAnswer = 0;
            const CloseInsideHostCall closer(subject, gesture.closingCall, [&](AEffect* record) {
                if (second.opcode < 0)
                    return;
                ERect* rect = nullptr;
                secondAnswer = record->dispatcher(record, second.opcode, 0, 0, &rect, 0.0f);
            });
            // From here on only the first instance is idled.
            const std::function<void(int)> idleRounds = idleRoundsOf(idledWindow);
            idleRounds(10);
            if (gesture.byDrag)
                turnKnobByDrag(subjectEditor, idleRounds, [&] { return !closer.isClosed(); });
            else
                turnKnobByWheel(subjectEditor, idleRounds);
            idleRounds(5);

            EXPECT_TRUE(closer.isClosed()) << "the knob did not call the host";
            EXPECT_EQ(secondAnswer, 0) << "the closed instance answered a call";
            EXPECT_TRUE(closer.heardNoCallAfterClose());
            unsigned int numChildren = 0;
            ASSERT_TRUE(countChildWindows(subjectWindow.getWindow(), numChildren));
            EXPECT_EQ(numChildren, 0u) << "the closed instance's editor outlived it";
            EXPECT_EQ(idledWindow.findEditorWindow(), idledEditor) << "the idled instance lost its editor";
            keepGLDriversLoaded();
            subjectWindow.close();
            idledWindow.close();
            idled.unload();

            HostedPlugin next;
            ASSERT_TRUE(next.load(getPluginPath(), error)) << error;
            EditorHostWindow nextWindow;
            EXPECT_TRUE(nextWindow.open(next, "after effClose", error, 0, server->getDisplayName().c_str())) << error;
            keepGLDriversLoaded();
            nextWindow.close();
            next.unload();
        }
}

// A host that closes the editor (effEditClose) from inside one of the editor's own calls to
// it, and from then on idles it no more: the editor's window leaves the screen at once (it
// is unmapped before effEditClose returns) and is gone when the idle call that led there
// returns; the instance opens its editor again as usual.
TEST_F(PluginHostThreads, AnEditorClosedInsideItsOwnCallToTheHostLeavesTheScreenAtOnce)
{
    const struct
    {
        const char* what;
        bool cornerDrag; // else a wheel notch on a knob
        int32_t closingCall;
    } cases[] = {
        { "inside the begin-edit of a knob's gesture", false, audioMasterBeginEdit },
        { "inside the end-edit of a knob's gesture", false, audioMasterEndEdit },
        { "inside the size request of a corner drag", true, audioMasterSizeWindow },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        HostedPlugin subject;
        std::string error;
        ASSERT_TRUE(subject.load(getPluginPath(), error)) << error;
        EditorHostWindow window;
        ASSERT_TRUE(window.open(subject, "editor closed inside a host call", error, 0,
                                server->getDisplayName().c_str()))
            << error;
        const unsigned long editor = placeEditor(window, 0, 0);
        ASSERT_NE(editor, 0u);

        auto mapState = [&] {
            XWindowAttributes attributes {};
            XSync(input, False);
            return XGetWindowAttributes(input, editor, &attributes) != 0 ? attributes.map_state : IsUnmapped;
        };
        bool isClosed = false;
        int mapStateAfterClose = IsViewable;
        subject.setHostCallObserver([&](const HostedPlugin::HostCall& call) -> std::optional<intptr_t> {
            if (isClosed || call.opcode != c.closingCall)
                return std::nullopt;
            isClosed = true;
            subject.dispatch(effEditClose);
            mapStateAfterClose = mapState();
            return 0;
        });
        bool idling = true;
        auto idleRounds = [&](int count) {
            for (int i = 0; i < count && idling; ++i)
            {
                window.idle();
                // The host idles a closed editor no more.
                idling = !isClosed;
                std::this_thread::sleep_for(EditorHostWindow::idleInterval);
            }
        };
        idleRounds(10);
        if (c.cornerDrag)
            dragCorner(editor, -20, idleRounds, [&] { return idling; });
        else
        {
            turnKnobByWheel(editor, idleRounds);
            idleRounds(5);
        }

        ASSERT_TRUE(isClosed) << "the editor did not call the host";
        EXPECT_NE(mapStateAfterClose, IsViewable) << "the closed editor was still on the screen after effEditClose";
        unsigned int numChildren = 0;
        ASSERT_TRUE(countChildWindows(window.getWindow(), numChildren));
        EXPECT_EQ(numChildren, 0u) << "the closed editor's window was still there after the idle call";

        subject.setHostCallObserver(nullptr);
        ERect* rect = nullptr;
        subject.dispatch(effEditGetRect, 0, 0, &rect);
        EXPECT_EQ(subject.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(window.getWindow())), 1);
        for (int i = 0; i < 3; ++i)
            window.idle();
        EXPECT_NE(window.findEditorWindow(), 0u) << "the editor did not open again";
        keepGLDriversLoaded();
        window.close();
        subject.unload();
    }
}
