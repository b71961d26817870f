#pragma once

#include "framework/foundation/Point.h"
#include "framework/graphics/Image.h"
#include "framework/gui/Component.h"

#include <cstdint>

namespace d1framework
{
/** A component that shows one frame of a vertical filmstrip (frames of equal height stacked
    top to bottom), chosen by a value 0..1. Base of Slider, Knob and ToggleButton. Owned by its
    parent; main thread only. */
class AnimatableComponent : public Component
{
public:
    AnimatableComponent() = default;

    /** An empty picture leaves no filmstrip (frame count 0); otherwise frame height = picture
        height / frames (0 for frames 0). The picture is shared, not copied. */
    void setImage(const Image& filmstrip, int32_t frames);
    /** Limits the value to 0..1; repaints when asked. */
    void setAnimationValue(bool repaintNow, float newValue);
    float getAnimationValue() const noexcept { return animationValue; }
    /** Where the frame is drawn, negated: a frame larger than the component is drawn at
        (-offset.x, -offset.y). Repaints. */
    void setFrameOffset(Point<int32_t> offset);
    Point<int32_t> getFrameOffset() const noexcept { return frameOffset; }
    int32_t getFrameCount() const noexcept { return frameCount; }
    int32_t getFrameHeight() const noexcept { return frameHeight; }
    /** The filmstrip is at least 1 x 1 pixel. */
    bool hasFilmstrip() const noexcept;
    /** The nearest frame to the value: trunc((frame count - 1) x value + 0.5). */
    int32_t getFrameIndex() const noexcept;

    /** With frames, the frame's area in parent coordinates; else the component's own. */
    Rect getPaintBounds() const override;
    /** Draws the current frame (blended unless the component is opaque). */
    void paint(PaintContext& context) override;
    void update(Component* parent, int32_t index) override;

private:
    float animationValue = 0.0f;
    Image filmstrip;
    int32_t frameCount = 0;
    int32_t frameHeight = 0;
    Point<int32_t> frameOffset;
};
} // namespace d1framework
