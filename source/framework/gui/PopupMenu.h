#pragma once

#include "framework/foundation/GrowableArray.h"
#include "framework/foundation/OwnedArray.h"
#include "framework/foundation/Point.h"
#include "framework/foundation/Rectangle.h"
#include "framework/foundation/String.h"
#include "framework/graphics/Font.h"
#include "framework/gui/Component.h"
#include "framework/gui/SortedMap.h"

#include <cstdint>

namespace d1framework
{
class ComponentsContainer;
class PopupMenu;
class Viewport;

/** The scrolled content of a pop-up menu: draws the rows and follows the pointer with the
    highlight. Owned by its menu's viewport; main thread only. */
class PopupMenuInnerComponent final : public Component
{
public:
    explicit PopupMenuInnerComponent(PopupMenu& newMenu);

    /** The highlighted row, -1 for none. */
    int32_t getHighlightedIndex() const noexcept { return highlighted; }
    void setHighlightedIndex(int32_t index) noexcept { highlighted = index; }

    void mouseMove(const MouseEvent& event) override;
    void mouseUp(const MouseEvent& event) override;
    void mouseExit(const MouseEvent& event) override;
    void focusLost() override;
    bool isPopup() const override { return true; }
    void update(Component*, int32_t) override {}
    void paint(PaintContext& context) override;
    void moved() override;

private:
    PopupMenu& menu;
    Font rowFont; // the menu's font at the rows' text height
    int32_t highlighted = -1;
    float highlightPosition = -1.0f;
};

/** A fading pop-up list of items, separators and sub-menus. While shown it is a child of the
    root of the component tree it opened in, on top of everything, but it always belongs to
    its maker (a sub-menu to the item that holds it): the tree never deletes it, and a tree
    deleted while the menu shows or fades lets it go first. Main thread only. */
class PopupMenu : public Component
{
public:
    /** A row: its text, a second text drawn in a column of its own (a shortcut) and an id. */
    class Item
    {
    public:
        Item(const String& newText, int32_t newId, const String& newSecondText)
            : text(newText), secondText(newSecondText), id(newId)
        {
        }
        virtual ~Item() = default;

        String text;
        String secondText;
        int32_t id = 0;
    };

    /** Hears which item was chosen and when the menus went away. Not owned; a listener
        removes itself before it dies. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void itemSelected(PopupMenu& menu, int32_t id) = 0;
        virtual void menuDismissed(PopupMenu& menu) = 0;
    };

    explicit PopupMenu(int32_t newMenuId);
    /** Deletes the items with their sub-menus, which leave whatever tree shows them first. */
    ~PopupMenu() override;

    void addItem(const String& text, int32_t id, const String& secondText = String());
    /** One item per entry, in the map's order. */
    void addItems(const SortedMap<int32_t, String>& idsToTexts);
    void addSeparator();
    /** Takes ownership of subMenu (through the new item); null is ignored. */
    void addSubMenu(const String& text, PopupMenu* subMenu);
    /** Deletes every item, the last first. */
    void clear();
    int32_t getNumItems() const noexcept { return items.size(); }
    /** Null for an index out of range. */
    Item* getItem(int32_t index) const noexcept { return items[index]; }
    bool isSeparator(int32_t index) const noexcept;
    bool isSubMenu(int32_t index) const noexcept;
    /** The sub-menu of a sub-menu row, else null. */
    PopupMenu* getSubMenu(int32_t index) const noexcept;
    PopupMenu* getOpenSubMenu() const noexcept { return openSubMenu; }
    PopupMenu* getParentMenu() const noexcept { return parentMenu; }

    void setMinimumWidth(int32_t width) noexcept { minimumWidth = width; }
    int32_t getMinimumWidth() const noexcept { return minimumWidth; }
    /** Unscaled pixels. */
    void setItemHeight(int32_t height) noexcept { itemHeight = height; }
    int32_t getItemHeight(bool scaled) const noexcept;
    void setSpacing(int32_t newSpacing) noexcept { spacing = newSpacing; }
    int32_t getSpacing() const noexcept { return spacing; }
    int32_t getMenuId() const noexcept { return menuId; }
    const Font& getFont() const noexcept { return font; }
    /** Opacity 0..255 of the fade. */
    int32_t getFade() const noexcept { return fade; }
    /** 1 opening, -1 closing, 0 still. */
    int32_t getFadeDirection() const noexcept { return fadeDirection; }
    bool isClosing() const noexcept { return fadeDirection < 0; }
    Viewport& getViewport() const noexcept { return *viewport; }
    PopupMenuInnerComponent& getInnerComponent() const noexcept { return *inner; }

