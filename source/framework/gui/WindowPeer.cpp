/*
 * Keeps the peer factory that new windows use, starting with the platform's, which a test may
 * swap.
 */
#include "framework/gui/WindowPeer.h"

namespace d1framework
{
namespace
{
WindowPeer::Factory currentFactory = &createPlatformWindowPeer;
} // namespace

WindowPeer::Factory WindowPeer::setFactory(Factory newFactory)
{
    const Factory previous = currentFactory;
    // Keeps currentFactory non-null, so getFactory always returns a callable factory.
    currentFactory = newFactory != nullptr ? newFactory : &createPlatformWindowPeer;
    return previous;
}

WindowPeer::Factory WindowPeer::getFactory()
{
    return currentFactory;
}
} // namespace d1framework
