#include "framework/gui/VST2Editor.h"

#include "FakeWindowPeer.h"
#include "framework/gui/Holder.h"
#include "framework/plugin/AudioPlugin.h"
#include "framework/plugin/VST2EditorFactory.h"
#include "framework/plugin/vst2/AudioEffectX.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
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
void* const hostView = reinterpret_cast<void*>(static_cast<uintptr_t>(0x2a00001));

/** An editor of a chosen size that records the keys it is given and counts its lives. */
class ProbeEditor final : public AudioPluginEditor
{
public:
    ProbeEditor(AudioPlugin* plugin, Size<int32_t> size, int& liveCount) : AudioPluginEditor(plugin), live(liveCount)
    {
        ++live;
        setSize(size);
    }
    ~ProbeEditor() override { --live; }

    bool focusedKeyDown(const KeyPress& key) override
    {
        keys.push_back("down " + std::to_string(key.keyCode));
        return true;
    }
    bool focusedKeyUp(const KeyPress& key) override
    {
        keys.push_back("up " + std::to_string(key.keyCode));
        return true;
    }
    void update(Component*, int32_t) override { ++numUpdates; }

    std::vector<std::string> keys;
    int numUpdates = 0;

private:
    int& live;
};

class ProbePlugin final : public AudioPlugin
{
public:
    bool saveState(Stream&) override { return true; }
    bool loadState(Stream&) override { return true; }
    bool hasEditor() override { return true; }
    void setParameter(int, double) override {}
    bool noSoundInStop() override { return false; }
    void process(const TransportInfo&, int) noexcept override {}

    AudioPluginEditor* createEditor() override
    {
        if (!givesEditor)
            return nullptr;
        lastEditor = new ProbeEditor(this, editorSize, liveEditors);
        if (whileMakingEditor)
            whileMakingEditor();
        return lastEditor;
    }
    void editorOpened(AudioPluginEditor* editor) override { opened.push_back(editor); }
    Size<int32_t> getEditorOpeningSize() override { return openingSize; }

    bool givesEditor = true;
    std::function<void()> whileMakingEditor;
    Size<int32_t> editorSize { 900, 500 };
    /** What the plug-in says of its next editor's size before making it; empty: it cannot tell. */
    Size<int32_t> openingSize {};
    int liveEditors = 0;
    ProbeEditor* lastEditor = nullptr;
    std::vector<AudioPluginEditor*> opened;
};

/** The bounds each window was made with, by the fake peers made through makeRecordedPeer. */
std::vector<Rectangle<int>> peerCreationBounds;

std::unique_ptr<WindowPeer> makeRecordedPeer(Window& window, const WindowPeer::Options& options)
{
    peerCreationBounds.push_back(options.bounds);
    return makeFakePeer(window, options);
}

struct HostCall
{
    int32_t opcode;
    int32_t index;
    intptr_t value;
};

std::vector<HostCall> hostCalls;
intptr_t sizeWindowAnswer = 1;
std::function<void()> whileResizing;

intptr_t recordingHost(AEffect*, int32_t opcode, int32_t index, intptr_t value, void*, float)
{
    hostCalls.push_back({ opcode, index, value });
    if (opcode == audioMasterVersion)
        return 2400;
    if (opcode == audioMasterSizeWindow && whileResizing)
        whileResizing();
    return opcode == audioMasterSizeWindow ? sizeWindowAnswer : 0;
}

class ProbeEffect final : public AudioEffectX
{
public:
    ProbeEffect() : AudioEffectX(&recordingHost, 1, 2) {}
    void processReplacing(float**, float**, int32_t) override {}
};

/** The binding's listener face: the gestures it hears. */
class GestureLog final : public AudioPluginEditor::Listener, public VST2EditorHost
{
public:
    void parameterChangeStarted(AudioPluginEditor&, int32_t index) override { editorParameterChangeStarted(index); }
    void parameterChanged(AudioPluginEditor&, int32_t index, double value) override
    {
        editorParameterChanged(index, value);
    }
    void parameterChangeEnded(AudioPluginEditor&, int32_t index) override { editorParameterChangeEnded(index); }

