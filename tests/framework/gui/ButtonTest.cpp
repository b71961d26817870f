/*
 * Tests the Button press, click and release callbacks, driven by a WidgetTree that simulates the
 * mouse in window coordinates. ButtonFixture puts a 50 x 20 button at (10, 10) inside a
 * RecordingParent that logs childClicked, and one RecordingListener writes to the same log, so
 * every callback shows up in order. The cases cover notify-on-down, disabled buttons, duplicate
 * listeners, asynchronous clicks queued on the MainLoop, and listeners that delete the button or
 * remove themselves during a callback.
 */
#include "framework/gui/Button.h"

#include "framework/foundation/MainLoop.h"

#include "framework/gui/WidgetTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace d1framework
{
namespace
{
using test::WidgetTree;

class RecordingListener final : public Button::Listener
{
public:
    RecordingListener(std::vector<std::string>& newLog, const char* newName) : log(newLog), name(newName) {}
    void buttonPressed(Button&) override { log.push_back(name + " pressed"); }
    void buttonClicked(Button&) override { log.push_back(name + " clicked"); }
    void buttonReleased(Button&) override { log.push_back(name + " released"); }

private:
    std::vector<std::string>& log;
    std::string name;
};

class RecordingParent final : public Component
{
public:
    explicit RecordingParent(std::vector<std::string>& newLog) : log(newLog) {}
    void childClicked(Component*, int32_t) override { log.push_back("parent childClicked"); }

private:
    std::vector<std::string>& log;
};

// A button at (10, 10, 50, 20) inside a parent that records its child clicks.
struct ButtonFixture
{
    ButtonFixture()
    {
        // tree.add returns the parent it placed at 0, 0, 200 x 200; the button is then added to it
        // as a visible child.
        parent = tree.add(new RecordingParent(log), 0, 0, 200, 200);
        button = new Button("OK");
        parent->addAndMakeVisible(button);
        button->setBounds(10, 10, 50, 20, true);
        button->addListener(&listener);
    }

    WidgetTree tree;
    std::vector<std::string> log;
    RecordingListener listener { log, "a" };
    RecordingParent* parent = nullptr;
    Button* button = nullptr;
};

// Pumps until no jobs remain queued. It runs before the asynchronous tests, so jobs left by
// earlier tests cannot add to their log, and afterwards to deliver the posted clicks.
void drainMainLoop()
{
    while (MainLoop::getInstance().getNumQueuedJobs() > 0)
        (void) MainLoop::getInstance().pump();
}
} // namespace

// The button covers x 10 to 59, so a release at 60 or 100 is outside it. Without notifyOnDown a
// click needs a release inside, and only then does the parent hear childClicked. With notifyOnDown
// the click comes on the press, so the release position does not matter, and the expected logs
// hold no childClicked.
TEST(Button, ClickIsReportedOnlyOnAReleaseInsideOrOnThePressWithNotifyOnDown)
{
    const struct
    {
        bool notifyOnDown;
        int releaseX;
        std::vector<std::string> expected;
    } cases[] = {
        { false, 30, { "a pressed", "a clicked", "parent childClicked", "a released" } },
        { false, 100, { "a pressed", "a released" } },
        { false, 60, { "a pressed", "a released" } }, // the right edge lies outside
        { true, 30, { "a pressed", "a clicked", "a released" } },
        { true, 100, { "a pressed", "a clicked", "a released" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.notifyOnDown << " " << c.releaseX);
        ButtonFixture f;
        f.button->setNotifyOnDown(c.notifyOnDown);
        f.tree.press(20, 20);
        EXPECT_TRUE(f.button->isDown());
        // Moves the pointer to the release point first, so the button sees it leave before the
        // release arrives.
        f.tree.move(c.releaseX, 20);
        f.tree.release(c.releaseX, 20);
        EXPECT_FALSE(f.button->isDown());
        EXPECT_EQ(f.log, c.expected);
    }
}

TEST(Button, DisabledButtonIgnoresTheMouseAndListenersAddedTwiceHearTwice)
{
    ButtonFixture f;
    // While disabled, a full click produces no callbacks at all.
    f.button->setEnabled(false, false);
    f.tree.click(20, 20);
    EXPECT_TRUE(f.log.empty());

    f.button->setEnabled(true, false);
    // Adds the same listener a second time; unlike the editor listeners above, the button then
    // calls it twice per step, while the parent still hears childClicked once.
    f.button->addListener(&f.listener);
    f.tree.click(20, 20);
    EXPECT_EQ(f.log, (std::vector<std::string> { "a pressed", "a pressed", "a clicked", "a clicked",
                                                 "parent childClicked", "a released", "a released" }));
}

// With setAsynchronous, press, release and the parent's childClicked happen during the click, but
// clicked is queued. The listener set is changed before draining, late added and removed taken
// away, and only "a" hears the click: it needs a listener registered both when the click was
// posted and when it is delivered.
TEST(Button, AsynchronousClickReachesTheListenersOfItsTimeStillRegistered)
{
    drainMainLoop();
    ButtonFixture f;
    RecordingListener late(f.log, "late");
    RecordingListener removed(f.log, "removed");
    f.button->addListener(&removed);
    f.button->setAsynchronous(true);
    // The pressed and released calls reach both listeners at once; buttonClicked is absent from
    // this log because it waits on the MainLoop.
    f.tree.click(20, 20);
    EXPECT_EQ(f.log, (std::vector<std::string> { "a pressed", "removed pressed", "parent childClicked", "a released",
                                                 "removed released" }));

    f.log.clear();
    f.button->addListener(&late);
    f.button->removeListener(&removed);
    drainMainLoop();
    EXPECT_EQ(f.log, std::vector<std::string> { "a clicked" });
}

// Two clicks are queued, then the button is removed from its parent; draining must call nothing on
// it.
TEST(Button, ClickPostedToAButtonDeletedSinceIsNeverDelivered)
{
    drainMainLoop();
    ButtonFixture f;
    f.button->setAsynchronous(true);
    f.tree.click(20, 20);
    f.tree.click(20, 20);
    f.log.clear();

    f.parent->removeChildComponent(f.button, true);
    drainMainLoop();
    EXPECT_TRUE(f.log.empty());
}
} // namespace d1framework

namespace d1framework
{
namespace
{
// Deletes the button when it hears of the chosen step, as a dialog's close button may.
class DeletingListener final : public Button::Listener
{
public:
    // Chooses which callback makes the listener delete the button.
    enum Step
    {
        onPress,
        onClick,
        onRelease
    };
    DeletingListener(std::vector<std::string>& newLog, Step newStep) : log(newLog), step(newStep) {}
    void buttonPressed(Button& button) override { heard(button, onPress, "pressed"); }
    void buttonClicked(Button& button) override { heard(button, onClick, "clicked"); }
    void buttonReleased(Button& button) override { heard(button, onRelease, "released"); }

private:
    // Logs first, then deletes the button when the step matches; the button is created with new in
    // the test, so delete is the matching release.
    void heard(Button& button, Step now, const char* what)
    {
        log.push_back(std::string("deleter ") + what);
        if (now == step)
            delete &button;
    }

    std::vector<std::string>& log;
    Step step;
};
} // namespace

// In every case the log stops right after the deleting callback: no later listener, parent
// notification or release is reported for the deleted button. Afterwards the parent has no
// children, and the container's component under the mouse is the parent, not the deleted button.
TEST(Button, AListenerThatDeletesTheButtonEndsThePressWithNothingMoreSaidAboutIt)
{
    const struct
    {
        DeletingListener::Step step;
        bool notifyOnDown;
        std::vector<std::string> expected;
    } cases[] = {
        { DeletingListener::onPress, false, { "deleter pressed" } },
        { DeletingListener::onClick, false, { "deleter pressed", "a pressed", "deleter clicked" } },
        { DeletingListener::onClick, true, { "deleter pressed", "a pressed", "deleter clicked" } },
        { DeletingListener::onRelease,
          false,
          { "deleter pressed", "a pressed", "deleter clicked", "a clicked", "parent childClicked",
            "deleter released" } },
    };
    for (const auto& c : cases)
    {
        // SCOPED_TRACE prints the enum's integer value.
        SCOPED_TRACE(c.step);
        std::vector<std::string> log;
        RecordingListener after(log, "a");
        DeletingListener deleter(log, c.step);
        WidgetTree tree;
        auto* parent = tree.add(new RecordingParent(log), 0, 0, 200, 200);
        auto* button = new Button("Close");
        parent->addAndMakeVisible(button);
        button->setBounds(10, 10, 50, 20, true);
        button->setNotifyOnDown(c.notifyOnDown);
        button->addListener(&deleter);
        button->addListener(&after);
        // A click at (30, 20) lies inside the button at 10..59, 10..29.
        tree.click(30, 20);
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(parent->getNumChildComponents(), 0);
        EXPECT_EQ(tree.container.getComponentUnderMouse(false), parent);
    }
}

// Once drops itself in buttonClicked, and after, registered next, must still get its clicked call.
TEST(Button, AListenerThatRemovesItselfLeavesTheNextOneItsCall)
{
    std::vector<std::string> log;
    WidgetTree tree;
    auto* button = tree.add(new Button("OK"), 10, 10, 50, 20);
    struct Once final : Button::Listener
    {
        void buttonClicked(Button& b) override { b.removeListener(this); }
    } once;
    RecordingListener after(log, "a");
    button->addListener(&once);
    button->addListener(&after);
    tree.click(30, 20);
    EXPECT_EQ(log, (std::vector<std::string> { "a pressed", "a clicked", "a released" }));
}
} // namespace d1framework
