#include "tandemAU/TandemComponent.h"

#include "tandemAU/TandemException.h"
#include "tandemAU/VSTPlugIn.h"

#include <cstdio>

namespace d1tandem
{
void TandemComponent::getVendor(VSTPlugIn& plugIn, char* text)
{
    checkCaller(plugIn);
    std::snprintf(text, 64, "%s", "Larkmoor Softworks");
}

void TandemComponent::getProduct(VSTPlugIn& plugIn, char* text)
{
    checkCaller(plugIn);
    std::snprintf(text, 64, "%s", "Tandem");
}

std::int32_t TandemComponent::getVersion(VSTPlugIn& plugIn)
{
    checkCaller(plugIn);
    return 0x10000;
}

bool TandemComponent::canDo(VSTPlugIn& plugIn, const char*)
{
    checkCaller(plugIn);
    return false;
}

void TandemComponent::beginEdit(VSTPlugIn& plugIn, std::int32_t)
{
    checkCaller(plugIn);
}

void TandemComponent::automate(VSTPlugIn& plugIn, std::int32_t, float)
{
    checkCaller(plugIn);
}

void TandemComponent::endEdit(VSTPlugIn& plugIn, std::int32_t)
{
    checkCaller(plugIn);
}

bool TandemComponent::isIOPinConnected(VSTPlugIn& plugIn, bool, std::int32_t)
{
    checkCaller(plugIn);
    return true;
}

void TandemComponent::updateDisplay(VSTPlugIn& plugIn)
{
    checkCaller(plugIn);
}

void TandemComponent::resizeWindow(VSTPlugIn& plugIn, std::int32_t, std::int32_t)
{
    checkCaller(plugIn);
}
} // namespace d1tandem
