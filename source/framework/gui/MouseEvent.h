#pragma once

#include <cmath>
#include <cstdint>

namespace d1framework
{
class Component;

/** The state of one pointer source as components see it in their mouse calls. The container
    keeps one per source and updates it with every event; positions are relative to the
    component being called unless named root. Main thread only. */
class MouseEvent
{
public:
    /** The button of the last down or up: 1 left, 2 other, 4 right. */
    int32_t button = 0;
    int32_t x = 0;
    int32_t y = 0;
    /** The position at the first button down, frozen while any button is down. */
    int32_t mouseDownX = 0;
    int32_t mouseDownY = 0;
    int32_t rootX = 0;
    int32_t rootY = 0;
    int32_t rootMouseDownX = 0;
    int32_t rootMouseDownY = 0;
    /** The root position minus its value at the previous event; (0, 0) for a button down. */
    int32_t movementX = 0;
    int32_t movementY = 0;
    /** Wheel deltas in lines. */
    float wheelX = 0.0f;
    float wheelY = 0.0f;
    int32_t clickCount = 0;
    /** The component under the pointer when the first button went down. */
    Component* capturedComponent = nullptr;
    /** 1 Control, 2 Shift. */
    int32_t modifiers = 0;
    /** Bit set of the buttons down. */
    int32_t buttons = 0;
    /** The component the pointer is over, or that captured it. */
    Component* hoverComponent = nullptr;
    Component* previousHover = nullptr;

    int32_t getDragDeltaX() const noexcept { return x - mouseDownX; }
    int32_t getDragDeltaY() const noexcept { return y - mouseDownY; }
    int32_t getRootDragDeltaX() const noexcept { return rootX - rootMouseDownX; }
    int32_t getRootDragDeltaY() const noexcept { return rootY - rootMouseDownY; }
    /** The distance from the mouse-down point in root coordinates, truncated. */
    int32_t getDragDistance() const noexcept
    {
        const double dx = getRootDragDeltaX();
        const double dy = getRootDragDeltaY();
        return static_cast<int32_t>(std::sqrt(dx * dx + dy * dy));
    }
    bool isButtonDown(int32_t buttonBit) const noexcept { return (buttons & buttonBit) != 0; }
};
} // namespace d1framework
