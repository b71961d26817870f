#pragma once

#include "framework/gui/Component.h"
#include "framework/gui/ComponentsContainer.h"

#include <cstdint>

namespace d1framework
{
namespace test
{
/** A visible root of 400 x 400 in a container without window, for widget tests that feed
    pointer events through the container as a window would. */
class WidgetTree
{
public:
    static constexpr int32_t control = ComponentsContainer::modifierControl;
    static constexpr int32_t shift = ComponentsContainer::modifierShift;

    WidgetTree()
    {
        root = new Component();
        container.setRootComponent(root, true, true);
        container.setSize({ 400, 400 });
    }

    /** Adds a visible child (owned by the root from now on) at the bounds and returns it. */
    template <typename T>
    T* add(T* child, int32_t x, int32_t y, int32_t width, int32_t height)
    {
        root->addAndMakeVisible(child);
        child->setBounds(x, y, width, height, true);
        return child;
    }

    void move(int32_t x, int32_t y, int32_t modifiers = 0)
    {
        container.handleMouseEvent(0, ComponentsContainer::mouseMove, { x, y }, 0, 0, 0.0f, 0.0f, modifiers);
    }
    /** A move to the point, then the left button down there. */
    void press(int32_t x, int32_t y, int32_t modifiers = 0, int32_t clicks = 1)
    {
        move(x, y, modifiers);
        container.handleMouseEvent(0, ComponentsContainer::mouseDown, { x, y }, 1, clicks, 0.0f, 0.0f, modifiers);
    }
    void release(int32_t x, int32_t y, int32_t modifiers = 0)
    {
        container.handleMouseEvent(0, ComponentsContainer::mouseUp, { x, y }, 1, 1, 0.0f, 0.0f, modifiers);
    }
    void click(int32_t x, int32_t y, int32_t modifiers = 0)
    {
        press(x, y, modifiers);
        release(x, y, modifiers);
    }
    void wheel(int32_t x, int32_t y, float deltaY, int32_t modifiers = 0)
    {
        move(x, y, modifiers);
        container.handleMouseEvent(0, ComponentsContainer::mouseWheel, { x, y }, 0, 0, 0.0f, deltaY, modifiers);
    }

    ComponentsContainer container { nullptr };
    Component* root = nullptr; // owned by the container
};
} // namespace test
} // namespace d1framework
