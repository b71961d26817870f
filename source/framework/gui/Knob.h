#pragma once

#include "framework/gui/Slider.h"

#include <cstdint>

namespace d1framework
{
/** The rotary control: a vertical drag turns it (up raises the value) at the drag sensitivity,
    a tenth as fast with Shift; pressing or releasing Shift mid-drag continues from where the
    value is. A double click, or a Control click, may restore the default value. Owned by its
    parent; main thread only. */
class Knob : public Slider
{
public:
    /** Bits of setResetMode. */
    enum ResetBits
    {
        resetOnDoubleClick = 1,
        resetOnControlClick = 2
    };

    Knob();

    /** Value change per pixel of vertical drag. */
    void setDragSensitivity(double newSensitivity) noexcept { dragSensitivity = newSensitivity; }
    double getDragSensitivity() const noexcept { return dragSensitivity; }
    /** Above 0, the value is drawn at the nearest of that many positions. */
    void setNumSteps(int32_t newSteps) noexcept { steps = newSteps; }
    int32_t getNumSteps() const noexcept { return steps; }
    void setResetMode(int32_t newMode) noexcept { resetMode = newMode; }
    int32_t getResetMode() const noexcept { return resetMode; }
    /** With true (the default), a press locks the window's mouse. */
    void setLockMouse(bool shouldLock) noexcept { lockMouseOnPress = shouldLock; }

    Rect getPaintBounds() const override;
    void mouseMove(const MouseEvent& event) override;
    void mouseDrag(const MouseEvent& event) override;
    void mouseDown(const MouseEvent& event) override;
    void mouseUp(const MouseEvent& event) override;
    void paint(PaintContext& context) override;

    /** The proportion 0..1 the knob is drawn at: the value's place in the range, quantised to
        the steps when there are any (one step draws 0). */
    double getDrawnProportion() const noexcept;

private:
    bool lockMouseOnPress = true;
    int32_t resetMode = resetOnDoubleClick;
    int32_t steps = 0;
    double dragSensitivity = 0.01;
    bool shiftAtAnchor = false;
    int32_t anchorDelta = 0;
    double anchorValue = 0.0;
};
} // namespace d1framework
