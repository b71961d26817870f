#pragma once

#include "framework/foundation/Size.h"

namespace d1framework
{
/** The size a host view needs so that the view inside it gets wantedViewSize
    while the host keeps its margins around the view: wanted + (host - view).
    A missing view counts as 0 x 0. The window peer resizes the host with it. */
constexpr Size<int> hostSizeKeepingMargins(Size<int> viewSize, Size<int> hostSize, Size<int> wantedViewSize) noexcept
{
    return { wantedViewSize.width + hostSize.width - viewSize.width,
             wantedViewSize.height + hostSize.height - viewSize.height };
}
} // namespace d1framework
