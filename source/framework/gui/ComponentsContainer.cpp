/*
 * Sits between one window and a tree of components under a single root: it tracks which areas need
 * repainting, paints the tree into a pixel buffer, and routes mouse, key, focus and file-drop
 * input from the window to components. Repaint and scroll requests feed two regions, `dirty` and
 * `pending`; paint draws from `dirty`, and clearDirty empties both. Mouse state is kept in one
 * record per source, and because any call into a component may delete the window and this
 * container, the mouse code checks a weak reference after such calls. Anything leaving the tree
 * must pass through componentRemoved, so that no stored focus, hover, capture, drag, modal or
 * popup-watcher pointer is left pointing at it. Listeners hear of repaints, blits, scrolls and
 * focus changes.
 */
#include "framework/gui/ComponentsContainer.h"

#include "framework/graphics/PaintContext.h"
#include "framework/gui/FrameworkLifecycle.h"
#include "framework/gui/KeyPress.h"
#include "framework/gui/Mouse.h"
#include "framework/gui/Window.h"

#include <memory>

namespace d1framework
{
namespace
{
// The keys held down, shared by every container so that a key held while the focus moves
// between windows stays held. Main thread only; released at exit.
GrowableArray<int32_t>& heldKeys()
{
    // A function-local static is built on first use and destroyed at program exit.
    static GrowableArray<int32_t> keys;
    return keys;
}

bool isEmptyRect(const Rectangle<int32_t>& r) noexcept
{
    // A zero or negative side counts as empty; for example, 0x5 and 10x-1 are both empty.
    return r.width < 1 || r.height < 1;
}
} // namespace

// The window may be null (tools, tests); every use of it below checks for that first.
ComponentsContainer::ComponentsContainer(Window* newWindow) : window(newWindow) {}

ComponentsContainer::~ComponentsContainer()
{
    // A mouse call under way below learns at once that the container is gone.
    weakReferenceMaster.clear();
    // The root is cleared and detached before the delete, so code that runs while the tree is
    // destroyed finds no root here.
    Component* const old = root;
    root = nullptr;
    if (old != nullptr)
    {
        old->setContainer(nullptr);
        delete old;
    }
}

void ComponentsContainer::setRootComponent(Component* component, bool makeVisible, bool deleteOld)
{
    // Passing the current root again skips this block, so it is neither forgotten nor deleted,
    // only attached again below. With deleteOld false, the caller keeps the old tree.
    if (Component* const old = root; old != nullptr && old != component)
    {
        // Nothing may keep pointing into the tree that leaves.
        forgetSubtree(old);
        old->setContainer(nullptr);
        root = nullptr;
        if (deleteOld)
            delete old;
    }
    root = component;
    if (component == nullptr)
        return;
    component->setContainer(this);
    if (makeVisible)
        component->setVisible(true);
    // A new root learns the current scale as a change from 1.0; with a scale of 2.0 it gets
    // displayScaleChanged(2.0, 1.0).
    if (displayScale != 1.0)
        component->displayScaleChanged(displayScale, 1.0);
}

void ComponentsContainer::forgetSubtree(Component* top)
{
    // The top is cleared separately from the descendants it collects.
    componentRemoved(top);
    GrowableArray<Component*> descendants;
    top->collectDescendants(descendants);
    for (Component* c : descendants)
        componentRemoved(c);
}

Size<int32_t> ComponentsContainer::getSize() const noexcept
{
    // This reports the root's own size, not the stored `size` that setSize and repaintAll use;
    // with no root it is zero by zero.
    return root != nullptr ? root->getSize() : Size<int32_t> {};
}

void ComponentsContainer::setSize(Size<int32_t> newSize)
{
    // Setting an unchanged size costs nothing: no resize and no repaint.
    if (newSize == size)
        return;
    size = newSize;
    if (root != nullptr)
        root->setSize(size);
    repaintAll();
}

void ComponentsContainer::repaintAll()
{
    repaintArea({ 0, 0, size.width, size.height });
}

void ComponentsContainer::setDisplayScale(double newScale)
{
    // Scales are compared exactly; only a real change reaches the tree, with both old and new
    // values.
    if (newScale == displayScale)
        return;
    const double oldScale = displayScale;
    displayScale = newScale;
    if (root != nullptr)
        root->displayScaleChanged(newScale, oldScale);
}

//==============================================================================
void ComponentsContainer::repaintArea(Rect area)
{
    // Only the part inside the container enters the regions, but listeners get the area as asked.
    // With size 100x100, a request for {-10, 0, 20, 20} adds {0, 0, 10, 20}.
    const Rect inside = getIntersection(area, { 0, 0, size.width, size.height });
    if (!isEmptyRect(inside))
    {
        dirty.add(inside);
        pending.add(inside);
    }
    for (int32_t k = 0; k < listeners.size(); ++k)
        listeners[k]->repaintRequested(area);
}

// Returns false without touching the pixels when nothing is dirty. Otherwise it paints the tree
// into the buffer, clipped by the dirty region passed through paintRecord, and returns true even
// when there is no root. The regions are emptied only when clearAfter is set.
bool ComponentsContainer::paint(uint32_t* pixels, Size<int32_t> pixelSize, int32_t stride, bool clearAfter)
{
    if (dirty.isEmpty())
        return false;
    if (root != nullptr)
    {
        const Rect whole { 0, 0, pixelSize.width, pixelSize.height };
        // The whole context is set up on every call, because the shared context may have last been
        // used by another window.
        auto paintInto = [&](PaintContext& context) {
            context.resetOrigin();
            context.setPixels(pixels, pixelSize.width, pixelSize.height, stride);
            context.setClipRect(whole, false);
            paintRecord.context = &context;
            paintRecord.dirty = &dirty;
            paintRecord.work = &paintScratch;
            paintRecord.displayScale = displayScale;
            root->paintTree(paintRecord, root->getBounds());
            // The record drops the context pointer once painting ends, since the context is reset
            // right after.
            paintRecord.context = nullptr;
        };
        // The framework's one software paint context serves every window; outside the
        // framework's start-up (tools, tests) a context of our own does.
        if (PaintContext* shared = getSharedPaintContext())
        {
            paintInto(*shared);
            // It must not keep pointing at pixels it does not own.
            shared->setPixels(nullptr, 0, 0, 0);
            shared->resetOrigin();
        }
        else
        {
            // Made lazily and kept, so later paints outside the framework reuse it.
            if (ownPaintContext == nullptr)
                ownPaintContext = std::make_unique<PaintContext>();
            paintInto(*ownPaintContext);
            ownPaintContext->setPixels(nullptr, 0, 0, 0);
        }
    }
    if (clearAfter)
        clearDirty();
    return true;
}

void ComponentsContainer::clearDirty() noexcept
{
    dirty.clear();
    pending.clear();
}

const RectangleRegion& ComponentsContainer::getPendingRegion()
{
    const Size<int32_t> rootSize = getSize();
    // The result is written into `exposed`, which scrollArea also rebuilds, so the returned
    // reference is good only until the next scroll or call here. The clip uses the root's size via
    // getSize.
    pending.intersect({ 0, 0, rootSize.width, rootSize.height }, exposed);
    return exposed;
}

void ComponentsContainer::updateTree()
{
    if (root == nullptr)
        return;
    root->updateVisibleTree(walkStack);
    // Checked again: the first walk calls into components and may leave the container without a
    // root.
    if (root != nullptr)
        root->flushPendingOffsets(walkStack);
}

void ComponentsContainer::beforeRender()
{
    if (root != nullptr)
        root->beforeRender();
}

void ComponentsContainer::afterRender()
{
    if (root != nullptr)
        root->afterRender();
}

// Worked example: area {0, 0, 100, 100} with dy 10 gives a destination of {0, 10, 100, 90}, a
// source of {0, 0, 100, 90} and an exposed strip of {0, 0, 100, 10}.
void ComponentsContainer::scrollArea(Rect area, int32_t dx, int32_t dy)
{
    // Both regions move with the content, so areas already waiting for a repaint follow it.
    dirty.scroll(area, dx, dy);
    pending.scroll(area, dx, dy);
    const Rect destination = getIntersection(area, { area.x + dx, area.y + dy, area.width, area.height });
    const Rect source { destination.x - dx, destination.y - dy, destination.width, destination.height };
    exposed.clear();
    exposed.add(area);
    exposed.subtract(destination);
    exposed.getRectangles(exposedRects);
    const bool moved = !isEmptyRect(destination);
    // With blitting, listeners copy the still-valid pixels and only the exposed strips are
    // repainted. Without it, the whole area is announced for repaint and added to `pending`,
    // though the old content is still reported as scrolled.
    if (canBlit)
    {
        if (moved)
            for (int32_t k = 0; k < listeners.size(); ++k)
                listeners[k]->blitRequested(source, destination);
        for (int32_t k = 0; k < exposedRects.size(); ++k)
            repaintArea(exposedRects[k]);
        return;
    }
    for (int32_t k = 0; k < exposedRects.size(); ++k)
        repaintArea(exposedRects[k]);
    if (moved)
        for (int32_t k = 0; k < listeners.size(); ++k)
            listeners[k]->areaScrolled(source, destination);
    for (int32_t k = 0; k < listeners.size(); ++k)
        listeners[k]->repaintRequested(area);
    pending.add(area);
}

//==============================================================================
Component* ComponentsContainer::getComponentAt(Point<int32_t> position) const
{
    // Negative coordinates give no component without asking the tree.
    if (position.x < 0 || position.y < 0 || root == nullptr)
        return nullptr;
    return root->getComponentAt(position);
}

// Turns a window point into one relative to the component's window bounds. A component at (30, 40)
// sees the point (35, 50) as (5, 10); a null component leaves the point as it is.
Point<int32_t> ComponentsContainer::positionIn(const Component* component, Point<int32_t> windowPoint) noexcept
{
    if (component == nullptr)
        return windowPoint;
    const Rect r = component->getBoundsInWindow(false);
    return { windowPoint.x - r.x, windowPoint.y - r.y };
}

void ComponentsContainer::setHover(MouseEvent& record, Component* component)
{
    if (record.hoverComponent == component)
        return;
    Component* const old = record.hoverComponent;
    // previousHover is set only while the exit and enter handlers run, so they can see where the
    // pointer came from.
    record.previousHover = old;
    record.hoverComponent = component;
    if (old != nullptr)
        old->handleMouseExit(record);
    // The exit may have removed the new one from the tree.
    if (component != nullptr && record.hoverComponent == component)
        component->handleMouseEnter(record);
    record.previousHover = nullptr;
}

Component* ComponentsContainer::findDragTarget(Component* start) const
{
    // The walk starts with the component itself, then goes up through its parents, and stops at
    // the first drag target.
    for (Component* c = start; c != nullptr; c = c->getParentComponent())
        if (c->isDragTarget())
            return c;
    return nullptr;
}

void ComponentsContainer::handleMouseEvent(int32_t source, int32_t kind, Point<int32_t> position, int32_t button,
                                           int32_t numClicks, float wheelX, float wheelY, int32_t newModifiers)
{
    // The source indexes the records: anything else is not ours to guess at.
    if (source < 0 || source >= numMouseSources)
        return;
    MouseEvent& r = mouse[source];
    // Each call into a component may delete the window, and this container with it (a button
    // that closes it): nothing of the container is touched after that.
    const WeakReference<ComponentsContainer> self(this);

    // A window exit ignores the source and visits every record; each hover is cleared before its
    // exit handler runs, so a handler that calls back in does not see it again.
    if (kind == mouseExit)
    {
        // The pointer left the window: hovering ends, except for a source that holds a
        // button down on a captured component.
        for (MouseEvent& m : mouse)
            if (m.hoverComponent != nullptr && (m.buttons == 0 || m.capturedComponent == nullptr))
            {
                Component* const hover = m.hoverComponent;
                m.hoverComponent = nullptr;
                hover->handleMouseExit(m);
                if (self.wasDeleted())
                    return;
            }
        return;
    }

    // A press of a button already held gets a synthetic release first, so the earlier gesture ends
    // before the new one starts.
    if (kind == mouseDown && (r.buttons & button) != 0)
    {
        endLostPress(source, button);
        if (self.wasDeleted())
            return;
    }

    r.modifiers = newModifiers;
    Component* const target = getComponentAt(position);
    // While modal components exist, any event whose hit component is not one of them is refused,
    // including a hit on nothing. Only the hit component itself is checked, not its ancestors.
    if (!modalComponents.isEmpty() && !modalComponents.contains(target))
    {
        Mouse::setCurrentCursor(Mouse::Cursor::fromStandardType(refusedCursorType));
        return;
    }

    // While a button is held on a captured component, positions stay relative to that component,
    // even when the pointer is over another one.
    Component* const origin = r.buttons != 0 && r.capturedComponent != nullptr ? r.capturedComponent : target;
    const Point<int32_t> rootPosition = positionIn(root, position);
    // Movement is the change in root position since the last event, so moving from rootX 10 to 15
    // gives 5; a press starts from zero.
    if (kind != mouseDown)
    {
        r.movementX = rootPosition.x - r.rootX;
        r.movementY = rootPosition.y - r.rootY;
    }
    else
    {
        r.movementX = r.movementY = 0;
    }
    r.rootX = rootPosition.x;
    r.rootY = rootPosition.y;
    const Point<int32_t> local = positionIn(origin, position);
    r.x = local.x;
    r.y = local.y;

    if (kind == mouseDown)
    {
        r.clickCount = numClicks;
        r.button = button;
    }
    else if (kind == mouseUp)
    {
        r.button = button;
    }
    r.wheelX = wheelX;
    r.wheelY = wheelY;

    // Hover changes only while no button is held. The press position is refreshed on every
    // button-free event, so at a press it records where the press happened.
    if (r.buttons == 0)
    {
        setHover(r, target);
        if (self.wasDeleted())
            return;
        r.mouseDownX = r.x;
        r.mouseDownY = r.y;
        r.rootMouseDownX = r.rootX;
        r.rootMouseDownY = r.rootY;
    }

    switch (kind)
    {
    case mouseWheel:
        // The wheel event bubbles up until a component handles it. Adding each component's
        // position makes r.x and r.y relative to the next parent asked.
        for (Component* c = r.hoverComponent; c != nullptr; c = c->getParentComponent())
        {
            if (c->handleMouseWheel(r) || self.wasDeleted())
                break;
            // The position stays relative to the component asked.
            r.x += c->getX();
            r.y += c->getY();
        }
        break;

    case mouseDown:
        // The watcher is one-shot: it is cleared before it is told, so the handler may set a new
        // watcher.
        if (Component* const watcher = popupWatcher)
        {
            popupWatcher = nullptr;
            watcher->mousePressedElsewhere(target);
            if (self.wasDeleted())
                return;
        }
        // Capture goes to whatever is under the pointer at the first button of a gesture.
        if (r.buttons == 0)
            r.capturedComponent = target;
        // A press for a button already counted is delivered only as a multi-click.
        if ((r.buttons & button) == 0 || numClicks > 1)
        {
            r.buttons |= button;
            if (r.hoverComponent != nullptr)
                r.hoverComponent->handleMouseDown(r);
        }
        break;

    case mouseMove:
        if (dragSource != nullptr)
        {
            // During a drag, the cursor shows whether the nearest drag target up the chain would
            // take the item here.
            Component* const dropTarget = findDragTarget(target);
            const bool accepted = dropTarget != nullptr
                               && dropTarget->isInterestedInDragItem(dragSource, target, dragValue,
                                                                     positionIn(dropTarget, position));
            if (self.wasDeleted())
                return;
            Mouse::setCurrentCursor(Mouse::Cursor::fromStandardType(accepted ? acceptedCursorType : refusedCursorType));
        }
        if (r.hoverComponent != nullptr)
        {
            if (r.buttons == 0)
                r.hoverComponent->handleMouseMove(r);
            else
                r.hoverComponent->handleMouseDrag(r);
        }
        break;

    case mouseUp:
        // A release of a button not held is ignored. Once the last button is up, hover jumps to
        // whatever is now under the pointer.
        if ((r.buttons & button) != 0)
        {
            r.buttons &= ~button;
            if (r.hoverComponent != nullptr)
                r.hoverComponent->handleMouseUp(r);
            if (self.wasDeleted())
                return;
            if (r.buttons == 0)
                setHover(r, getComponentAt(position));
            if (self.wasDeleted())
                return;
        }
        if (r.buttons == 0 && dragSource != nullptr)
        {
            Component* const dragged = dragSource;
            const int64_t value = dragValue;
            // The drag is ended before any drop handler runs, so a handler may start a new drag.
            dragSource = nullptr;
            // The target is looked up again: the up may have changed the tree.
            Component* const hit = getComponentAt(position);
            if (Component* const dropTarget = findDragTarget(hit))
            {
                const Point<int32_t> at = positionIn(dropTarget, position);
                if (dropTarget->isInterestedInDragItem(dragged, hit, value, at))
                    dropTarget->itemDropped(dragged, hit, value, at);
                if (self.wasDeleted())
                    return;
            }
            if (hit != nullptr)
                Mouse::setCurrentCursor(hit->getMouseCursor());
        }
        break;

    default:
        break;
    }
    if (self.wasDeleted())
        return;

    // The hover component sets the cursor except during a drag, when the drag's cursor stays.
    if (r.hoverComponent != nullptr && dragSource == nullptr)
        Mouse::setCurrentCursor(r.hoverComponent->getMouseCursor());
}

void ComponentsContainer::endLostPress(int32_t source, int32_t button)
{
    // A press of a button we still hold down: its release never reached us (the window was
    // hidden, a grab took the pointer). The earlier press ends first, as its release would
    // have ended it: the pointer lock goes, and the held component gets its up where the
    // pointer was last seen, so its gesture ends.
    if (window != nullptr)
        window->setMouseLocked(false);
    // This re-enters handleMouseEvent with the last known position and modifiers, so the caller
    // must check whether the container still exists afterwards.
    handleMouseEvent(source, mouseUp, getLastMousePosition(source), button, 1, 0.0f, 0.0f, mouse[source].modifiers);
}

Component* ComponentsContainer::getComponentUnderMouse(bool captured) const noexcept
{
    // Only source 0 is consulted. A captured component counts only while a button is held.
    const MouseEvent& r = mouse[0];
    if (captured)
        return r.buttons != 0 ? r.capturedComponent : nullptr;
    return r.hoverComponent;
}

const MouseEvent* ComponentsContainer::getMouseEvent(int32_t source) const noexcept
{
    return source >= 0 && source < numMouseSources ? &mouse[source] : nullptr;
}

Point<int32_t> ComponentsContainer::getLastMousePosition(int32_t source) const noexcept
{
    const MouseEvent* record = getMouseEvent(source);
    if (record == nullptr)
        return {};
    // The records hold it relative to the root.
    const Point<int32_t> last { record->rootX, record->rootY };
    // With rootX 5 and the root at (20, 30), the result is (25, 35).
    return root != nullptr ? Point<int32_t> { last.x + root->getX(), last.y + root->getY() } : last;
}

void ComponentsContainer::startDrag(Component* source, int64_t value, const Mouse::Cursor& cursor)
{
    // A drag already under way is kept; a second start is ignored until it ends.
    if (dragSource != nullptr || source == nullptr)
        return;
    dragSource = source;
    dragValue = value;
    dragCursor = cursor;
    Mouse::setCurrentCursor(cursor);
}

//==============================================================================
void ComponentsContainer::updateModifiers()
{
    // The modifiers come from the shared held keys, so a key pressed while another window had the
    // focus still counts.
    int32_t now = 0;
    if (isKeyDown(KeyPress::controlKey))
        now |= modifierControl;
    if (isKeyDown(KeyPress::shiftKey))
        now |= modifierShift;
    if (isKeyDown(KeyPress::optionKey))
        now |= modifierOption;
    if (now == modifiers)
        return;
    modifiers = now;
    // Components under the pointer see the new modifiers at once.
    if (window != nullptr)
        window->sendMouseMoveAtLastPosition();
}

bool ComponentsContainer::keyDown(int32_t key, int32_t nativeKey)
{
    (void) heldKeys().addIfAbsent(key);
    updateModifiers();
    if (root == nullptr)
        return false;
    const KeyPress press { key, nativeKey };
    // The root gets the first chance at the key. After that the press bubbles from the focused
    // component up through its parents until one handles it.
    if (root->focusedKeyDown(press))
        return true;
    for (Component* c = focusedComponent; c != nullptr; c = c->getParentComponent())
        if (c->keyPressed(press))
            return true;
    return false;
}

bool ComponentsContainer::keyUp(int32_t key, int32_t nativeKey)
{
    (void) heldKeys().removeFirst(key);
    updateModifiers();
    if (root == nullptr)
        return false;
    const KeyPress press { key, nativeKey };
    if (root->focusedKeyUp(press))
        return true;
    for (Component* c = focusedComponent; c != nullptr; c = c->getParentComponent())
        if (c->keyReleased(press))
            return true;
    return false;
}

bool ComponentsContainer::isKeyDown(int32_t key) const noexcept
{
    return heldKeys().contains(key);
}

void ComponentsContainer::setFocus(Component* component)
{
    if (component == focusedComponent)
        return;
    Component* const old = focusedComponent;
    focusedComponent = component;
    // Key events reach the window only while a component of it has the focus; otherwise
    // they stay with the host.
    if (window != nullptr && (old == nullptr) != (component == nullptr))
        window->setWantsKeyboardFocus(component != nullptr);
    if (old != nullptr)
        old->notifyFocusLost(component);
    if (component != nullptr)
        component->focusGained();
    for (int32_t k = 0; k < listeners.size(); ++k)
        listeners[k]->focusChanged(component);
}

Component* ComponentsContainer::moveFocusToNext()
{
    if (root == nullptr)
        return nullptr;
    GrowableArray<Component*> all;
    root->collectDescendants(all);
    const int32_t count = all.size();
    const int32_t current = focusedComponent != nullptr ? all.indexOf(focusedComponent) : -1;
    // From the entry after the focused one round to the one before it; without a focused
    // component that is every entry from the first.
    for (int32_t step = 1; step <= count; ++step)
    {
        // Worked example: with 5 components and the focus at 2, the order is 3, 4, 0, 1, then 2
        // ends the loop. With no focus (-1), the order is 0 through 4.
        const int32_t index = (current + step) % count;
        if (index == current)
            break;
        Component* const candidate = all[index];
        // A component that does not show cannot be typed into.
        if (candidate->wantsKeyboardFocus() && candidate->isShowing())
        {
            candidate->grabKeyboardFocus();
            return candidate;
        }
    }
    return nullptr;
}

void ComponentsContainer::addModalComponent(Component* component)
{
    // Null is ignored, and a component already modal is not added twice.
    if (component != nullptr)
        (void) modalComponents.addIfAbsent(component);
}

void ComponentsContainer::removeModalComponent(Component* component)
{
    (void) modalComponents.removeFirst(component);
}

//==============================================================================
bool ComponentsContainer::isInterestedInFileDrag(Point<int32_t> position, const GrowableArray<const String*>& files)
{
    // The first component up the chain from the hit that is interested answers for the window.
    for (Component* c = getComponentAt(position); c != nullptr; c = c->getParentComponent())
        if (c->isInterestedInFileDrag(positionIn(c, position), files))
            return true;
    return false;
}

bool ComponentsContainer::filesDropped(Point<int32_t> position, const GrowableArray<const String*>& files)
{
    for (Component* c = getComponentAt(position); c != nullptr; c = c->getParentComponent())
    {
        const Point<int32_t> local = positionIn(c, position);
        // A component that is interested but does not take the files lets its parent try.
        if (c->isInterestedInFileDrag(local, files) && c->filesDropped(local, files))
            return true;
    }
    return false;
}

void ComponentsContainer::componentRemoved(Component* component)
{
    // Each stored pointer that names the component is cleared, in every mouse record as well as
    // the container's own fields.
    if (component == nullptr)
        return;
    if (popupWatcher == component)
        popupWatcher = nullptr;
    if (focusedComponent == component)
    {
        focusedComponent = nullptr;
        // Nothing of ours has the focus now: the keys go back to the host, as setFocus gives them.
        if (window != nullptr)
            window->setWantsKeyboardFocus(false);
    }
    if (dragSource == component)
        dragSource = nullptr;
    (void) modalComponents.removeFirst(component);
    for (MouseEvent& m : mouse)
    {
        if (m.capturedComponent == component)
            m.capturedComponent = nullptr;
        if (m.hoverComponent == component)
            m.hoverComponent = nullptr;
        if (m.previousHover == component)
            m.previousHover = nullptr;
    }
}

void ComponentsContainer::addListener(Listener* listener)
{
    // Null is ignored and duplicates are kept out, so each listener hears each event once.
    if (listener != nullptr)
        (void) listeners.addIfAbsent(listener);
}

void ComponentsContainer::removeListener(Listener* listener)
{
    (void) listeners.removeFirst(listener);
}
} // namespace d1framework