    void editorParameterChangeStarted(int index) override
    {
        steps.push_back("begin " + std::to_string(index));
        if (onBegin)
            onBegin();
    }
    void editorParameterChanged(int index, double value) override
    {
        steps.push_back("value " + std::to_string(index) + " " + std::to_string(value));
        if (onValue)
            onValue();
    }
    void editorParameterChangeEnded(int index) override { steps.push_back("end " + std::to_string(index)); }

    std::vector<std::string> steps;
    std::function<void()> onBegin;
    std::function<void()> onValue;
};

/** A VST2Editor in storage of its own that deleting it leaves filled with a pattern, kept for
    the test to read: what writes into the freed editor shows, in every build. One at a time. */
class WatchedEditor final : public VST2Editor
{
public:
    using VST2Editor::VST2Editor;

    static void* operator new(std::size_t size);
    static void operator delete(void* address, std::size_t size) noexcept
    {
        std::memset(address, freedPattern, size);
        freedSize = size;
    }

    /** True once a WatchedEditor was deleted and nothing has written into its storage since. */
    static bool isFreedStorageUntouched();

private:
    static constexpr unsigned char freedPattern = 0xA5;
    static inline std::size_t freedSize = 0;
};

alignas(std::max_align_t) unsigned char watchedEditorStorage[4096];
static_assert(sizeof(WatchedEditor) <= sizeof(watchedEditorStorage));

void* WatchedEditor::operator new(std::size_t)
{
    freedSize = 0;
    return watchedEditorStorage;
}

bool WatchedEditor::isFreedStorageUntouched()
{
    return freedSize > 0
        && std::all_of(watchedEditorStorage, watchedEditorStorage + freedSize,
                       [](unsigned char byte) { return byte == freedPattern; });
}

class VST2EditorTest : public FakeWindowTest
{
protected:
    void SetUp() override
    {
        FakeWindowTest::SetUp();
        hostCalls.clear();
        sizeWindowAnswer = 1;
        whileResizing = nullptr;
    }

    void TearDown() override
    {
        editor.reset();
        EXPECT_EQ(plugin.liveEditors, 0);
        EXPECT_TRUE(Window::getAllWindows().empty());
        FakeWindowTest::TearDown();
    }

    /** A watched editor is a WatchedEditor. */
    std::unique_ptr<VST2Editor> makeEditor(uint32_t descriptionFlags = 0, bool watched = false)
    {
        plugin.getDescription().flags = descriptionFlags;
        plugin.getDescription().windowStyle = 0x108;
        if (watched)
            return std::unique_ptr<VST2Editor>(new WatchedEditor(&gestures, &plugin, &effect));
        return std::make_unique<VST2Editor>(&gestures, &plugin, &effect);
    }

    ERect rectOf(VST2Editor& e)
    {
        ERect* rect = nullptr;
        EXPECT_TRUE(e.getRect(&rect));
        return rect != nullptr ? *rect : ERect { -1, -1, -1, -1 };
    }

    std::vector<HostCall> sizeRequests() const
    {
        std::vector<HostCall> found;
        for (const HostCall& call : hostCalls)
            if (call.opcode == audioMasterSizeWindow)
                found.push_back(call);
        return found;
    }

    ProbePlugin plugin;
    ProbeEffect effect;
    GestureLog gestures;
    std::unique_ptr<VST2Editor> editor;
};
} // namespace

