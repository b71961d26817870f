/*
 * Implements the component tree: parents own their children, and deleting any component deletes
 * its subtree. Bounds changes notify the component, its parent and its listeners. Repaint requests
 * are clipped up the chain of ancestors and handed to the root's container. The file also covers
 * hit testing, the per-frame update and scroll walks, and painting in two passes that skips areas
 * covered by later opaque components. Every tree walk runs on an explicit growable stack rather
 * than recursion. Calls to listeners and overridable handlers are guarded with weak references,
 * since any of them may delete the component.
 */
#include "framework/gui/Component.h"

#include "framework/foundation/ListenerCalls.h"
#include "framework/graphics/PaintContext.h"
#include "framework/gui/ComponentsContainer.h"
#include "framework/gui/LookAndFeel.h"
#include "framework/gui/RectangleRegion.h"
#include "framework/gui/Window.h"

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

namespace d1framework
{
namespace
{
// Process-wide, not per component. While it is nonzero, paintTree tints every dirty rectangle it
// painted.
int32_t debugRepaintOverlay = 0;

// While a component's destructor deletes its children, the deletions of deeper components are
// queued here and run by the outermost destructor, one after another: deleting a tree of any
// depth never nests destructors more than two levels.
GrowableArray<Component*>* deletionQueue = nullptr;

Rectangle<int32_t> intersection(const Rectangle<int32_t>& a, const Rectangle<int32_t>& b) noexcept
{
    return getIntersection(a, b);
}

// A width or height below 1 counts as empty, so negative sizes are empty too.
bool isEmptyRect(const Rectangle<int32_t>& r) noexcept
{
    return r.width < 1 || r.height < 1;
}
} // namespace

Component::Component() = default;

template <typename Call>
bool Component::callComponentListeners(Call&& call)
{
    // An empty listener list returns at once, without making a weak reference. true means the
    // component still lives.
    if (listeners.isEmpty())
        return true;
    const WeakReference<Component> self(this);
    return callListeners(listeners, call, [&self] { return !self.wasDeleted(); });
}

Component::~Component()
{
    // Whoever watches this component learns at once that it is going.
    weakReferenceMaster.clear();
    // The weak references are already cleared, so listeners are called without a deletion guard.
    callListeners(listeners, [this](Listener& l) { l.componentBeingDeleted(*this); });
    // A component with a parent leaves it through removeChildComponent, which also tells the
    // container. A root tells its own container directly.
    if (parent != nullptr)
        parent->removeChildComponent(this, false);
    else
        notifySubtreeLeaving(this);

    GrowableArray<Component*> queue;
    // Only the first destructor of a chain owns the queue. Destructors of the children it deletes
    // see a non-null queue and queue their own children instead of deleting them.
    const bool outermost = deletionQueue == nullptr;
    if (outermost)
        deletionQueue = &queue;
    while (children.size() > 0)
    {
        Component* last = children[children.size() - 1];
        children.removeAt(children.size() - 1);
        // Clearing the parent first makes the child's destructor take the root path, instead of
        // searching this component's shrinking child list.
        last->parent = nullptr;
        // Our own children go at once (the last one first); theirs wait in the queue.
        if (outermost || !deletionQueue->add(last))
            delete last;
    }
    if (!outermost)
        return;
    // Each queued component is a root by now. Its destructor queues its own children onto this
    // same queue, so the loop runs until the whole subtree is gone.
    while (!queue.isEmpty())
    {
        Component* next = queue[queue.size() - 1];
        queue.removeAt(queue.size() - 1);
        delete next;
    }
    // Reset so that the next deletion anywhere starts a new outermost chain.
    deletionQueue = nullptr;
}

//==============================================================================
void Component::setValue(double, bool) {}
double Component::getValue() { return 0.0; }

void Component::updateAndRepaint(Component* newParent, int32_t index)
{
    update(newParent, index);
    repaint();
}

void Component::setBounds(int32_t x, int32_t y, int32_t width, int32_t height, bool notify)
{
    setBoundsRectangle({ x, y, width, height }, notify);
}

void Component::setBoundsRectangle(Rect newBounds, bool notify)
{
    // Position and size are compared separately: only the changed aspect triggers moved/resized
    // hooks and listeners.
    const bool wasMoved = newBounds.x != bounds.x || newBounds.y != bounds.y;
    const bool wasResized = newBounds.width != bounds.width || newBounds.height != bounds.height;
    if (!wasMoved && !wasResized)
        return;
    // Repainting before and after the change invalidates both the old area and the new one.
    repaint();
    bounds = newBounds;
    if (wasResized)
        cacheDirty = true; // a picture made anew at the new size must be painted before it shows
    // Without notify, moved() and the parent's childMoved are skipped, but resized() still runs.
    if (wasMoved && notify)
    {
        moved();
        if (parent != nullptr)
            parent->childMoved();
    }
    if (wasResized)
    {
        resized();
        // Without notify, neither the parent nor the listeners hear of the resize.
        if (!notify)
        {
            repaint();
            return;
        }
        if (parent != nullptr)
            parent->childResized();
    }
    repaint();
    if (!notify)
        return;
    // Resize listeners hear first. If one of them deletes the component, the move listeners are
    // skipped.
    if (wasResized && !callComponentListeners([this](Listener& l) { l.componentResized(*this); }))
        return;
    if (wasMoved)
        (void) callComponentListeners([this](Listener& l) { l.componentMoved(*this); });
}

Component::Rect Component::getPaintBounds() const
{
    // The margin grows every side: bounds (10, 10, 20 x 20) with a margin of 2 give (8, 8, 24 x
    // 24), in parent coordinates.
    return { bounds.x - paintMargin, bounds.y - paintMargin, bounds.width + 2 * paintMargin,
             bounds.height + 2 * paintMargin };
}

String Component::getName() const { return name; }
// buttonsDown is raised by handleMouseDown and lowered by handleMouseUp, so this counts buttons
// still held.
bool Component::isMouseButtonDown() const { return buttonsDown > 0; }
Mouse::Cursor Component::getMouseCursor() const { return cursor; }
void Component::mouseMove(const MouseEvent&) {}
void Component::mouseDrag(const MouseEvent&) {}
void Component::mouseDown(const MouseEvent&) {}
void Component::mousePressedElsewhere(Component*) {}
void Component::mouseUp(const MouseEvent&) {}
void Component::mouseEnter(const MouseEvent&) {}
void Component::mouseExit(const MouseEvent&) {}
bool Component::handleMouseWheel(const MouseEvent&) { return false; }

void Component::startDrag(int64_t value, const Mouse::Cursor& dragCursor)
{
    if (ComponentsContainer* c = getContainer())
        c->startDrag(this, value, dragCursor);
}

void Component::itemDropped(Component*, Component*, int64_t, Point<int32_t>) {}
// The default accepts any item, but isDragTarget defaults to false, so getDragTargetAt passes over
// components that do not override it.
bool Component::isInterestedInDragItem(Component*, Component*, int64_t, Point<int32_t>) { return true; }
bool Component::filesDropped(Point<int32_t>, const GrowableArray<const String*>&) { return false; }
bool Component::isInterestedInFileDrag(Point<int32_t>, const GrowableArray<const String*>&) { return false; }
bool Component::isDragTarget() { return false; }

bool Component::keyPressed(const KeyPress& key)
{
    // Only key code 9 is handled: it moves the container's focus to the next component. It counts
    // as handled even when there is no container.
    if (key.keyCode != 9)
        return false;
    if (ComponentsContainer* c = getContainer())
        c->moveFocusToNext();
    return true;
}

bool Component::keyReleased(const KeyPress&) { return false; }
bool Component::focusedKeyDown(const KeyPress&) { return false; }
bool Component::focusedKeyUp(const KeyPress&) { return false; }

void Component::grabKeyboardFocus()
{
    if (!wantsKeyboardFocus())
        return;
    // Nothing happens when the component already has focus, so the focus hooks do not run again.
    if (ComponentsContainer* c = getContainer(); c != nullptr && c->getFocus() != this)
        c->setFocus(this);
}

void Component::focusGained() { repaint(); }
void Component::focusLost() { repaint(); }
bool Component::isPopup() const { return false; }

void Component::setVisible(bool shouldBeVisible)
{
    if (isVisible() == shouldBeVisible)
        return;
    setFlag(visibleFlag, shouldBeVisible);
    // Listeners see the new flag. If one of them deletes the component, the method stops here.
    if (!callComponentListeners([this](Listener& l) { l.componentVisibilityChanged(*this); }))
        return;
    // Hiding still invalidates the area the component leaves.
    setFlag(visibleFlag, true);
    // The flag is true for this repaint so that isShowing passes, then it is set back.
    repaint();
    setFlag(visibleFlag, shouldBeVisible);
}

void Component::setAlwaysOnTop(bool shouldBeOnTop)
{
    if (isAlwaysOnTop() == shouldBeOnTop)
        return;
    setFlag(alwaysOnTopFlag, shouldBeOnTop);
    repaint();
}

bool Component::isAlwaysOnTop() const { return hasFlag(alwaysOnTopFlag); }

void Component::repaint()
{
    const Rect paintBounds = getPaintBounds();
    // The paint bounds are moved into local coordinates: with a margin of 2 the area becomes (-2,
    // -2, width + 4, height + 4).
    repaintArea({ paintBounds.x - bounds.x, paintBounds.y - bounds.y, paintBounds.width, paintBounds.height });
}

void Component::repaintArea(Rect local)
{
    // Nothing is invalidated for a hidden component or one with a hidden ancestor.
    if (!isShowing())
        return;
    // The cached picture shows the old look until painted again.
    cacheDirty = true;
    Rect r = local;
    const Component* level = this;
    // At each level the area is clipped to that level's paint bounds in its own coordinates, then
    // moved into its parent's. For example, local (0, 0, 10 x 10) in a child at (5, 5) of a root
    // at (100, 50) becomes (5, 5, 10 x 10), then (105, 55, 10 x 10).
    for (; level != nullptr; level = level->parent)
    {
        const Rect levelBounds = level->getPaintBounds();
        r = intersection(r, { levelBounds.x - level->bounds.x, levelBounds.y - level->bounds.y, levelBounds.width,
                              levelBounds.height });
        // Once any ancestor clips the area away, nothing reaches the container.
        if (isEmptyRect(r))
            return;
        r.x += level->bounds.x;
        r.y += level->bounds.y;
        if (level->parent == nullptr)
            break;
    }
    // Only the root holds a container pointer. A tree whose root has none drops the request.
    if (ComponentsContainer* c = level != nullptr ? level->container : nullptr)
        c->repaintArea(r);
}

void Component::update(Component*, int32_t) {}
void Component::paint(PaintContext&) {}
void Component::moved() {}
void Component::resized() {}

void Component::childClicked(Component* child, int32_t reason)
{
    // Each default child hook forwards to the parent, so any ancestor can override one to watch
    // the events of all its descendants.
    if (parent != nullptr)
        parent->childClicked(child, reason);
}

void Component::childMouseDown(Component* child, const MouseEvent& event)
{
    if (parent != nullptr)
        parent->childMouseDown(child, event);
}

void Component::childMouseMove(Component* child, const MouseEvent& event)
{
    if (parent != nullptr)
        parent->childMouseMove(child, event);
}

void Component::childMouseDrag(Component* child, const MouseEvent& event)
{
    if (parent != nullptr)
        parent->childMouseDrag(child, event);
}

void Component::childMouseUp(Component* child, const MouseEvent& event)
{
    if (parent != nullptr)
        parent->childMouseUp(child, event);
}

void Component::childMoved() {}
void Component::childResized() {}
void Component::childBeingRemoved(Component*) {}

String Component::getTypeName() const
{
    // std::type_info::name gives an implementation-defined string of the dynamic type; it may be
    // mangled.
    return String(typeid(*this).name());
}

void Component::displayScaleChanged(double, double) {}
void Component::beforeRender() {}
void Component::afterRender() {}

//==============================================================================
Component* Component::getChildComponent(int32_t index) const noexcept
{
    // An index outside 0..size-1 gives null.
    return index >= 0 && index < children.size() ? children[index] : nullptr;
}

void Component::addChildComponent(Component* child, int32_t index)
{
    // A null child or the component itself is ignored.
    if (child == nullptr || child == this)
        return;
    // A negative or too-large index means append.
    if (index < 0 || index >= children.size())
        index = children.size();
    if (child->parent == this)
    {
        const int32_t current = children.indexOf(child);
        // Already at the asked place, nothing changes: with 3 children and the child at index 2,
        // index -1 becomes 3 and matches the end.
        if (current == index || (current == children.size() - 1 && index == children.size()))
            return;
    }
    // The child is detached from its current parent first, this one included, without being
    // deleted.
    if (child->parent != nullptr)
        child->parent->removeChildComponent(child, false);
    // Detaching from this same parent may shrink the list. Moving child 0 of 3 to index 3 leaves 2
    // children, so it goes to index 2, the end.
    index = std::min(index, children.size());
    if (!children.insertAt(index, child))
        return;
    child->parent = this;
    // The child's update sees its new parent and index before its area is repainted.
    child->updateAndRepaint(this, index);
}

void Component::addAndMakeVisible(Component* child, int32_t index)
{
    addChildComponent(child, index);
    if (child != nullptr)
        child->setVisible(true);
}

void Component::removeChildComponent(Component* child, bool deleteIt)
{
    const int32_t index = children.indexOf(child);
    if (index >= 0)
        removeChildComponentAt(index, deleteIt);
}

void Component::removeChildComponentAt(int32_t index, bool deleteIt)
{
    Component* child = getChildComponent(index);
    if (child == nullptr)
        return;
    // The child repaints while still attached, so its area is invalidated through this tree. The
    // hook and the container then hear of it before the link is cut.
    child->repaint();
    childBeingRemoved(child);
    notifySubtreeLeaving(child);
    // The index is looked up again, since the hook and the container calls run in between.
    children.removeAt(children.indexOf(child));
    child->parent = nullptr;
    if (deleteIt)
        delete child;
}

void Component::removeFromParent()
{
    if (parent != nullptr)
        parent->removeChildComponent(this, false);
}

void Component::removeAllChildren(bool deleteThem)
{
    // The container hears about every subtree before any child is detached. Unlike
    // removeChildComponentAt, there is no repaint and no childBeingRemoved hook.
    for (int32_t k = 0; k < children.size(); ++k)
        notifySubtreeLeaving(children[k]);
    while (children.size() > 0)
    {
        Component* last = children[children.size() - 1];
        children.removeAt(children.size() - 1);
        last->parent = nullptr;
        if (deleteThem)
            delete last;
    }
}

void Component::notifySubtreeLeaving(Component* top)
{
    // The container is looked up from this component. With no container, nothing is told.
    ComponentsContainer* c = getContainer();
    if (c == nullptr)
        return;
    // Depth first on a growable stack: trees of any depth.
    GrowableArray<Component*> stack;
    if (!stack.add(top))
        return;
    while (!stack.isEmpty())
    {
        Component* node = stack[stack.size() - 1];
        stack.removeAt(stack.size() - 1);
        c->componentRemoved(node);
        // Children are pushed last first, so the container hears the subtree in preorder, top
        // first.
        for (int32_t k = node->children.size(); --k >= 0;)
            (void) stack.add(node->children[k]);
    }
}

void Component::moveInZOrder(int32_t delta)
{
    if (parent == nullptr)
        return;
    const int32_t index = parent->children.indexOf(this);
    parent->children.removeAt(index);
    // Later children paint over earlier ones and are hit-tested first. The target is clamped at
    // both ends: with 4 children, index 1 and delta 5 give target 6, clamped to 3, the end.
    const int32_t target = std::max(0, index + delta);
    (void) parent->children.insertAt(std::min(target, parent->children.size()), this);
    parent->repaint();
}

Component* Component::findChildWithId(int64_t childId, bool recursive)
{
    // This component's own id is checked first, even in a non-recursive search.
    if (id == childId)
        return this;
    if (!recursive)
    {
        for (int32_t k = 0; k < children.size(); ++k)
            if (children[k]->id == childId)
                return children[k];
        return nullptr;
    }
    // A recursive search lists all descendants in preorder and returns the first match.
    GrowableArray<Component*> list;
    collectDescendants(list);
    for (Component* c : list)
        if (c->id == childId)
            return c;
    return nullptr;
}

bool Component::isDescendantOf(const Component* other) const noexcept
{
    // A component counts as its own descendant.
    for (const Component* c = this; c != nullptr; c = c->parent)
        if (c == other)
            return true;
    return false;
}

void Component::collectDescendants(GrowableArray<Component*>& list)
{
    // The list gets every descendant in preorder, this component excluded, and is appended to, not
    // cleared.
    GrowableArray<WalkLevel> stack;
    if (!stack.add({ this, 0 }))
        return;
    while (!stack.isEmpty())
    {
        WalkLevel& level = stack[stack.size() - 1];
        if (level.nextChild >= level.component->children.size())
        {
            stack.removeAt(stack.size() - 1);
            continue;
        }
        Component* child = level.component->children[level.nextChild++];
        (void) list.add(child);
        (void) stack.add({ child, 0 });
    }
}

Component* Component::getComponentAt(Point<int32_t> point)
{
    // The point is in window coordinates, matched against window positions. Any negative
    // coordinate is a miss.
    if (point.x < 0 || point.y < 0)
        return nullptr;
    // A component hit by the point answers the topmost child whose own answer intercepts the
    // mouse, else itself whatever its own flag (its parent then decides about it). The search
    // backtracks through the children from the last to the first on a growable stack.
    struct Level
    {
        Component* component;
        int32_t nextChild; // counts down
        int32_t originX;   // the component's window position
        int32_t originY;
    };
    auto contains = [point](const Component* c, int32_t x, int32_t y) {
        // The sums are taken in 64 bits so that a position plus a width cannot overflow.
        return c->isVisible() && point.x >= x && point.y >= y && int64_t { point.x } < int64_t { x } + c->bounds.width
            && int64_t { point.y } < int64_t { y } + c->bounds.height;
    };
    const Rect start = getBoundsInWindow(false);
    if (!contains(this, start.x, start.y))
        return nullptr;
    GrowableArray<Level> stack;
    if (!stack.add({ this, children.size() - 1, start.x, start.y }))
        return this;
    Component* answer = nullptr; // the answer of the level just finished
    while (!stack.isEmpty())
    {
        Level& level = stack[stack.size() - 1];
        if (answer != nullptr && answer->interceptsMouse())
        {
            // A child's answer that intercepts the mouse is this level's answer as well.
            stack.removeAt(stack.size() - 1);
            continue;
        }
        answer = nullptr;
        // All children were tried without an intercepting answer, so the level answers with its
        // own component.
        if (level.nextChild < 0)
        {
            answer = level.component;
            stack.removeAt(stack.size() - 1);
            continue;
        }
        Component* child = level.component->children[level.nextChild--];
        const int32_t x = level.originX + child->bounds.x;
        const int32_t y = level.originY + child->bounds.y;
        // A child that holds the point is searched in turn. If its level cannot be pushed, the
        // child itself is the answer.
        if (contains(child, x, y) && !stack.add({ child, child->children.size() - 1, x, y }))
            return child;
    }
    return answer;
}

Component* Component::getDragTargetAt(Point<int32_t> point)
{
    // The hit component, then each ancestor upward, until one says it is a drag target.
    for (Component* c = getComponentAt(point); c != nullptr; c = c->parent)
        if (c->isDragTarget())
            return c;
    return nullptr;
}

Component* Component::getTopLevelComponent() noexcept
{
    Component* c = this;
    while (c->parent != nullptr)
        c = c->parent;
    return c;
}

ComponentsContainer* Component::getContainer() const noexcept
{
    const Component* c = this;
    while (c->parent != nullptr)
        c = c->parent;
    // Only the root's container pointer is read; every other component reaches the container
    // through it.
    return c->container;
}

Window* Component::getWindow() const noexcept
{
    ComponentsContainer* c = getContainer();
    return c != nullptr ? c->getWindow() : nullptr;
}

Component::Rect Component::getBoundsInWindow(bool clip) const noexcept
{
    // Each ancestor's positions are added, the root's included. With clip, the rectangle is first
    // cut to each ancestor's local area.
    Rect r = bounds;
    for (const Component* a = parent; a != nullptr; a = a->parent)
    {
        if (clip)
            r = intersection(r, { 0, 0, a->bounds.width, a->bounds.height });
        r.x += a->bounds.x;
        r.y += a->bounds.y;
    }
    return r;
}

Component::Rect Component::getPaintBoundsInWindow(bool clip) const
{
    Rect r = getPaintBounds();
    for (const Component* a = parent; a != nullptr; a = a->parent)
    {
        if (clip)
            r = intersection(r, { 0, 0, a->bounds.width, a->bounds.height });
        r.x += a->bounds.x;
        r.y += a->bounds.y;
    }
    return r;
}

Point<int32_t> Component::localPointToScreen(Point<int32_t> point) const
{
    Window* window = getWindow();
    // Without a window, every conversion answers the zero point or an empty rectangle.
    if (window == nullptr)
        return {};
    const Rect inWindow = getBoundsInWindow(false);
    const Rectangle<int> screen = window->getScreenBounds();
    return { point.x + inWindow.x + screen.x, point.y + inWindow.y + screen.y };
}

Point<int32_t> Component::screenToLocal(Point<int32_t> point) const
{
    Window* window = getWindow();
    if (window == nullptr)
        return {};
    const Rect inWindow = getBoundsInWindow(false);
    const Rectangle<int> screen = window->getScreenBounds();
    return { point.x - inWindow.x - screen.x, point.y - inWindow.y - screen.y };
}

Component::Rect Component::localRectToScreen(Rect rect) const
{
    if (getWindow() == nullptr)
        return {};
    const Point<int32_t> topLeft = localPointToScreen({ rect.x, rect.y });
    // Only the corner is converted; the size stays.
    return { topLeft.x, topLeft.y, rect.width, rect.height };
}

double Component::getDisplayScale() const noexcept
{
    ComponentsContainer* c = getContainer();
    return c != nullptr ? c->getDisplayScale() : 1.0;
}

bool Component::isKeyDown(int32_t keyCode) const
{
    ComponentsContainer* c = getContainer();
    return c != nullptr && c->isKeyDown(keyCode);
}

bool Component::isAnyModifierKeyDown() const
{
    return isKeyDown(0x10000006) || isKeyDown(0x10000005) || isKeyDown(0x10000007);
}

bool Component::hasKeyboardFocus() const noexcept
{
    ComponentsContainer* c = getContainer();
    return c != nullptr && c->getFocus() == this;
}

void Component::giveAwayKeyboardFocus()
{
    // hasKeyboardFocus is only true with a container, so getContainer cannot be null here.
    if (hasKeyboardFocus())
        getContainer()->setFocus(nullptr);
}

void Component::notifyFocusLost(Component* newFocus)
{
    const WeakReference<Component> self(this);
    // focusLost repaints by default. The listeners are only called while the component still
    // lives.
    focusLost();
    if (!self.wasDeleted())
        (void) callComponentListeners([this, newFocus](Listener& l) { l.componentFocusLost(*this, newFocus); });
}

void Component::lockMouse()
{
    if (Window* window = getWindow())
        window->setMouseLocked(true);
}

void Component::setScrollPosition(Point<int32_t> position)
{
    // Scrolling moves the component without repainting it. The offsets add up until
    // flushPendingOffsets turns them into a container scroll: moving x from 0 to 10 and then to 4
    // leaves pendingDx at 4.
    if (position.x == bounds.x && position.y == bounds.y)
        return;
    pendingDx += position.x - bounds.x;
    pendingDy += position.y - bounds.y;
    bounds.x = position.x;
    bounds.y = position.y;
    const WeakReference<Component> self(this);
    // Unlike setBoundsRectangle, the parent's childMoved is not called and the cache is not marked
    // stale.
    moved();
    if (!self.wasDeleted())
        (void) callComponentListeners([this](Listener& l) { l.componentMoved(*this); });
}

void Component::updateVisibleTree(GrowableArray<WalkLevel>& stack)
{
    stack.clear();
    // A hidden component updates nothing. Hidden descendants are skipped together with their whole
    // subtrees.
    if (!isVisible())
        return;
    const WeakReference<Component> self(this);
    // A root is updated with index 0.
    update(parent, parent != nullptr ? parent->children.indexOf(this) : 0);
    if (self.wasDeleted() || !stack.add({ this, 0 }))
        return;
    // Levels hold indexes, not child pointers, so an update that adds or removes children
    // of its parent leaves the walk on live components.
    while (!stack.isEmpty())
    {
        WalkLevel& level = stack[stack.size() - 1];
        Component* node = level.component;
        if (level.nextChild >= node->children.size())
        {
            stack.removeAt(stack.size() - 1);
            continue;
        }
        const int32_t index = level.nextChild++;
        Component* child = node->children[index];
        if (!child->isVisible())
            continue;
        const WeakReference<Component> watched(child);
        child->update(node, index);
        // The walk does not descend into a child that was deleted or moved to another parent.
        if (watched.wasDeleted() || child->parent != node)
        {
            // It deleted itself or left: whatever moved into its place is next.
            if (index < node->children.size() && node->children[index] != child)
                stack[stack.size() - 1].nextChild = index;
            continue;
        }
        (void) stack.add({ child, 0 });
    }
}

void Component::flushPendingOffsets(GrowableArray<WalkLevel>& stack)
{
    ComponentsContainer* c = getContainer();
    stack.clear();
    // A level's nextChild of -1 means its node has not been handled yet. Nodes are handled in
    // preorder, and hidden subtrees keep their pending offsets.
    if (!isVisible() || !stack.add({ this, -1 }))
        return;
    while (!stack.isEmpty())
    {
        WalkLevel& level = stack[stack.size() - 1];
        Component* node = level.component;
        if (level.nextChild < 0)
        {
            level.nextChild = 0;
            if (node->pendingDx != 0 || node->pendingDy != 0)
            {
                if (c != nullptr)
                    c->scrollArea(node->getBoundsInWindow(true), node->pendingDx, node->pendingDy);
                // The offsets are cleared even when there is no container to scroll.
                node->pendingDx = node->pendingDy = 0;
            }
            continue;
        }
        if (level.nextChild >= node->children.size())
        {
            stack.removeAt(stack.size() - 1);
            continue;
        }
        Component* child = node->children[level.nextChild++];
        if (child->isVisible())
            (void) stack.add({ child, -1 });
    }
}

//==============================================================================
void Component::setMouseCursor(const Mouse::Cursor& newCursor)
{
    cursor = newCursor;
    // The new cursor shows at once only while the mouse is over the component.
    if (mouseOver)
        Mouse::setCurrentCursor(cursor);
}

void Component::setRepaintOnMouseActivity(bool enterExit, bool moveDrag, bool downUp) noexcept
{
    repaintOnEnterExit = enterExit;
    repaintOnMoveDrag = moveDrag;
    repaintOnDownUp = downUp;
}

void Component::setEnabled(bool shouldBeEnabled, bool repaintNow)
{
    if (isEnabled() == shouldBeEnabled)
        return;
    setFlag(enabledFlag, shouldBeEnabled);
    // Without repaintNow the change shows at the next repaint.
    if (repaintNow)
        repaint();
}

bool Component::isShowing() const noexcept
{
    // This checks the visible flags of this component and its ancestors only, not whether the tree
    // has a container.
    for (const Component* c = this; c != nullptr; c = c->parent)
        if (!c->isVisible())
            return false;
    return true;
}

void Component::addListener(Listener* listener)
{
    // A null listener or a duplicate is ignored.
    if (listener != nullptr)
        (void) listeners.addIfAbsent(listener);
}

void Component::removeListener(Listener* listener)
{
    (void) listeners.removeFirst(listener);
}

void Component::setColour(int32_t colourId, Colour colour)
{
    (void) colours.set(colourId, colour);
}

bool Component::hasColour(int32_t colourId) const noexcept
{
    return colours.contains(colourId);
}

Colour Component::findColour(int32_t colourId) const noexcept
{
    const Colour* found = colours.find(colourId);
    // A missing colour gives a fixed default colour, not an error.
    return found != nullptr ? *found : Colour(0xFF000000u);
}

void Component::setProperty(int32_t key, const Var& value)
{
    (void) properties.set(key, value);
}

Var* Component::getProperty(int32_t key) noexcept
{
    // The pointer points into the property map and is null when the key is absent.
    return properties.find(key);
}

bool Component::removeProperty(int32_t key)
{
    return properties.remove(key);
}

Image Component::renderToImage()
{
    // Only this component's own paint runs, not its children's, into a picture of its size.
    Image picture(bounds.width, bounds.height);
    PaintContext context(picture);
    const Rect saved = bounds;
    // The bounds sit at (0, 0) while painting, so paint code that reads the position sees the
    // origin.
    bounds.x = bounds.y = 0;
    paint(context);
    bounds.x = saved.x;
    bounds.y = saved.y;
    return picture;
}

void Component::setDebugRepaintOverlay(int32_t value) noexcept
{
    debugRepaintOverlay = value;
}

int32_t Component::getDebugRepaintOverlay() noexcept
{
    return debugRepaintOverlay;
}

//==============================================================================
// Every call out below may delete this component (a listener, a parent or the component
// itself closing a panel): each step runs only while it lives.
void Component::handleMouseEnter(const MouseEvent& event)
{
    const WeakReference<Component> self(this);
    mouseOver = true;
    if (repaintOnEnterExit)
        repaint();
    if (!self.wasDeleted())
        mouseEnter(event);
}

void Component::handleMouseExit(const MouseEvent& event)
{
    const WeakReference<Component> self(this);
    mouseOver = false;
    if (repaintOnEnterExit)
        repaint();
    if (!self.wasDeleted())
        mouseExit(event);
}

void Component::handleMouseMove(const MouseEvent& event)
{
    const WeakReference<Component> self(this);
    // The parent's hook runs before this component repaints and before its own handler.
    if (parent != nullptr)
        parent->childMouseMove(this, event);
    if (!self.wasDeleted() && repaintOnMoveDrag)
        repaint();
    if (!self.wasDeleted())
        mouseMove(event);
}

void Component::handleMouseDrag(const MouseEvent& event)
{
    const WeakReference<Component> self(this);
    if (parent != nullptr)
        parent->childMouseDrag(this, event);
    if (!self.wasDeleted() && repaintOnMoveDrag)
        repaint();
    if (!self.wasDeleted())
        mouseDrag(event);
}

void Component::handleMouseDown(const MouseEvent& event)
{
    const WeakReference<Component> self(this);
    // The count rises before the parent's hook runs, so isMouseButtonDown is already true there.
    ++buttonsDown;
    if (parent != nullptr)
        parent->childMouseDown(this, event);
    if (self.wasDeleted())
        return;
    if (repaintOnDownUp)
        repaint();
    // Order: the parent's hook, the repaint, the component's handler, then the listeners.
    mouseDown(event);
    if (!self.wasDeleted())
        (void) callComponentListeners([this, &event](Listener& l) { l.componentMouseDown(*this, event); });
}

void Component::handleMouseUp(const MouseEvent& event)
{
    const WeakReference<Component> self(this);
    --buttonsDown;
    if (repaintOnDownUp)
        repaint();
    // The order is not the reverse of handleMouseDown: listeners first, then the parent's hook,
    // then the component's handler. A listener that deletes the component stops the rest.
    if (!callComponentListeners([this, &event](Listener& l) { l.componentMouseUp(*this, event); }))
        return;
    if (parent != nullptr)
        parent->childMouseUp(this, event);
    if (!self.wasDeleted())
        mouseUp(event);
}

//==============================================================================
void Component::prepareForPaint(PaintRecord& record, Rect clip)
{
    using Level = PaintRecord::PrepareLevel;
    record.opaqueComponents.clear();
    int32_t counter = 0;
    GrowableArray<Level>& stack = record.prepareStack;
    stack.clear();
    // In preorder, each visible component gets its paint order and, when opaque, a place in the
    // list. Its paintRectangle becomes its paint bounds in the coordinates of the root's parent,
    // cut by the clip and by every clipping ancestor.
    auto visit = [&](Component* node, int32_t originX, int32_t originY, Rect levelClip) {
        node->paintOrder = counter++;
        if (node->isOpaque())
            (void) record.opaqueComponents.add(node);
        if (node->clipsChildren())
            levelClip = intersection(levelClip, { originX + node->bounds.x, originY + node->bounds.y,
                                                  node->bounds.width, node->bounds.height });
        const Rect paintBounds = node->getPaintBounds();
        node->paintRectangle = intersection({ paintBounds.x + originX, paintBounds.y + originY, paintBounds.width,
                                              paintBounds.height },
                                            levelClip);
        (void) stack.add({ node, 0, originX + node->bounds.x, originY + node->bounds.y, levelClip });
    };
    if (!isVisible())
        return;
    visit(this, 0, 0, clip);
    while (!stack.isEmpty())
    {
        Level& level = stack[stack.size() - 1];
        if (level.nextChild >= level.component->children.size())
        {
            stack.removeAt(stack.size() - 1);
            continue;
        }
        Component* child = level.component->children[level.nextChild++];
        const Level parentLevel = level; // visit may grow the stack
        if (child->isVisible())
            visit(child, parentLevel.originX, parentLevel.originY, parentLevel.clip);
    }
}

void Component::paintComponent(PaintContext& context)
{
    if (!isCachedSurface())
    {
        paint(context);
        return;
    }
    // The picture follows the component's size; a new one is blank, so it must be painted.
    if (cachedPicture.getWidth() != bounds.width || cachedPicture.getHeight() != bounds.height)
    {
        cachedPicture = Image(bounds.width, bounds.height);
        cacheDirty = true; // a new picture is blank until painted
    }
    if (cacheDirty)
    {
        PaintContext pictureContext(cachedPicture);
        // The picture is cleared to transparent first, so nothing from the previous look remains.
        pictureContext.fillRect({ 0, 0, bounds.width, bounds.height }, Colour(0, 0, 0, 0), false);
        const Rect saved = bounds;
        // The bounds sit at the origin while painting into the picture, as in renderToImage.
        bounds.x = bounds.y = 0;
        paint(pictureContext);
        bounds.x = saved.x;
        bounds.y = saved.y;
        cacheDirty = false;
    }
    // Blended, so that what the picture leaves transparent shows what lies beneath.
    context.drawImage(cachedPicture, 0, 0, 1, 255);
}

void Component::paintTree(PaintRecord& record, Rect clip)
{
    // Painting needs a context, a dirty region and a work region, and a non-empty dirty region.
    if (record.context == nullptr || record.dirty == nullptr || record.work == nullptr || record.dirty->isEmpty())
        return;
    prepareForPaint(record, clip);

    using Level = PaintRecord::PaintLevel;
    PaintContext& context = *record.context;
    GrowableArray<Level>& stack = record.paintStack;
    // The root is handed 0 in the first pass and 1 in the second. A component paints when its
    // on-top flag, as 1 or 0, equals the value it is handed. Its children are handed 0 once it has
    // painted, else its own value.
    for (int32_t pass = 0; pass < 2; ++pass)
    {
        stack.clear();
        // Steps 1 to 4 of one component; pushes a level for its children when it is visible.
        auto enter = [&](Component* node, Rect incomingClip, int32_t passValue) {
            if (!node->isVisible())
                return;
            const Rect r = intersection(node->paintRectangle, incomingClip);
            // With nothing left to paint, neither the component nor its subtree is entered: no
            // translation and no level.
            if (isEmptyRect(r))
                return;
            // The origin moves to the component's position, so its paint draws in local
            // coordinates. The translation is undone when its level is popped.
            context.translate(node->bounds.x, node->bounds.y);
            int32_t childPass = passValue;
            if ((node->isAlwaysOnTop() ? 1 : 0) == passValue)
            {
                // The work region is the dirty region inside this component's rectangle. Areas of
                // opaque components later in paint order are removed, since they paint over it.
                record.dirty->intersect(r, *record.work);
                if (!record.work->isEmpty())
                {
                    for (Component* opaque : record.opaqueComponents)
                        if (opaque->paintOrder > node->paintOrder)
                            record.work->subtract(intersection(opaque->paintRectangle, incomingClip));
                    // Each remaining rectangle is painted with its own clip, so paint can run
                    // several times for one component in a frame.
                    record.work->getRectangles(record.rectangles);
                    for (const Rect& piece : record.rectangles)
                    {
                        context.setClipRect(piece, false);
                        // The component's look and feel gives the font, at its height x the
                        // display scale; a context that has it already keeps it, so a steady
                        // frame allocates nothing.
                        LookAndFeel& lookAndFeel = LookAndFeel::getFor(*node);
                        const double fontHeight = lookAndFeel.getFontHeight() * record.displayScale;
                        if (context.getFont() != lookAndFeel.getFont() || context.getFontHeight() != fontHeight)
                        {
                            context.setFont(lookAndFeel.getFont());
                            context.setFontHeight(static_cast<float>(fontHeight));
                        }
                        node->paintComponent(context);
                    }
                }
                // Once the component has painted, its children are handed 0.
                childPass = 0;
            }
            (void) stack.add({ node, 0, node->clipsChildren() ? r : incomingClip, childPass });
        };
        enter(this, clip, pass);
        while (!stack.isEmpty())
        {
            Level& level = stack[stack.size() - 1];
            Component* node = level.component;
            if (level.nextChild >= node->children.size())
            {
                // Leaving a level undoes the translation made when it was entered.
                context.translate(-node->bounds.x, -node->bounds.y);
                stack.removeAt(stack.size() - 1);
                continue;
            }
            Component* child = node->children[level.nextChild++];
            // The level is copied because enter may grow the stack, as in prepareForPaint.
            const Level parentLevel = level;
            enter(child, parentLevel.childClip, parentLevel.childPass);
        }
    }

    if (debugRepaintOverlay != 0)
    {
        // One random half-transparent colour for the whole frame, so the areas painted in
        // different frames stand apart.
        const Colour tint(static_cast<uint8_t>(std::rand()), static_cast<uint8_t>(std::rand()),
                          static_cast<uint8_t>(std::rand()), 128);
        record.dirty->getRectangles(record.rectangles);
        // The origin is reset so that the dirty rectangles are filled where they lie, clipped to
        // the paint clip.
        context.resetOrigin();
        for (const Rect& piece : record.rectangles)
        {
            const Rect r = intersection(piece, clip);
            if (isEmptyRect(r))
                continue;
            context.setClipRect(r, false);
            context.fillRect(r, tint, true);
        }
    }
}
} // namespace d1framework
