#include "tandemAU/TandemComponent.h"

#include "tandemAU/TandemException.h"
#include "tandemAU/VSTPlugIn.h"

namespace d1tandem
{
VstTimeInfo* TandemComponent::getTimeInfo(VSTPlugIn& plugIn, std::int32_t)
{
    checkCaller(plugIn);
    return nullptr;
}
} // namespace d1tandem