TEST_F(VST2EditorTest, OpensTheEditorInAChildOfTheHostsWindowAndClosesIt)
{
    editor = makeEditor();
    EXPECT_FALSE(editor->isOpen());
    EXPECT_EQ(editor->getEffect(), &effect);

    ASSERT_TRUE(editor->open(hostView));
    EXPECT_TRUE(editor->isOpen());
    Holder* holder = editor->getHolder();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->getPeerKind(), 2); // a child of the host's view
    EXPECT_EQ(holder->getStyle(), 0x1108u);
    EXPECT_EQ(holder->getContent(), plugin.lastEditor);
    EXPECT_EQ(holder->getContentComponent(), plugin.lastEditor);
    const Rectangle<int> frame = holder->getPeerFrame();
    EXPECT_EQ(frame.x, 0);
    EXPECT_EQ(frame.y, 0);
    EXPECT_EQ(frame.width, 900);
    EXPECT_EQ(frame.height, 500);
    ASSERT_EQ(plugin.opened.size(), 1u);
    EXPECT_EQ(plugin.opened[0], plugin.lastEditor);

    // The user's gestures reach the binding's listener, in order.
    plugin.lastEditor->beginParameterChange(3);
    plugin.lastEditor->notifyParameterChanged(3, 0.5);
    plugin.lastEditor->endParameterChange(3);
    EXPECT_EQ(gestures.steps, (std::vector<std::string> { "begin 3", "value 3 0.500000", "end 3" }));

    editor->close();
    EXPECT_FALSE(editor->isOpen());
    EXPECT_EQ(editor->getHolder(), nullptr);
    EXPECT_EQ(plugin.liveEditors, 0);
    EXPECT_TRUE(Window::getAllWindows().empty());
    editor->close(); // closing a closed editor does nothing
}

// However long making the editor takes, its first frame (the update pass that may prepare its
// pictures, and the painting) comes with the host's next idle call, not inside effEditOpen.
TEST_F(VST2EditorTest, TheFirstFrameComesWithTheNextIdleCallNotInsideOpen)
{
    editor = makeEditor();
    plugin.whileMakingEditor = [this] { nowMs += 3 * VSyncTimer::intervalMs; };
    ASSERT_TRUE(editor->open(hostView));
    ASSERT_NE(plugin.lastEditor, nullptr);
    EXPECT_EQ(plugin.lastEditor->numUpdates, 0);
    nowMs += VSyncTimer::intervalMs;
    editor->idle();
    EXPECT_EQ(plugin.lastEditor->numUpdates, 1);
    editor->close();
}

