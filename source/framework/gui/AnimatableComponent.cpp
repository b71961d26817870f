/*
 * Keeps a vertical filmstrip together with a frame count, a frame height and a value clamped to
 * 0..1. The value picks a frame index through proportionToIndex. paint copies that frame's rows of
 * the filmstrip to the component, shifted by the negated frame offset. With no frame count,
 * getPaintBounds falls back to the component's own bounds.
 */
#include "framework/gui/AnimatableComponent.h"

#include "framework/foundation/MathHelpers.h"
#include "framework/graphics/PaintContext.h"

#include <algorithm>

namespace d1framework
{
void AnimatableComponent::setImage(const Image& newFilmstrip, int32_t frames)
{
    if (newFilmstrip.isNull())
    {
        // A null picture clears every piece of filmstrip state, so hasFilmstrip and the paint
        // bounds both fall back to having nothing.
        frameCount = 0;
        frameHeight = 0;
        filmstrip = Image();
        return;
    }
    // A negative count would make every frame index negative: treat it like no frames.
    frameCount = std::max(frames, 0);
    // Integer division drops any rows left over: a picture 300 tall with 7 frames gives frames 42
    // tall, and its last 6 rows are never shown.
    frameHeight = frameCount > 0 ? newFilmstrip.getHeight() / frameCount : 0;
    filmstrip = newFilmstrip;
}

void AnimatableComponent::setAnimationValue(bool repaintNow, float newValue)
{
    // NaN is not above 0: it becomes 0 instead of reaching the frame index.
    animationValue = newValue > 0.0f ? std::min(newValue, 1.0f) : 0.0f;
    if (repaintNow)
        repaint();
}

void AnimatableComponent::setFrameOffset(Point<int32_t> offset)
{
    frameOffset = offset;
    repaint();
}

bool AnimatableComponent::hasFilmstrip() const noexcept
{
    // This tests the picture, not the frame count: a filmstrip set with 0 frames still paints, at
    // the component's height, from its top row.
    return filmstrip.getWidth() >= 1 && filmstrip.getHeight() >= 1;
}

int32_t AnimatableComponent::getFrameIndex() const noexcept
{
    return proportionToIndex(frameCount, animationValue);
}

Component::Rect AnimatableComponent::getPaintBounds() const
{
    if (frameCount < 1)
        return Component::getPaintBounds();
    // The x and y are in parent coordinates and are shifted by the negated offset, matching the
    // point paint draws the frame at. The size is one frame of the filmstrip.
    return { getX() - frameOffset.x, getY() - frameOffset.y, filmstrip.getWidth(), frameHeight };
}

void AnimatableComponent::paint(PaintContext& context)
{
    if (!hasFilmstrip())
        return;
    // Without frames, frameHeight is 0, so the source starts at row 0 and takes the component's
    // height.
    const int32_t height = frameCount > 0 ? frameHeight : getHeight();
    const Rect source { 0, getFrameIndex() * frameHeight, filmstrip.getWidth(), height };
    context.drawImageRect(filmstrip, source, -frameOffset.x, -frameOffset.y, isOpaque() ? 0u : 1u, 255);
}

void AnimatableComponent::update(Component*, int32_t) {}
} // namespace d1framework
