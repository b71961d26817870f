#pragma once

#include "framework/foundation/GrowableArray.h"
#include "framework/foundation/Point.h"
#include "framework/gui/AnimatableComponent.h"

#include <cstdint>

namespace d1framework
{
/** A linear value control, vertical when higher than wide. Its value always lies within its
    range; the value's place in the range picks the filmstrip frame when one is set, else the
    look and feel draws it. Owned by its parent; main thread only. */
class Slider : public AnimatableComponent
{
public:
    /** Every operation does nothing by default. Not owned; a listener removes itself before
        it dies. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void sliderDragStarted(Slider& /*slider*/) {}
        virtual void sliderValueChanged(Slider& /*slider*/) {}
        virtual void sliderDragEnded(Slider& /*slider*/) {}
    };

    /** Kinds of notifyListeners. */
    enum NotificationKind
    {
        dragStarted = 0,
        valueChanged = 1,
        dragEnded = 2
    };

    Slider();

    /** Limited to the range; the current value again changes nothing and tells nobody. */
    void setValue(double newValue, bool notify) override;
    double getValue() override { return value; }
    Rect getPaintBounds() const override;
    void mouseMove(const MouseEvent& event) override;
    void mouseDrag(const MouseEvent& event) override;
    void mouseDown(const MouseEvent& event) override;
    void mouseUp(const MouseEvent& event) override;
    void mouseExit(const MouseEvent& event) override;
    /** Steps by the interval (a tenth with Shift); always true. */
    bool handleMouseWheel(const MouseEvent& event) override;
    /** Shift and Control are used (Control while the button is held restores the default). */
    bool keyPressed(const KeyPress& key) override;
    void paint(PaintContext& context) override;

    virtual bool isVertical() const { return getHeight() > getWidth(); }
    /** The last mouse position lies on the thumb. */
    virtual bool hitTest() const;

    /** Stores the range and limits the value to it. */
    void setRange(double newMinimum, double newMaximum, bool notify);
    double getMinimum() const noexcept { return minimum; }
    double getMaximum() const noexcept { return maximum; }
    void setDefaultValue(double newDefault) noexcept { defaultValue = newDefault; }
    double getDefaultValue() const noexcept { return defaultValue; }
    /** The wheel step. */
    void setInterval(float newInterval) noexcept { interval = newInterval; }
    /** With true, drags change the value silently and the change is reported on release. */
    void setNotifyOnRelease(bool shouldNotifyOnRelease) noexcept { notifyOnRelease = shouldNotifyOnRelease; }
    bool isNotifyOnRelease() const noexcept { return notifyOnRelease; }
    bool isDragging() const noexcept { return dragging; }

    /** Appends when absent. */
    void addListener(Listener* listener);
    void removeListener(Listener* listener);
    using Component::addListener;
    using Component::removeListener;
    /** One of NotificationKind to every listener; anything else does nothing. */
    void notifyListeners(int32_t kind);

protected:
    /** Limits v to the range and stores it; the filmstrip follows. Equal to the current value:
        nothing at all. With notify, the listeners and then the parent hear of it. */
    void setValueInternal(bool notify, double v);
    /** Stores v as it is: no limit, no repaint, no notification (for a paint that draws
        another value and puts the real one back). */
    void setValueQuietly(double v) noexcept { value = v; }
    /** The value's place in the range, 0..1; 0 for an empty range. */
    double getProportion() const noexcept;

private:
    GrowableArray<Listener*> sliderListeners;
    double minimum = 0.0;
    double maximum = 1.0;
    double value = 0.0;
    double defaultValue = 0.0;
    float interval = 0.001f;
    bool dragging = false;
    bool notifyOnRelease = false;
    Point<int32_t> mousePosition { -1, -1 };
    double dragStartValue = 0.0;
};
} // namespace d1framework