    /** Each listener at most once. */
    void addListener(Listener* listener);
    void removeListener(Listener* listener);
    using Component::addListener;
    using Component::removeListener;

    /** The width and height the rows need at the scale. */
    Size<int32_t> measure(double scale) const;
    /** The first row that is not a separator containing y (inner coordinates), with its top
        in topOut; -1 when none. */
    int32_t getItemAt(int32_t y, int32_t* topOut = nullptr) const noexcept;
    /** The top of a row in inner coordinates. */
    int32_t getItemTop(int32_t index) const noexcept;

    /** Opens in invoker's tree at position (invoker's coordinates) moved by (dx, dy). Nothing
        without an invoker in a tree. */
    void showFrom(Component* invoker, Point<int32_t> position, int32_t dx, int32_t dy, Rect anchor);
    void showAt(int32_t x, int32_t y);
    /** Fades out, then leaves the tree. */
    void close();
    /** Closes the whole chain of open menus, from the topmost. */
    void closeAll();
    /** The last of the parent menus (this one when it has none). */
    PopupMenu& getTopMenu() noexcept;

    Rect getPaintBounds() const override;
    void mousePressedElsewhere(Component* component) override;
    void mouseUp(const MouseEvent& event) override;
    bool isPopup() const override { return true; }
    void update(Component* parent, int32_t index) override;
    void paint(PaintContext& context) override;
    void resized() override;

private:
    friend class PopupMenuInnerComponent;
    friend class SubMenuItem;

    void openAt(ComponentsContainer& container, Point<int32_t> position);
    void showSubMenu(PopupMenu* subMenu, int32_t rowTop);
    /** Takes this menu and its open sub-menus out of the tree. */
    void detach();
    void forgetSubMenu(PopupMenu* subMenu) noexcept;
    bool containsComponent(const Component* component) const noexcept;
    void closeTree();
    // Calls every listener of the top menu; false once a listener deleted this menu.
    template <typename Call>
    bool tellTopMenuListeners(Call&& call);
    // The root it shows in is watched so that the menu leaves before the root deletes its
    // children: the menu is its maker's alone.
    void watchRoot(Component* root);
    void stopWatchingRoot();

    // Hears of the root's deletion only; the other notices are not the menu's business.
    class RootWatch final : public Component::Listener
    {
    public:
        explicit RootWatch(PopupMenu& newMenu) : menu(newMenu) {}
        void componentBeingDeleted(Component& root) override;
        void componentFocusLost(Component&, Component*) override {}
        void componentResized(Component&) override {}
        void componentMoved(Component&) override {}
        void componentVisibilityChanged(Component&) override {}
        void componentMouseDown(Component&, const MouseEvent&) override {}
        void componentMouseUp(Component&, const MouseEvent&) override {}

    private:
        PopupMenu& menu;
    };

    Viewport* viewport = nullptr;             // child, owned through the tree
    PopupMenuInnerComponent* inner = nullptr; // the viewport's content
    PopupMenu* openSubMenu = nullptr;
    Rect anchor;
    Component* invoker = nullptr;
    PopupMenu* parentMenu = nullptr;
    int32_t minimumWidth = 0;
    int32_t itemHeight = 18;
    int32_t spacing = 4;
    Font font;
    const int32_t menuId;
    int32_t fade = 0;
    int32_t fadeDirection = 1;
    OwnedArray<Item> items;
    GrowableArray<Listener*> listeners;
    RootWatch rootWatch { *this };
    Component* watchedRoot = nullptr; // the root it was last shown in, while that lives
};

/** A row that draws a line between groups of items; never chosen. */
class SeparatorItem final : public PopupMenu::Item
{
public:
    SeparatorItem() : Item(String(), 0, String()) {}
};

/** A row that opens a sub-menu to the right of its menu; id -1. Owns the sub-menu. */
class SubMenuItem final : public PopupMenu::Item
{
public:
    SubMenuItem(const String& newText, PopupMenu* newSubMenu);
    /** Deletes the sub-menu unless it went first. */
    ~SubMenuItem() override;

    SubMenuItem(const SubMenuItem&) = delete;
    SubMenuItem& operator=(const SubMenuItem&) = delete;

    PopupMenu* getSubMenu() const noexcept { return subMenu; }
    /** Called by a sub-menu deleted by someone else (the tree it showed in). */
    void forgetSubMenu() noexcept { subMenu = nullptr; }

private:
    PopupMenu* subMenu;
};
} // namespace d1framework
