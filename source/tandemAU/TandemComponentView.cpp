#include "tandemAU/TandemComponent.h"

#include "tandemAU/TandemException.h"
#include "tandemAU/VSTPlugIn.h"

namespace d1tandem
{
D1ObjectRef TandemComponent::createView()
{
    return nullptr;
}

void TandemComponent::dropView()
{
}
} // namespace d1tandem