TEST_F(VST2EditorTest, RectangleFollowsTheEditorWithinSixteenBits)
{
    struct Case
    {
        const char* what;
        Size<int32_t> editorSize;
        int16_t right;
        int16_t bottom;
    };
    const Case cases[] = {
        { "half size", { 900, 500 }, 900, 500 },
        { "largest the rectangle holds", { 32767, 32767 }, 32767, 32767 },
        { "wider than 16 bits", { 40000, 500 }, 32767, 500 },
        { "taller than 16 bits", { 900, 70000 }, 900, 32767 },
        { "a negative size", { -5, 20 }, 0, 20 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        editor = makeEditor();
        const ERect before = rectOf(*editor);
        EXPECT_EQ(before.top, 0);
        EXPECT_EQ(before.left, 0);
        EXPECT_EQ(before.right, 1000);
        EXPECT_EQ(before.bottom, 1000);

        plugin.editorSize = c.editorSize;
        ASSERT_TRUE(editor->open(hostView));
        const ERect opened = rectOf(*editor);
        EXPECT_EQ(opened.top, 0);
        EXPECT_EQ(opened.left, 0);
        EXPECT_EQ(opened.right, c.right);
        EXPECT_EQ(opened.bottom, c.bottom);
        // The window the host makes room for has the size the host reads.
        EXPECT_EQ(editor->getHolder()->getPeerFrame().width, c.right);
        EXPECT_EQ(editor->getHolder()->getPeerFrame().height, c.bottom);
        editor->close();
        EXPECT_EQ(rectOf(*editor).right, c.right); // kept after close
        editor.reset();
    }
}

TEST_F(VST2EditorTest, TheWindowIsMadeAtTheEditorsSizeAndTheRectangleBeforeOpeningTellsItWhenThePluginCan)
{
    struct Case
    {
        const char* what;
        Size<int32_t> openingSize; // what the plug-in says before making its editor
        Size<int32_t> editorSize; // what the editor it makes turns out to be
        int16_t rightBefore;
        int16_t bottomBefore;
    };
    const Case cases[] = {
        { "the plug-in knows its editor's size", { 900, 500 }, { 900, 500 }, 900, 500 },
        { "the plug-in cannot tell", {}, { 900, 500 }, 1000, 1000 },
        { "the plug-in tells more than the rectangle holds", { 40000, 500 }, { 40000, 500 }, 32767, 500 },
    };
    WindowPeer::setFactory(&makeRecordedPeer);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        peerCreationBounds.clear();
        editor = makeEditor();
        plugin.openingSize = c.openingSize;
        plugin.editorSize = c.editorSize;
        const ERect before = rectOf(*editor);
        EXPECT_EQ(before.right, c.rightBefore);
        EXPECT_EQ(before.bottom, c.bottomBefore);
        EXPECT_TRUE(peerCreationBounds.empty()) << "asking the size made a window";

        ASSERT_TRUE(editor->open(hostView));
        const ERect opened = rectOf(*editor);
        // The window is made at the editor's own size, whether or not the plug-in could
        // tell it before; when it could, that is the size the host made room for.
        ASSERT_EQ(peerCreationBounds.size(), 1u);
        EXPECT_EQ(peerCreationBounds[0].width, opened.right);
        EXPECT_EQ(peerCreationBounds[0].height, opened.bottom);
        EXPECT_EQ(opened.right, std::min<int32_t>(c.editorSize.width, 32767));
        EXPECT_EQ(opened.bottom, std::min<int32_t>(c.editorSize.height, 32767));
        EXPECT_EQ(editor->getHolder()->getPeerFrame().width, opened.right);
        EXPECT_EQ(editor->getHolder()->getPeerFrame().height, opened.bottom);
        if (c.openingSize.width > 0)
        {
            EXPECT_EQ(opened.right, before.right);
            EXPECT_EQ(opened.bottom, before.bottom);
        }

        // Closed again, the rectangle tells the size the next opening will have.
        editor->close();
        plugin.openingSize = c.openingSize.width > 0 ? Size<int32_t> { 1200, 667 } : Size<int32_t> {};
        const ERect closed = rectOf(*editor);
        EXPECT_EQ(closed.right, c.openingSize.width > 0 ? 1200 : opened.right);
        EXPECT_EQ(closed.bottom, c.openingSize.width > 0 ? 667 : opened.bottom);
        editor.reset();
    }
}

TEST_F(VST2EditorTest, SecondOpenClosesTheFirstEditor)
{
    editor = makeEditor();
    ASSERT_TRUE(editor->open(hostView));
    Holder* firstHolder = editor->getHolder();
    bool firstWindowDeleted = false;
    firstHolder->setDeletionFlag(&firstWindowDeleted);

    void* const otherHostView = reinterpret_cast<void*>(static_cast<uintptr_t>(0x2a00002));
    ASSERT_TRUE(editor->open(otherHostView));
    EXPECT_TRUE(firstWindowDeleted);
    EXPECT_EQ(plugin.liveEditors, 1);
    EXPECT_EQ(plugin.getNumOpenEditors(), 1);
    EXPECT_EQ(Window::getAllWindows().size(), 1u);

    // Only the new editor's gestures arrive, once each.
    plugin.lastEditor->beginParameterChange(1);
    EXPECT_EQ(gestures.steps, (std::vector<std::string> { "begin 1" }));
    frame();
    frame();
}

