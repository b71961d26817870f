#pragma once

#include "framework/gui/Component.h"

namespace d1framework
{
/** The inner component of a viewport: it clips its children, lets clicks pass to them or to
    the viewport, and hands its children's moves and resizes on to the viewport's own
    childMoved and childResized, where the viewport updates its scroll bars. Owned by the
    viewport (its parent); main thread only. */
class HolderComponent : public Component
{
public:
    /** viewport: not owned; null for a holder that tells nobody. */
    explicit HolderComponent(Component* newViewport);

    Component* getViewport() const noexcept { return viewport; }

    void childMoved() override;
    void childResized() override;

private:
    Component* const viewport;
};
} // namespace d1framework
