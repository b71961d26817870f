#pragma once

#include "framework/foundation/GrowableArray.h"
#include "framework/foundation/String.h"
#include "framework/gui/AnimatableComponent.h"

#include <cstdint>

namespace d1framework
{
/** An on/off button: a click flips it, except that a selected button of a radio group stays
    on. With a filmstrip it shows the last frame when on and the first when off; without one
    the look and feel draws it. Owned by its parent; main thread only. */
class ToggleButton : public AnimatableComponent
{
public:
    /** Not owned; a listener removes itself before it dies. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void toggleStateChanged(ToggleButton& button) = 0;
    };

    explicit ToggleButton(const String& newText);

    bool getToggleState() const noexcept { return on; }
    /** The same state changes nothing at all. Switching on turns every other button of the
        radio group among the parent's children off, silently. */
    void setToggleState(bool shouldBeOn, bool notify);
    /** A negative id means no group. */
    void setRadioGroupId(int32_t newGroup) noexcept { radioGroup = newGroup; }
    int32_t getRadioGroupId() const noexcept { return radioGroup; }
    void setStyle(int32_t newStyle);
    int32_t getStyle() const noexcept { return style; }
    void setText(const String& newText) { text = newText; }
    const String& getText() const noexcept { return text; }
    /** Appends when absent. */
    void addListener(Listener* listener);
    void removeListener(Listener* listener);
    using Component::addListener;
    using Component::removeListener;

    /** On from 0.5 up. */
    void setValue(double value, bool notify) override;
    double getValue() override;
    Rect getPaintBounds() const override;
    void mouseDown(const MouseEvent& event) override;
    void update(Component* parent, int32_t index) override;
    void paint(PaintContext& context) override;

private:
    int32_t style = 0;
    int32_t radioGroup = -1;
    bool on = false;
    String text;
    GrowableArray<Listener*> toggleListeners;
};
} // namespace d1framework