TEST_F(VST2EditorTest, OpenFailsClosedWithoutEditorWindowOrHostView)
{
    struct Case
    {
        const char* what;
        bool givesEditor;
        WindowPeer::Factory peers;
        void* parent;
    };
    const Case cases[] = {
        { "the plug-in gives no editor", false, &makeFakePeer, hostView },
        { "no window can be made (no X server)", true, &makeNoPeer, hostView },
        { "no host window", true, &makeFakePeer, nullptr },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        editor = makeEditor();
        plugin.givesEditor = c.givesEditor;
        WindowPeer::setFactory(c.peers);
        EXPECT_FALSE(editor->open(c.parent));
        EXPECT_FALSE(editor->isOpen());
        EXPECT_EQ(editor->getHolder(), nullptr);
        EXPECT_EQ(plugin.liveEditors, 0);
        EXPECT_TRUE(Window::getAllWindows().empty());
        EXPECT_TRUE(plugin.opened.empty());
        editor->idle();
        editor->close();
        // A failed open leaves a closed editor that opens once a window can be made.
        WindowPeer::setFactory(&makeFakePeer);
        plugin.givesEditor = true;
        EXPECT_TRUE(editor->open(hostView));
        editor.reset();
        plugin.opened.clear();
    }
}

TEST_F(VST2EditorTest, SizeWishGoesToTheHostAndResizesTheWindow)
{
    editor = makeEditor();
    ASSERT_TRUE(editor->open(hostView));
    Holder* holder = editor->getHolder();

    // The size the window has already asks nothing.
    plugin.lastEditor->notifySizeChanged({ 900, 500 }, true);
    EXPECT_TRUE(sizeRequests().empty());

    plugin.lastEditor->notifySizeChanged({ 1200, 667 }, true);
    const std::vector<HostCall> requests = sizeRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].index, 1200);
    EXPECT_EQ(requests[0].value, 667);
    EXPECT_EQ(holder->getPeerFrame().width, 1200);
    EXPECT_EQ(holder->getPeerFrame().height, 667);
    // The container, and with it the editor, follows the window.
    EXPECT_EQ(plugin.lastEditor->getWidth(), 1200);
    const ERect rect = rectOf(*editor);
    EXPECT_EQ(rect.right, 1200);
    EXPECT_EQ(rect.bottom, 667);

    // A size beyond the host's rectangle is asked for, and taken, within it.
    plugin.lastEditor->notifySizeChanged({ 50000, 667 }, true);
    ASSERT_EQ(sizeRequests().size(), 2u);
    EXPECT_EQ(sizeRequests()[1].index, 32767);
    EXPECT_EQ(holder->getPeerFrame().width, 32767);
    EXPECT_EQ(rectOf(*editor).right, 32767);
}

