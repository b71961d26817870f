/*
 * Implements a pop-up menu as a component that, once opened, sits on top of the root of its
 * container's tree. A viewport child scrolls a PopupMenuInnerComponent, which draws the rows,
 * tracks the highlighted row under the pointer and opens or closes that row's sub-menu. The menu
 * owns its items, and each SubMenuItem owns its sub-menu, so a tree of menus hangs from the top
 * one through parentMenu links, and notices always go to the top menu's listeners. Opening sets
 * the fade rising and update steps it; closing sets it falling until the menu removes itself from
 * its parent. A watcher on the root detaches the menus before the root deletes its children, and
 * mousePressedElsewhere either keeps the menu as the container's popup watcher or closes the whole
 * chain.
 */
#include "framework/gui/PopupMenu.h"

#include "framework/foundation/ListenerCalls.h"
#include "framework/graphics/FallbackFont.h"
#include "framework/graphics/PaintContext.h"
#include "framework/gui/ComponentsContainer.h"
#include "framework/gui/LookAndFeel.h"
#include "framework/gui/Viewport.h"
#include "framework/gui/Window.h"

#include <algorithm>
#include <limits>

namespace d1framework
{
namespace
{
// Opacity added or removed per update call: from 0 the fade reaches 255 in 13 steps (20, 40, ...,
// 240, then capped at 255), and closing takes 13 steps back down to 0.
constexpr int32_t fadeStep = 20;
// Pixels by which getPaintBounds reaches past the menu's bounds on each side.
constexpr int32_t paintMarginPixels = 3;

int32_t textWidth(const Font& font, const String& text)
{
    // The text is handed to the font as UTF-8; measure uses this for both text columns of a row.
    return static_cast<int32_t>(font.getStringWidth(text.toUTF8(), std::numeric_limits<int>::max()));
}
} // namespace

//==============================================================================
SubMenuItem::SubMenuItem(const String& newText, PopupMenu* newSubMenu)
    : Item(newText, -1, String()), subMenu(newSubMenu)
{
}

SubMenuItem::~SubMenuItem()
{
    if (subMenu == nullptr)
        return;
    // The item forgets the sub-menu, and the sub-menu forgets its parent, before the delete. This
    // way the sub-menu's destructor does not call forgetSubMenu back into a menu whose items may
    // be in the middle of being cleared.
    PopupMenu* doomed = subMenu;
    subMenu = nullptr;
    doomed->parentMenu = nullptr;
    delete doomed; // leaves the tree that shows it on the way
}

//==============================================================================
PopupMenuInnerComponent::PopupMenuInnerComponent(PopupMenu& newMenu) : menu(newMenu), rowFont(newMenu.getFont())
{
    // The rows take the keyboard focus when the menu opens, so losing it reaches the menu through
    // focusLost.
    setWantsKeyboardFocus(true);
}

void PopupMenuInnerComponent::mouseMove(const MouseEvent& event)
{
    // A closing menu ignores the pointer, so a fading menu neither moves the highlight nor opens
    // sub-menus.
    if (menu.isClosing())
        return;
    int32_t top = 0;
    // Separator bands and the space below the last row give -1, which clears the highlight and
    // closes any open sub-menu.
    const int32_t index = menu.getItemAt(event.y, &top);
    if (index != highlighted)
    {
        const int32_t h = menu.getItemHeight(true);
        // Only the old and new rows are repainted, each one scaled row high; the old row's top is
        // computed again because top holds the new one.
        if (highlighted >= 0)
            repaintArea({ 0, menu.getItemTop(highlighted), getWidth(), h });
        if (index >= 0)
            repaintArea({ 0, top, getWidth(), h });
        highlighted = index;
        highlightPosition = static_cast<float>(index);
    }
    // Runs on every move, also when the row is unchanged: showSubMenu returns at once when that
    // sub-menu is already open, and a null argument closes the open one.
    menu.showSubMenu(index >= 0 ? menu.getSubMenu(index) : nullptr, top);
}

void PopupMenuInnerComponent::mouseUp(const MouseEvent& event)
{
    if (!menu.isClosing())
        menu.mouseUp(event);
}

void PopupMenuInnerComponent::mouseExit(const MouseEvent&)
{
    // Leaving the rows clears the highlight; an open sub-menu stays open.
    highlighted = -1;
    highlightPosition = -1.0f;
    repaint();
}

void PopupMenuInnerComponent::focusLost()
{
    menu.focusLost();
}

void PopupMenuInnerComponent::paint(PaintContext& context)
{
    // The rows' font at their height, made again only when the scale changes: the context
    // shares it, so a frame makes no copy of a font.
    const double rowFontHeight = static_cast<float>(menu.getItemHeight(true)) * 0.5f;
    // Example: item height 18 at scale 1.5 gives scaled rows 27 high and a font height of 13.5.
    if (rowFont.getHeight() != rowFontHeight)
    {
        rowFont = menu.getFont();
        rowFont.setHeight(rowFontHeight);
    }
    context.setFont(rowFont);
    // With no row under the pointer, highlightPosition is passed instead; the last argument tells
    // whether a minimum width was set.
    LookAndFeel::getFor(*this).drawPopupMenuItems(context, menu, getWidth(), getHeight(), menu.getFade(),
                                                  highlighted >= 0 ? static_cast<float>(highlighted) : highlightPosition,
                                                  menu.getMinimumWidth() >= 1);
}

void PopupMenuInnerComponent::moved()
{
    // The rows moved under a pointer that stayed: the highlight follows.
    if (Window* window = getWindow())
        window->sendMouseMoveAtLastPosition();
}

//==============================================================================
PopupMenu::PopupMenu(int32_t newMenuId) : font(FallbackFont::getInstance()), menuId(newMenuId)
{
    viewport = new Viewport(false, false, false);
    addAndMakeVisible(viewport);
    inner = new PopupMenuInnerComponent(*this);
    // The inner component is the viewport's scrolled content; openAt sizes it to the measured
    // rows.
    viewport->setContent(inner);
}

PopupMenu::~PopupMenu()
{
    // Deleted by the tree while a sub-menu of someone's: the holding item must not delete it again.
    if (parentMenu != nullptr)
        parentMenu->forgetSubMenu(this);
    // The sub-menus go now, each leaving whatever tree shows it, so the tree never meets them again.
    openSubMenu = nullptr;
    items.clear();
    // The listener comes off the root here, while the menu that holds rootWatch still exists.
    stopWatchingRoot();
}

void PopupMenu::watchRoot(Component* root)
{
    // Showing again in the same root keeps the one registration, so rootWatch is never added
    // twice.
    if (root == watchedRoot)
        return;
    stopWatchingRoot();
    watchedRoot = root;
    if (root != nullptr)
        root->addListener(&rootWatch);
}

void PopupMenu::stopWatchingRoot()
{
    if (watchedRoot != nullptr)
        watchedRoot->removeListener(&rootWatch);
    watchedRoot = nullptr;
}

void PopupMenu::RootWatch::componentBeingDeleted(Component& root)
{
    // Before the root deletes its children: the menu (and its open sub-menus) leave it, to
    // be deleted by their makers alone.
    menu.watchedRoot = nullptr;
    // The watch unregisters itself and watchedRoot is cleared, so stopWatchingRoot never touches
    // the dying root.
    root.removeListener(this);
    // Only a menu still shown in that root, perhaps fading, detaches; one already removed has
    // nothing to leave.
    if (menu.getParentComponent() == &root)
        menu.detach();
}

void PopupMenu::forgetSubMenu(PopupMenu* subMenu) noexcept
{
    // Called from the sub-menu's own destructor: every pointer this menu holds to it is dropped,
    // both the open one and the holding item's.
    if (openSubMenu == subMenu)
        openSubMenu = nullptr;
    for (Item* item : items)
        if (auto* sub = dynamic_cast<SubMenuItem*>(item); sub != nullptr && sub->getSubMenu() == subMenu)
            sub->forgetSubMenu();
}

void PopupMenu::addItem(const String& text, int32_t id, const String& secondText)
{
    (void) items.add(new Item(text, id, secondText));
}

void PopupMenu::addItems(const SortedMap<int32_t, String>& idsToTexts)
{
    for (int32_t k = 0; k < idsToTexts.size(); ++k)
        addItem(idsToTexts.getValue(k), idsToTexts.getKey(k), String());
}

void PopupMenu::addSeparator()
{
    (void) items.add(new SeparatorItem());
}

void PopupMenu::addSubMenu(const String& text, PopupMenu* subMenu)
{
    // A menu cannot be its own sub-menu, and a null one adds no row.
    if (subMenu == nullptr || subMenu == this)
        return;
    subMenu->parentMenu = this;
    (void) items.add(new SubMenuItem(text, subMenu));
}

void PopupMenu::clear()
{
    openSubMenu = nullptr;
    items.clear();
}

bool PopupMenu::isSeparator(int32_t index) const noexcept
{
    // items[index] is null out of range, as getItem relies on, so this and the tests below answer
    // false or null there.
    return dynamic_cast<const SeparatorItem*>(items[index]) != nullptr;
}

bool PopupMenu::isSubMenu(int32_t index) const noexcept
{
    return dynamic_cast<const SubMenuItem*>(items[index]) != nullptr;
}

PopupMenu* PopupMenu::getSubMenu(int32_t index) const noexcept
{
    const auto* sub = dynamic_cast<const SubMenuItem*>(items[index]);
    return sub != nullptr ? sub->getSubMenu() : nullptr;
}

int32_t PopupMenu::getItemHeight(bool scaled) const noexcept
{
    // Example: item height 18 at display scale 1.5 gives 27; the cast drops any fraction.
    return scaled ? static_cast<int32_t>(getDisplayScale() * itemHeight) : itemHeight;
}

void PopupMenu::addListener(Listener* listener)
{
    if (listener != nullptr)
        (void) listeners.addIfAbsent(listener);
}

void PopupMenu::removeListener(Listener* listener)
{
    (void) listeners.removeFirst(listener);
}

//==============================================================================
Size<int32_t> PopupMenu::measure(double scale) const
{
    // The width is 40 scaled pixels of room plus the widest first text and the widest second text,
    // never under minimumWidth. The font is half the scaled row height, as in paint. Example at
    // scale 2 with item height 18: base 80, font 18, rows 36 high each.
    const int32_t base = static_cast<int32_t>(40.0 * scale);
    // An empty menu still gets a width, but no height.
    if (items.isEmpty())
        return { std::max(minimumWidth, base), 0 };
    Font measuring = font;
    measuring.setHeight(static_cast<int32_t>(scale * itemHeight) * 0.5);
    int32_t widest = 0;
    int32_t widestSecond = 0;
    int32_t height = 0;
    for (int32_t i = 0; i < items.size(); ++i)
    {
        const Item* item = items[i];
        widest = std::max(widest, textWidth(measuring, item->text));
        widestSecond = std::max(widestSecond, textWidth(measuring, item->secondText));
        height += isSeparator(i) ? itemHeight / 2 : static_cast<int32_t>(itemHeight * scale);
    }
    return { std::max(minimumWidth, base + widest + widestSecond), height };
}

int32_t PopupMenu::getItemTop(int32_t index) const noexcept
{
    const int32_t h = getItemHeight(true);
    int32_t top = 0;
    // Separators take half a row; an index past the end gives the bottom of the last row.
    for (int32_t i = 0; i < index && i < items.size(); ++i)
        top += isSeparator(i) ? h / 2 : h;
    return top;
}

int32_t PopupMenu::getItemAt(int32_t y, int32_t* topOut) const noexcept
{
    const int32_t h = getItemHeight(true);
    int32_t top = 0;
    // Example with height 18 and the rows item, separator, item: their tops are 0, 18 (a band of
    // 9) and 27. A y of 20 falls in the separator band and gives -1; a y of 30 gives 2 with top
    // 27.
    for (int32_t i = 0; i < items.size(); ++i)
    {
        if (isSeparator(i))
        {
            top += h / 2;
            continue;
        }
        if (y >= top && y < top + h)
        {
            if (topOut != nullptr)
                *topOut = top;
            return i;
        }
        top += h;
    }
    return -1;
}

//==============================================================================
void PopupMenu::showFrom(Component* newInvoker, Point<int32_t> position, int32_t dx, int32_t dy, Rect newAnchor)
{
    // The anchor and invoker are stored even when the menu cannot open.
    anchor = { 0, -newAnchor.height, newAnchor.width, newAnchor.height };
    invoker = newInvoker;
    ComponentsContainer* container = newInvoker != nullptr ? newInvoker->getContainer() : nullptr;
    if (container == nullptr || container->getRootComponent() == nullptr)
        return;
    const Rect inWindow = newInvoker->getBoundsInWindow(false);
    // The position is turned into window coordinates by adding the invoker's bounds in its window.
    openAt(*container, { inWindow.x + position.x + dx, inWindow.y + position.y + dy });
}

void PopupMenu::showAt(int32_t x, int32_t y)
{
    // Places the menu at x, y with a fixed width of 200 and unscaled row heights, without
    // measuring it or adding it to any tree.
    setBounds(x, y, 200, itemHeight * items.size(), true);
}

void PopupMenu::openAt(ComponentsContainer& container, Point<int32_t> position)
{
    Component* root = container.getRootComponent();
    // A sub-menu left from the last time the menu showed has faded out with it.
    if (openSubMenu != nullptr)
    {
        openSubMenu->detach();
        openSubMenu = nullptr;
    }
    // Every opening starts from transparent, with no row highlighted.
    fade = 0;
    fadeDirection = 1;
    inner->setHighlightedIndex(-1);
    const Size<int32_t> size = measure(container.getDisplayScale());
    inner->setBounds(0, 0, size.width, size.height, true);
    const int32_t containerHeight = container.getSize().height;
    int32_t x = position.x;
    int32_t y = position.y;
    int32_t width = size.width;
    int32_t height = size.height;
    bool scrolls = false;
    // A sub-menu's position arrives in its parent menu's coordinates, so the parent's position is
    // added.
    if (parentMenu != nullptr)
    {
        x += parentMenu->getX();
        y += parentMenu->getY();
    }
    // A menu that would run off the bottom moves up; one taller than the container starts at 0, is
    // cut to the container's height and scrolls. Example with container height 300: a 100-high
    // menu at y 250 moves to 200, and a 360-high one goes to y 0 with height 300.
    if (y + height > containerHeight)
    {
        y = containerHeight - height;
        if (height > containerHeight)
        {
            y = 0;
            height = containerHeight;
            scrolls = true;
            // Room for the bar beside the rows, so that no text hides under it.
            width += viewport->getScrollBarThickness();
        }
    }
    viewport->getVerticalScrollBar()->setVisible(scrolls);
    setBounds(x, y, width, height, true);
    // The menu joins the root before it grabs focus and before it becomes the container's popup
    // watcher.
    root->addAndMakeVisible(this);
    watchRoot(root);
    setAlwaysOnTop(true);
    inner->grabKeyboardFocus();
    container.setPopupWatcher(this);
}

void PopupMenu::showSubMenu(PopupMenu* subMenu, int32_t rowTop)
{
    // Showing the same sub-menu again does nothing; a different one replaces the open one, which
    // leaves the tree together with its own sub-menus.
    if (subMenu == openSubMenu)
        return;
    if (openSubMenu != nullptr)
        openSubMenu->detach();
    openSubMenu = subMenu;
    ComponentsContainer* container = getContainer();
    if (container == nullptr)
        return;
    if (subMenu == nullptr)
    {
        // The closed sub-menu was watching for presses elsewhere; this menu takes over.
        container->setPopupWatcher(this);
        return;
    }
    subMenu->invoker = this;
    // The sub-menu opens at the rows' right edge, a quarter of an unscaled row above the row's top
    // and never above 0. Example: row top 27 and item height 18 give y 27 - 4 = 23.
    subMenu->openAt(*container, { inner->getX() + inner->getWidth(),
                                  inner->getY() + std::max(0, rowTop - itemHeight / 4) });
}

void PopupMenu::detach()
{
    // Sub-menus go first, recursively, so no sub-menu stays in the tree without its parent.
    if (openSubMenu != nullptr)
    {
        openSubMenu->detach();
        openSubMenu = nullptr;
    }
    removeFromParent();
}

void PopupMenu::close()
{
    // The menu stays in the tree while update fades it out, and removes itself at 0.
    fade = 255;
    fadeDirection = -1;
}

void PopupMenu::closeTree()
{
    // Only menus in a tree fade, but the walk still goes into the sub-menu of every sub-menu row,
    // open or not.
    if (getParentComponent() != nullptr)
        close();
    for (Item* item : items)
        if (auto* sub = dynamic_cast<SubMenuItem*>(item); sub != nullptr && sub->getSubMenu() != nullptr)
            sub->getSubMenu()->closeTree();
}

void PopupMenu::closeAll()
{
    getTopMenu().closeTree();
}

PopupMenu& PopupMenu::getTopMenu() noexcept
{
    PopupMenu* top = this;
    while (top->parentMenu != nullptr)
        top = top->parentMenu;
    return *top;
}

bool PopupMenu::containsComponent(const Component* component) const noexcept
{
    // A component belongs to the menus when it is one of them or inside one, across all sub-menus
    // of the tree, open or not.
    if (component == this || component->isDescendantOf(this))
        return true;
    for (Item* item : items)
        if (auto* sub = dynamic_cast<SubMenuItem*>(item); sub != nullptr && sub->getSubMenu() != nullptr)
            if (sub->getSubMenu()->containsComponent(component))
                return true;
    return false;
}

//==============================================================================
Component::Rect PopupMenu::getPaintBounds() const
{
    const Rect b = getBounds();
    // Example: bounds 10, 10, 100 x 50 give 7, 7, 106 x 56.
    return { b.x - paintMarginPixels, b.y - paintMarginPixels, b.width + 2 * paintMarginPixels,
             b.height + 2 * paintMarginPixels };
}

void PopupMenu::mousePressedElsewhere(Component* component)
{
    ComponentsContainer* container = getContainer();
    // A press on any menu's rows leaves this menu as the watcher; the rows handle the press
    // themselves.
    if (component != nullptr && dynamic_cast<PopupMenuInnerComponent*>(component) != nullptr)
    {
        if (container != nullptr)
            container->setPopupWatcher(this); // still open: keep watching
        return;
    }
    // A press elsewhere in the same tree of menus keeps them open and gives focus back to this
    // menu's rows.
    if (component != nullptr && getTopMenu().containsComponent(component))
    {
        inner->grabKeyboardFocus();
        if (container != nullptr)
            container->setPopupWatcher(this);
        return;
    }
    // Anything else closes every menu and tells the top menu's listeners of the dismissal.
    closeAll();
    (void) tellTopMenuListeners([this](Listener& l) { l.menuDismissed(*this); });
}

template <typename Call>
bool PopupMenu::tellTopMenuListeners(Call&& call)
{
    // A listener may delete the menu (one made for a single choice): the notices end there.
    const WeakReference<Component> self(this);
    // The check runs between calls, so the notices stop once this menu is deleted, and the result
    // reports that.
    return callListeners(getTopMenu().listeners, call, [&self] { return !self.wasDeleted(); });
}

void PopupMenu::mouseUp(const MouseEvent& event)
{
    const int32_t index = getItemAt(event.y);
    // The menus start fading before any listener runs. A release on a sub-menu row, or on no row,
    // only closes them.
    closeAll();
    if (index < 0 || isSubMenu(index))
        return;
    const int32_t id = items[index]->id;
    // menuDismissed follows itemSelected only while this menu survives the first round of notices.
    if (tellTopMenuListeners([this, id](Listener& l) { l.itemSelected(*this, id); }))
        (void) tellTopMenuListeners([this](Listener& l) { l.menuDismissed(*this); });
}

void PopupMenu::update(Component*, int32_t)
{
    if (fadeDirection > 0)
    {
        if (fade <= 254)
        {
            // The min keeps the last step from passing 255: 240 becomes 255.
            fade = std::min(fade, 255 - fadeStep) + fadeStep;
            repaint();
        }
        if (fade >= 255)
            fadeDirection = 0;
    }
    else if (fadeDirection < 0)
    {
        if (fade > 0)
        {
            // The max keeps the last step from going below 0: 15 becomes 0.
            fade = std::max(fade, fadeStep) - fadeStep;
            repaint();
        }
        if (fade <= 0)
        {
            fadeDirection = 0;
            // Leaving the tree ends the fade-out; the menu itself lives on with its maker.
            removeFromParent();
        }
    }
}

void PopupMenu::paint(PaintContext& context)
{
    LookAndFeel::getFor(*this).drawPopupMenuBackground(context, getSize(), static_cast<uint8_t>(fade));
}

void PopupMenu::resized()
{
    // The viewport fills the menu, so the scroll bar, when shown, lies inside the width widened
    // for it in openAt.
    viewport->setBounds(0, 0, getWidth(), getHeight(), true);
}
} // namespace d1framework
