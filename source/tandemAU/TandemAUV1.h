#pragma once

#include "tandemAU/TandemComponent.h"

namespace d1tandem
{
/** The Audio Unit instance made through the v1 component entry. Owned by the host's
    instance record, whose storage holds it from the entry's Open to its Close. Its
    selectors arrive as parameter blocks on whichever thread the host uses. */
class TandemAUV1 final : public TandemComponent
{
public:
    using TandemComponent::TandemComponent;
    ~TandemAUV1() override;

    /** Runs an AU selector (everything but Open, Close, CanDo and Version) with the
        arguments of its parameter block; 0x80008002 for a selector the entry does
        not route. Refusals throw, as the AU v2 methods' do. */
    OSStatus dispatchAUV1Selector(const ComponentParameters& block);

    /** What the entry's CanDo answers: the four component selectors and the routed AU ones. */
    static bool canDoSelector(SInt16 selector) noexcept;
};
} // namespace d1tandem
