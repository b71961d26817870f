#include "framework/gui/PopupMenu.h"

#include "framework/foundation/MainLoop.h"
#include "framework/gui/Component.h"
#include "framework/gui/ComponentsContainer.h"
#include "framework/gui/ComponentsWindow.h"
#include "framework/gui/Viewport.h"
#include "framework/gui/linux/X11Display.h"
#include "GLDriverPin.h"
#include "MainLoopPump.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace d1framework
{
namespace
{
// Opens its menu below itself when pressed, as a menu button does.
class MenuButton final : public Component
{
public:
    explicit MenuButton(PopupMenu& newMenu) : menu(newMenu) {}
    void mouseDown(const MouseEvent&) override { menu.showFrom(this, { 0, getHeight() }, 0, 0, getBounds()); }

private:
    PopupMenu& menu;
};

class Choice final : public PopupMenu::Listener
{
public:
    void itemSelected(PopupMenu&, int32_t id) override { chosenId = id; }
    void menuDismissed(PopupMenu&) override { ++numDismissals; }

    int32_t chosenId = 0;
    int numDismissals = 0;
};

// A private Xvfb with DISPLAY pointing at it, a connection of the test's own for XTest, and
// top-level windows of the framework's own placed at known screen positions.
class PopupMenuX11Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<XvfbDisplay>();
        if (!server->isRunning())
            GTEST_SKIP() << "no X server for the window tests: " << server->getFailure();
        X11Display::addCloseListener(keepGLDriversLoadedBeforeClosing);
        host = XOpenDisplay(server->getDisplayName().c_str());
        ASSERT_NE(host, nullptr);
        int eventBase = 0;
        int errorBase = 0;
        int major = 0;
        int minor = 0;
        if (XTestQueryExtension(host, &eventBase, &errorBase, &major, &minor) == 0)
            GTEST_SKIP() << "the X server has no XTest extension";
    }

    void TearDown() override
    {
        keepGLDriversLoaded();
        X11Display::removeCloseListener(keepGLDriversLoadedBeforeClosing);
        if (host != nullptr)
            XCloseDisplay(host);
        server.reset();
    }

    bool pumpUntil(const std::function<bool()>& done) { return d1test::pumpUntil(host, done); }

    void movePointerTo(Point<int32_t> screen)
    {
        XTestFakeMotionEvent(host, DefaultScreen(host), screen.x, screen.y, CurrentTime);
        XSync(host, False);
    }

    void pressButton(bool down)
    {
        XTestFakeButtonEvent(host, 1, down ? True : False, CurrentTime);
        XSync(host, False);
    }

    // The window mapped where it was asked to be, with its tree at the window's size.
    bool waitForWindow(ComponentsWindow& window, Point<int32_t> origin)
    {
        const bool placed = pumpUntil([&] {
            const Rectangle<int> screen = window.getScreenBounds();
            return screen.x == origin.x && screen.y == origin.y && window.getSizeInPixels().width > 0;
        });
        const Rectangle<int> screen = window.getScreenBounds();
        if (!placed)
            ADD_FAILURE() << "window at " << screen.x << ", " << screen.y << " size " << screen.width << " x "
                          << screen.height << ", " << window.getSizeInPixels().width << " pixels wide";
        return placed;
    }

    std::unique_ptr<XvfbDisplay> server;
    Display* host = nullptr;
};
} // namespace

TEST_F(PopupMenuX11Test, ItemChosenWithTheMouseInAWindowOfItsOwnGivesItsId)
{
    PopupMenu menu(7);
    menu.addItem("Cut", 101);
    menu.addSeparator();
    menu.addItem("Copy", 102);
    menu.addItem("Paste", 103);
    Choice choice;
    menu.addListener(&choice);
    {
        ComponentsWindow window({ 120, 80, 300, 240 }, Window::styleSoftware, "menu", nullptr);
        ASSERT_EQ(window.getPeerKind(), 1);
        auto* root = new Component();
        root->setBounds(0, 0, 300, 240, false);
        auto* button = new MenuButton(menu);
        button->setBounds(20, 20, 80, 24, false);
        root->addAndMakeVisible(button);
        window.setContentComponent(root, true);
        ASSERT_TRUE(waitForWindow(window, { 120, 80 }));

        movePointerTo({ 120 + 40, 80 + 30 });
        pressButton(true);
        ASSERT_TRUE(pumpUntil([&] { return menu.getParentComponent() == root; }));
        pressButton(false);
        EXPECT_EQ(menu.getX(), 20);
        EXPECT_EQ(menu.getY(), 44);
        ASSERT_TRUE(pumpUntil([&] { return menu.getFadeDirection() == 0; }));

        // "Copy": below "Cut" (18) and the separator (9).
        movePointerTo({ 120 + 20 + 10, 80 + 44 + 27 + 9 });
        ASSERT_TRUE(pumpUntil([&] { return menu.getInnerComponent().getHighlightedIndex() == 2; }));
        pressButton(true);
        pressButton(false);
        ASSERT_TRUE(pumpUntil([&] { return choice.chosenId != 0; }));
        EXPECT_EQ(choice.chosenId, 102);
        EXPECT_EQ(choice.numDismissals, 1);
        // The menu fades out and leaves the window's tree before the window goes.
        for (int frame = 0; frame < 20 && menu.getParentComponent() != nullptr; ++frame)
            window.getContainer().updateTree();
        ASSERT_EQ(menu.getParentComponent(), nullptr);
    }
    menu.removeListener(&choice);
}

// The pointer and the viewport are compared on the screen: a viewport at the top left of a
// window that is not at the screen's origin does not scroll while the pointer is inside it.
TEST_F(PopupMenuX11Test, ViewportAutoScrollsOnlyWhenThePointerLeavesItOnTheScreen)
{
    ComponentsWindow window({ 200, 150, 240, 200 }, Window::styleSoftware, "viewport", nullptr);
    ASSERT_EQ(window.getPeerKind(), 1);
    auto* root = new Component();
    root->setBounds(0, 0, 240, 200, false);
    auto* viewport = new Viewport(false, false, false);
    viewport->setBounds(0, 0, 100, 100, false);
    auto* content = new Component();
    content->setBounds(0, 0, 100, 400, false);
    viewport->setContent(content);
    viewport->setAutoScroll(true);
    root->addAndMakeVisible(viewport);
    window.setContentComponent(root, true);
    ASSERT_TRUE(waitForWindow(window, { 200, 150 }));

    movePointerTo({ 250, 200 }); // the middle of the viewport
    pressButton(true);
    ASSERT_TRUE(pumpUntil([&] { return content->isMouseButtonDown(); }));
    for (int frame = 0; frame < 3; ++frame)
        window.getContainer().updateTree();
    EXPECT_EQ(content->getY(), 0);

    movePointerTo({ 250, 150 + 130 }); // below the viewport, still in the window
    ASSERT_TRUE(pumpUntil([&] { return Mouse::getScreenPosition().y == 280; }));
    const int32_t before = content->getY();
    window.getContainer().updateTree();
    EXPECT_EQ(content->getY(), before - 8);
    EXPECT_EQ(viewport->getVerticalScrollBar()->getRange(false).start, static_cast<double>(-content->getY()));
    pressButton(false);
    ASSERT_TRUE(pumpUntil([&] { return !content->isMouseButtonDown(); }));
}
} // namespace d1framework
