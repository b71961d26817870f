/*
 * Passes each child move and resize on to the viewport given at construction, and does nothing
 * when that viewport is null.
 */
#include "framework/gui/HolderComponent.h"

namespace d1framework
{
HolderComponent::HolderComponent(Component* newViewport) : viewport(newViewport)
{
    setClipsChildren(true);
    setInterceptsMouse(false);
}

void HolderComponent::childMoved()
{
    if (viewport != nullptr)
        viewport->childMoved();
}

void HolderComponent::childResized()
{
    if (viewport != nullptr)
        viewport->childResized();
}
} // namespace d1framework
