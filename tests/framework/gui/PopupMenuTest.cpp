#include "framework/gui/PopupMenu.h"

#include "framework/graphics/Image.h"
#include "framework/gui/ScrollBar.h"
#include "framework/gui/Viewport.h"
#include "framework/gui/WidgetTree.h"

#include "framework/graphics/ImagePixels.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace d1framework
{
namespace
{
using test::WidgetTree;

class RecordingListener final : public PopupMenu::Listener
{
public:
    void itemSelected(PopupMenu& menu, int32_t id) override
    {
        log.push_back("selected " + std::to_string(id) + " in " + std::to_string(menu.getMenuId()));
    }
    void menuDismissed(PopupMenu& menu) override { log.push_back("dismissed " + std::to_string(menu.getMenuId())); }

    std::vector<std::string> log;
};

// A button-sized invoker at (10, 10, 60, 20); menus open just below it, at (10, 30).
struct MenuFixture
{
    MenuFixture()
    {
        invoker = tree.add(new Component(), 10, 10, 60, 20);
    }

    /** Opens menu below the invoker; it stays its maker's while it shows. */
    void open(PopupMenu& menu)
    {
        menu.addListener(&listener);
        menu.showFrom(invoker, { 0, 20 }, 0, 0, { 0, 0, 60, 20 });
    }

    /** Runs frames until the menu's fade is still. */
    void settle()
    {
        for (int frame = 0; frame < 40; ++frame)
            tree.container.updateTree();
    }

    WidgetTree tree;
    Component* invoker = nullptr;
    RecordingListener listener;
};

// Apple, a separator, Pear: rows at 0, 18 (9 high) and 27.
PopupMenu* makeFruitMenu()
{
    auto* menu = new PopupMenu(1);
    menu->addItem("Apple", 10);
    menu->addSeparator();
    menu->addItem("Pear", 20, "Ctrl+P");
    return menu;
}
} // namespace

TEST(PopupMenu, MeasuresAndHitsItsRows)
{
    std::unique_ptr<PopupMenu> menu(makeFruitMenu());
    EXPECT_EQ(menu->measure(1.0).height, 45);
    EXPECT_GE(menu->measure(1.0).width, 40);
    EXPECT_EQ(menu->measure(2.0).height, 36 + 9 + 36); // a separator keeps its unscaled half
    struct Case
    {
        int32_t y;
        int32_t index;
    };
    const Case cases[] = { { -1, -1 }, { 0, 0 }, { 17, 0 }, { 18, -1 }, { 26, -1 }, { 27, 2 }, { 44, 2 }, { 45, -1 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.y);
        EXPECT_EQ(menu->getItemAt(c.y), c.index);
    }
    EXPECT_TRUE(menu->isSeparator(1));
    EXPECT_FALSE(menu->isSeparator(2));
    EXPECT_STREQ(menu->getItem(2)->secondText.toUTF8(), "Ctrl+P");
    EXPECT_EQ(menu->getItem(3), nullptr);
    PopupMenu empty(2);
    empty.setMinimumWidth(120);
    EXPECT_EQ(empty.measure(1.0).width, 120);
    EXPECT_EQ(empty.measure(1.0).height, 0);
}

TEST(PopupMenu, ClickOnAnItemReportsItsId)
{
    MenuFixture f;
    PopupMenu* menu = makeFruitMenu();
    f.open(*menu);
    ASSERT_EQ(menu->getParentComponent(), f.tree.root);
    EXPECT_EQ(menu->getY(), 30);
    EXPECT_EQ(menu->getHeight(), 45);
    EXPECT_TRUE(menu->isAlwaysOnTop());
    f.settle();
    f.tree.click(20, 30 + 30); // Pear
    EXPECT_EQ(f.listener.log, (std::vector<std::string> { "selected 20 in 1", "dismissed 1" }));
    f.settle();
    EXPECT_EQ(menu->getParentComponent(), nullptr); // faded out and gone from the tree
    delete menu;
}

TEST(PopupMenu, SeparatorClickSelectsNothing)
{
    MenuFixture f;
    std::unique_ptr<PopupMenu> menu(makeFruitMenu());
    f.open(*menu);
    f.settle();
    f.tree.click(20, 30 + 20);
    EXPECT_TRUE(f.listener.log.empty());
    EXPECT_TRUE(menu->isClosing());
    f.settle();
    EXPECT_EQ(menu->getParentComponent(), nullptr);
}

TEST(PopupMenu, ClickOutsideDismissesEveryMenu)
{
    MenuFixture f;
    std::unique_ptr<PopupMenu> menu(makeFruitMenu());
    auto* sub = new PopupMenu(2);
    sub->addItem("Plum", 30);
    menu->addSubMenu("More", sub);
    f.open(*menu);
    f.settle();
    f.tree.move(20, 30 + 50); // over "More": the sub-menu opens to the right
    ASSERT_EQ(menu->getOpenSubMenu(), sub);
    ASSERT_EQ(sub->getParentComponent(), f.tree.root);
    f.settle();
    f.tree.click(300, 300);
    EXPECT_EQ(f.listener.log, (std::vector<std::string> { "dismissed 2" }));
    EXPECT_TRUE(menu->isClosing());
    EXPECT_TRUE(sub->isClosing());
    f.settle();
    EXPECT_EQ(menu->getParentComponent(), nullptr);
    EXPECT_EQ(sub->getParentComponent(), nullptr);
}

TEST(PopupMenu, ChoiceInASubSubMenuReachesTheTopMenusListeners)
{
    MenuFixture f;
    std::unique_ptr<PopupMenu> menu(new PopupMenu(1));
    menu->addItem("Apple", 10);
    auto* sub = new PopupMenu(2);
    sub->addItem("Plum", 30);
    auto* subSub = new PopupMenu(3);
    subSub->addItem("Damson", 40);
    sub->addSubMenu("Stones", subSub);
    menu->addSubMenu("More", sub);
    f.open(*menu);
    f.settle();
    f.tree.move(20, 30 + 20); // "More"
    ASSERT_EQ(sub->getParentComponent(), f.tree.root);
    f.tree.move(sub->getX() + 5, sub->getY() + 20); // "Stones"
    ASSERT_EQ(sub->getOpenSubMenu(), subSub);
    EXPECT_EQ(&subSub->getTopMenu(), menu.get());
    f.settle();
    f.tree.click(subSub->getX() + 5, subSub->getY() + 5); // "Damson"
    EXPECT_EQ(f.listener.log, (std::vector<std::string> { "selected 40 in 3", "dismissed 3" }));
    EXPECT_TRUE(menu->isClosing());
    EXPECT_TRUE(subSub->isClosing());

    // Moving back to a plain row closes the sub-menu shown from there.
    f.settle();
    f.open(*menu);
    f.tree.move(20, 30 + 20);
    ASSERT_EQ(sub->getParentComponent(), f.tree.root);
    f.tree.move(20, 30 + 5);
    EXPECT_EQ(menu->getOpenSubMenu(), nullptr);
    EXPECT_EQ(sub->getParentComponent(), nullptr);
    menu->removeFromParent();
}

TEST(PopupMenu, MenuTallerThanTheTreeOpensAtTheTopAndScrolls)
{
    MenuFixture f;
    std::unique_ptr<PopupMenu> menu(new PopupMenu(1));
    for (int32_t i = 0; i < 40; ++i) // 720 pixels in a tree of 400
        menu->addItem(String(("Item " + std::to_string(i)).c_str()), i + 1);
    f.open(*menu);
    EXPECT_EQ(menu->getY(), 0);
    EXPECT_EQ(menu->getHeight(), 400);
    EXPECT_TRUE(menu->getViewport().getVerticalScrollBar()->isVisible());
    EXPECT_EQ(menu->getViewport().getVerticalScrollBar()->getTotal(), 720.0);
    menu->removeFromParent();

    // One that fits but would pass the bottom moves up, without a bar.
    std::unique_ptr<PopupMenu> shorter(new PopupMenu(2));
    for (int32_t i = 0; i < 21; ++i) // 378 pixels from y 30 would end at 408
        shorter->addItem(String(("Item " + std::to_string(i)).c_str()), i + 1);
    f.open(*shorter);
    EXPECT_EQ(shorter->getY(), 22);
    EXPECT_EQ(shorter->getHeight(), 378);
    EXPECT_FALSE(shorter->getViewport().getVerticalScrollBar()->isVisible());
    shorter->removeFromParent();
}

TEST(PopupMenu, FadesInAndOutInThirteenFrames)
{
    MenuFixture f;
    std::unique_ptr<PopupMenu> menu(makeFruitMenu());
    f.open(*menu);
    // The opening starts from 0, and joining the tree runs the first step.
    EXPECT_EQ(menu->getFade(), 20);
    const int32_t rising[] = { 40, 60, 80, 100, 120, 140, 160, 180, 200, 220, 240, 255 };
    for (int32_t expected : rising)
    {
        EXPECT_EQ(menu->getFadeDirection(), 1);
        f.tree.container.updateTree();
        EXPECT_EQ(menu->getFade(), expected);
    }
    EXPECT_EQ(menu->getFadeDirection(), 0);
    menu->close();
    const int32_t falling[] = { 235, 215, 195, 175, 155, 135, 115, 95, 75, 55, 35, 15, 0 };
    for (int32_t expected : falling)
    {
        ASSERT_EQ(menu->getParentComponent(), f.tree.root);
        f.tree.container.updateTree();
        EXPECT_EQ(menu->getFade(), expected);
    }
    EXPECT_EQ(menu->getParentComponent(), nullptr);
    EXPECT_EQ(menu->getFadeDirection(), 0);
}

// An open sub-menu is a child of the tree and an item of its menu at once: whichever goes
// first, nothing is deleted twice (the sanitizers watch this).
TEST(PopupMenu, ATreeDeletedWhileItsMenuShowsOrFadesLeavesTheMenuToItsMaker)
{
    enum class When
    {
        open,
        fading,
        withSubMenu
    };
    const struct
    {
        const char* what;
        When when;
    } cases[] = {
        { "open", When::open },
        { "fading out", When::fading },
        { "with a sub-menu open", When::withSubMenu },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The maker holds its menu as a member does: it outlives the tree.
        std::unique_ptr<PopupMenu> menu(makeFruitMenu());
        auto* sub = new PopupMenu(2);
        sub->addItem("Plum", 30);
        menu->addSubMenu("More", sub);
        {
            MenuFixture f;
            f.open(*menu);
            f.settle();
            if (c.when == When::fading)
            {
                menu->close();
                f.tree.container.updateTree();
                ASSERT_TRUE(menu->isClosing());
            }
            if (c.when == When::withSubMenu)
            {
                f.tree.move(20, 30 + 50);
                ASSERT_EQ(sub->getParentComponent(), f.tree.root);
            }
            ASSERT_EQ(menu->getParentComponent(), f.tree.root);
        }
        EXPECT_EQ(menu->getParentComponent(), nullptr);
        EXPECT_EQ(sub->getParentComponent(), nullptr);
        EXPECT_EQ(menu->getSubMenu(3), sub);
        // It can show again in another tree.
        MenuFixture again;
        again.open(*menu);
        EXPECT_EQ(menu->getParentComponent(), again.tree.root);
    }
}

TEST(PopupMenu, DeletingAMenuWithAnOpenSubMenu)
{
    {
        // The menu is deleted by its maker while its sub-menu shows: the sub-menu leaves too.
        MenuFixture f;
        PopupMenu* menu = makeFruitMenu();
        auto* sub = new PopupMenu(2);
        sub->addItem("Plum", 30);
        menu->addSubMenu("More", sub);
        f.open(*menu);
        f.tree.move(20, 30 + 50);
        ASSERT_EQ(sub->getParentComponent(), f.tree.root);
        const int32_t before = f.tree.root->getNumChildComponents();
        delete menu;
        EXPECT_EQ(f.tree.root->getNumChildComponents(), before - 2);
        f.tree.move(25, 35);
        f.tree.click(300, 300);
        f.settle();
    }
    {
        // The sub-menu alone is deleted by the tree's owner: its item forgets it.
        MenuFixture f;
        std::unique_ptr<PopupMenu> menu(makeFruitMenu());
        auto* sub = new PopupMenu(2);
        menu->addSubMenu("More", sub);
        f.open(*menu);
        f.tree.move(20, 30 + 50);
        ASSERT_EQ(menu->getOpenSubMenu(), sub);
        delete sub;
        EXPECT_EQ(menu->getOpenSubMenu(), nullptr);
        EXPECT_EQ(menu->getSubMenu(3), nullptr);
        menu->removeFromParent();
    }
}

TEST(PopupMenu, HighlightedRowIsDrawnInTheHighlightColour)
{
    MenuFixture f;
    std::unique_ptr<PopupMenu> menu(new PopupMenu(1));
    menu->setMinimumWidth(100);
    for (int32_t i = 0; i < 3; ++i)
        menu->addItem(String(("Row " + std::to_string(i)).c_str()), i + 1);
    f.open(*menu);
    f.settle();
    f.tree.move(20, 30 + 18 + 9); // the middle row
    ASSERT_EQ(menu->getInnerComponent().getHighlightedIndex(), 1);
    const Image rows = menu->getInnerComponent().renderToImage();
    auto channel = [](uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xff); };
    const uint32_t highlighted = pixelAt(rows, 50, 18 + 9);
    EXPECT_GT(channel(highlighted, 16), 200);                              // orange: strong red,
    EXPECT_GT(channel(highlighted, 16), channel(highlighted, 8));          // less green,
    EXPECT_GT(channel(highlighted, 8), channel(highlighted, 0));           // still less blue
    EXPECT_EQ(channel(pixelAt(rows, 50, 9), 16), 0);                       // the rows around stay clear
    EXPECT_EQ(channel(pixelAt(rows, 50, 36 + 9), 16), 0);
    menu->removeFromParent();
}
} // namespace d1framework

namespace d1framework
{
TEST(PopupMenu, AListenerThatDeletesTheMenuOnAChoiceEndsTheNoticesThere)
{
    // A menu made for one choice and deleted by its listener, as a context menu is.
    struct Disposer final : PopupMenu::Listener
    {
        void itemSelected(PopupMenu& menu, int32_t id) override
        {
            log.push_back("selected " + std::to_string(id));
            delete &menu;
        }
        void menuDismissed(PopupMenu& menu) override { log.push_back("dismissed " + std::to_string(menu.getMenuId())); }
        std::vector<std::string> log;
    } disposer;
    RecordingListener after;
    MenuFixture f;
    PopupMenu* menu = makeFruitMenu();
    menu->addListener(&disposer);
    menu->addListener(&after);
    menu->showFrom(f.invoker, { 0, 20 }, 0, 0, { 0, 0, 60, 20 });
    f.settle();
    f.tree.click(20, 30 + 30); // Pear
    EXPECT_EQ(disposer.log, (std::vector<std::string> { "selected 20" }));
    EXPECT_TRUE(after.log.empty());
    EXPECT_EQ(f.tree.root->getNumChildComponents(), 1); // the invoker alone
    f.settle();
}
} // namespace d1framework