TEST_F(VST2EditorTest, HostMayCloseOrReopenTheEditorWhileTheEditorCallsIt)
{
    struct Case
    {
        const char* what;
        bool reopens;
        bool duringResize; // else during an automated value
    };
    const Case cases[] = {
        { "closes while resizing", false, true },
        { "closes and opens again while resizing", true, true },
        { "closes on an automated value", false, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        editor = makeEditor();
        ASSERT_TRUE(editor->open(hostView));
        auto hostReaction = [&] {
            if (c.reopens)
                EXPECT_TRUE(editor->open(hostView));
            else
                editor->close();
        };
        if (c.duringResize)
        {
            whileResizing = hostReaction;
            plugin.lastEditor->notifySizeChanged({ 1200, 667 }, true);
        }
        else
        {
            gestures.onValue = hostReaction;
            plugin.lastEditor->beginParameterChange(2);
            plugin.lastEditor->notifyParameterChanged(2, 0.5);
            plugin.lastEditor->endParameterChange(2);
        }
        whileResizing = nullptr;
        gestures.onValue = nullptr;
        EXPECT_EQ(editor->isOpen(), c.reopens);
        // The closed window and its component go with the next idle call.
        frame();
        editor->idle();
        EXPECT_EQ(plugin.liveEditors, c.reopens ? 1 : 0);
        EXPECT_EQ(Window::getAllWindows().size(), c.reopens ? 1u : 0u);
        editor.reset();
    }
}

// A host that closes the editor inside the editor's own call to it and idles it no more: the
// window is hidden before the close returns, and goes with the rest of the editor once the
// code under way has returned, when a pump of the main loop ran it (an event, a timer or a
// posted job); otherwise, and when the pump that returns first runs inside the editor's call
// (the host idles another editor there and closes this one from it), with the next idle call.
// The host opens the editor again and closes it the same way once more: it goes as the first
// did. An editor deleted before the pump returns leaves nothing for it to do (nothing is
// written into the freed editor).
TEST_F(VST2EditorTest, AnEditorClosedInsideItsCallToTheHostIsHiddenAtOnceAndGoesAsThePumpReturns)
{
    enum class Delivery
    {
        direct, // the editor's call is made outside any pump
        byAPump, // a pump runs the editor's call
        byAPumpInsideTheCall, // the host closes the editor from a pump it runs inside the call
        byAPumpThenDeleted, // a pump runs the editor's call, then deletes the editor
    };
    struct Case
    {
        const char* what;
        bool duringResize; // else during an automated value
        Delivery delivery;
        bool watched; // the editor is a WatchedEditor
    };
    const Case cases[] = {
        { "closes while resizing, called directly", true, Delivery::direct, false },
        { "closes on an automated value, called directly", false, Delivery::direct, false },
        { "closes while resizing, run by a pump", true, Delivery::byAPump, false },
        { "closes on an automated value, run by a pump", false, Delivery::byAPump, false },
        { "closes from a pump the host runs while resizing", true, Delivery::byAPumpInsideTheCall, false },
        { "closes on an automated value run by a pump, deleted in it", false, Delivery::byAPumpThenDeleted, false },
        { "closes on an automated value run by a pump, deleted in it, watched", false, Delivery::byAPumpThenDeleted,
          true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        editor = makeEditor(0, c.watched);
        for (int round = 1; round <= 2 && editor != nullptr; ++round)
        {
            SCOPED_TRACE(round == 1 ? "the first close" : "the second close, after opening again");
            ASSERT_TRUE(editor->open(hostView));
            bool hiddenAtClose = false;
            bool thereAfterTheInnerPump = false;
            auto closeEditor = [&] {
                editor->close();
                const std::vector<Window*> windows = Window::getAllWindows();
                hiddenAtClose = windows.size() == 1 && !static_cast<FakePeer*>(windows[0]->getPeer())->visible;
            };
            std::function<void()> hostReaction = closeEditor;
            if (c.delivery == Delivery::byAPumpInsideTheCall)
            {
                hostReaction = [&] {
                    loop.post(closeEditor);
                    loop.pump();
                    thereAfterTheInnerPump = Window::getAllWindows().size() == 1;
                };
            }
            ProbeEditor* const component = plugin.lastEditor;
            auto editorCalls = [&] {
                if (c.duringResize)
                {
                    whileResizing = hostReaction;
                    component->notifySizeChanged({ 1200, 667 }, true);
                }
                else
                {
                    gestures.onValue = hostReaction;
                    component->beginParameterChange(2);
                    component->notifyParameterChanged(2, 0.5);
                    component->endParameterChange(2);
                }
                whileResizing = nullptr;
                gestures.onValue = nullptr;
            };
            const bool byAPump = c.delivery == Delivery::byAPump || c.delivery == Delivery::byAPumpThenDeleted;
            if (byAPump)
            {
                loop.post(editorCalls);
                if (c.delivery == Delivery::byAPumpThenDeleted)
                    loop.post([&] { editor.reset(); });
                loop.pump();
            }
            else
            {
                editorCalls();
            }

            EXPECT_TRUE(hiddenAtClose) << "the closed editor's window was still shown";
            if (c.delivery == Delivery::byAPumpInsideTheCall)
            {
                EXPECT_TRUE(thereAfterTheInnerPump) << "the window went while the editor's call was under way";
            }
            if (c.watched)
            {
                EXPECT_TRUE(WatchedEditor::isFreedStorageUntouched()) << "the pump's end wrote into the freed editor";
            }
            EXPECT_EQ(plugin.liveEditors, byAPump ? 0 : 1);
            EXPECT_EQ(Window::getAllWindows().size(), byAPump ? 0u : 1u);
            if (editor != nullptr)
                editor->idle();
            EXPECT_EQ(plugin.liveEditors, 0);
            EXPECT_TRUE(Window::getAllWindows().empty());
        }
        editor.reset();
    }
}

TEST_F(VST2EditorTest, ClosingInTheMiddleOfAGestureEndsItOnce)
{
    struct Case
    {
        const char* what;
        std::function<void()> closeEditor;
    };
    const Case cases[] = {
        { "effEditClose", [&] { editor->close(); } },
        { "effClose with the editor open", [&] { editor.reset(); } },
        { "a second effEditOpen", [&] { EXPECT_TRUE(editor->open(hostView)); } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        editor = makeEditor();
        ASSERT_TRUE(editor->open(hostView));
        gestures.steps.clear();
        // A finished gesture, then a knob held down with two gestures under way.
        plugin.lastEditor->beginParameterChange(1);
        plugin.lastEditor->endParameterChange(1);
        plugin.lastEditor->beginParameterChange(3);
        plugin.lastEditor->notifyParameterChanged(3, 0.25);
        plugin.lastEditor->beginParameterChange(5);
        plugin.lastEditor->notifyParameterChanged(5, 0.5);
        c.closeEditor();
        EXPECT_EQ(gestures.steps, (std::vector<std::string> { "begin 1", "end 1", "begin 3", "value 3 0.250000",
                                                              "begin 5", "value 5 0.500000", "end 3", "end 5" }));
        // Closing again, or the next editor's close, ends nothing more.
        gestures.steps.clear();
        editor.reset();
        EXPECT_TRUE(gestures.steps.empty());
    }
}

TEST_F(VST2EditorTest, HostClosingInsideAGestureCallGetsTheEndOnce)
{
    struct Case
    {
        const char* what;
        bool duringBegin; // else during the value
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        { "closes on the begin", true, { "begin 2", "end 2" } },
        { "closes on the value", false, { "begin 2", "value 2 0.500000", "end 2" } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        editor = makeEditor();
        ASSERT_TRUE(editor->open(hostView));
        gestures.steps.clear();
        ProbeEditor* component = plugin.lastEditor;
        (c.duringBegin ? gestures.onBegin : gestures.onValue) = [&] { editor->close(); };
        component->beginParameterChange(2);
        if (!c.duringBegin)
            component->notifyParameterChanged(2, 0.5);
        gestures.onBegin = nullptr;
        gestures.onValue = nullptr;
        // The component finishes the gesture after the host closed: nothing more reaches it.
        component->endParameterChange(2);
        EXPECT_EQ(gestures.steps, c.steps);
        frame();
        editor->idle();
        editor.reset();
    }
}

TEST_F(VST2EditorTest, KeysBecomeFrameworkKeyCodesWhenThePluginWantsThem)
{
    struct Key
    {
        int32_t character;
        unsigned char virt;
        bool down;
    };
    struct Case
    {
        const char* what;
        std::vector<Key> keys;
        std::vector<bool> answers;
        std::vector<std::string> delivered;
        std::vector<int64_t> held;
    };
    const Case cases[] = {
        { "letters and digits as themselves", { { 'q', 0, true }, { '7', 0, true }, { 'q', 0, false } },
          { true, true, true }, { "down 113", "down 55", "up 113" }, { '7' } },
        { "the host's minus character, with any virtual key", { { 189, VKEY_LEFT, true } }, { true }, { "down 45" }, { '-' } },
        { "a virtual key wins over the character", { { 'x', VKEY_RETURN, true }, { 0, VKEY_BACK, true } },
          { true, true }, { "down 13", "down 268435456" }, { 13, 0x10000000 } },
        { "other characters are not handled", { { '!', 0, true }, { 'A', 0, true } }, { false, false }, {}, {} },
        { "shift makes capitals", { { 0, VKEY_SHIFT, true }, { 'a', 0, true } }, { true, true },
          { "down 268435463", "down 65" }, { 0x10000007, 'A' } },
        { "a letter held before shift stays held",
          { { 'a', 0, true }, { 0, VKEY_SHIFT, true }, { 'a', 0, false } }, { true, true, true },
          { "down 97", "down 268435463", "up 65" }, { 'a', 0x10000007 } },
        { "a repeated key is held once", { { 'k', 0, true }, { 'k', 0, true } }, { true, true },
          { "down 107", "down 107" }, { 'k' } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        editor = makeEditor(PluginDescription::bindingFlag);
        EXPECT_TRUE(editor->wantsKeyEvents());
        ASSERT_TRUE(editor->open(hostView));
        std::vector<bool> answers;
        for (const Key& k : c.keys)
        {
            VstKeyCode key { k.character, k.virt, 0 };
            answers.push_back(k.down ? editor->onKeyDown(key) : editor->onKeyUp(key));
        }
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(plugin.lastEditor->keys, c.delivered);
        const std::vector<int64_t> held(editor->getHeldKeys().begin(), editor->getHeldKeys().end());
        EXPECT_EQ(held, c.held);
        editor.reset();
    }
}

TEST_F(VST2EditorTest, KeysStayWithTheHostUnlessWanted)
{
    // Without the description's key flag (as for the chorus), nothing is handled.
    editor = makeEditor(0);
    EXPECT_FALSE(editor->wantsKeyEvents());
    ASSERT_TRUE(editor->open(hostView));
    VstKeyCode key { 'a', 0, 0 };
    EXPECT_FALSE(editor->onKeyDown(key));
    EXPECT_FALSE(editor->onKeyUp(key));
    EXPECT_TRUE(plugin.lastEditor->keys.empty());
    EXPECT_TRUE(editor->getHeldKeys().isEmpty());

    // Wanted but closed: nothing to deliver to; the modifier state is kept for the next open.
    editor = makeEditor(PluginDescription::bindingFlag);
    VstKeyCode shift { 0, VKEY_SHIFT, 0 };
    EXPECT_FALSE(editor->onKeyDown(shift));
    ASSERT_TRUE(editor->open(hostView));
    EXPECT_TRUE(editor->onKeyDown(key));
    EXPECT_EQ(plugin.lastEditor->keys, (std::vector<std::string> { "down 65" }));
}

TEST_F(VST2EditorTest, FactoryEditorForwardsGesturesToTheEffectsHost)
{
    GestureLog effectSide;
    plugin.getDescription().windowStyle = 0x108;
    std::unique_ptr<AEffEditor> made = createVST2Editor(effectSide, plugin, effect);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getEffect(), &effect);
    ASSERT_TRUE(made->open(hostView));
    plugin.lastEditor->beginParameterChange(4);
    plugin.lastEditor->notifyParameterChanged(4, 0.25);
    plugin.lastEditor->endParameterChange(4);
    EXPECT_EQ(effectSide.steps, (std::vector<std::string> { "begin 4", "value 4 0.250000", "end 4" }));
    made.reset(); // deleting an open editor closes it
    EXPECT_EQ(plugin.liveEditors, 0);
}
} // namespace d1framework

namespace d1framework
{
// A window runs on the thread that opened it: a host that idles the editor only from another
// thread sees nothing new in it, and the log says why, once.
TEST_F(VST2EditorTest, IdledFromAThreadOtherThanTheOpeningOneItSaysSoOnceInTheLog)
{
    editor = makeEditor();
    ASSERT_TRUE(editor->open(hostView));
    auto countReports = [](const std::string& logged) {
        size_t count = 0;
        for (size_t at = logged.find("opened it"); at != std::string::npos; at = logged.find("opened it", at + 1))
            ++count;
        return count;
    };

    ::testing::internal::CaptureStderr();
    editor->idle();
    EXPECT_EQ(countReports(::testing::internal::GetCapturedStderr()), 0u) << "idled on the opening thread";

    ::testing::internal::CaptureStderr();
    std::thread other([this] {
        for (int i = 0; i < 3; ++i)
            editor->idle();
    });
    other.join();
    editor->idle();
    std::thread another([this] { editor->idle(); });
    another.join();
    EXPECT_EQ(countReports(::testing::internal::GetCapturedStderr()), 1u);
    editor->close();
}
} // namespace d1framework
