/*
 * Reports the editor's size to the host as a rectangle at the origin. setSize clamps each side to
 * 0 .. maxRectSize when it is set, so the 16-bit casts in getRect never cut a value.
 */
#include "framework/gui/VST2EditorBase.h"

#include <algorithm>

namespace d1framework
{
VST2EditorBase::VST2EditorBase(AudioEffect* owningEffect) : AEffEditor(owningEffect) {}

bool VST2EditorBase::getRect(ERect** rectOut)
{
    rect.top = 0;
    rect.left = 0;
    // The sizes are within 16 bits already (setSize).
    rect.bottom = static_cast<int16_t>(height);
    rect.right = static_cast<int16_t>(width);
    if (rectOut != nullptr)
        *rectOut = &rect;
    return true;
}

Size<int> VST2EditorBase::boundSize(Size<int> newSize) noexcept
{
    // For example, a width of 40000 becomes 32767 and a height of -5 becomes 0.
    return { std::clamp(newSize.width, 0, int { maxRectSize }), std::clamp(newSize.height, 0, int { maxRectSize }) };
}

void VST2EditorBase::setSize(Size<int> newSize) noexcept
{
    const Size<int> bounded = boundSize(newSize);
    width = bounded.width;
    height = bounded.height;
}
} // namespace d1framework
