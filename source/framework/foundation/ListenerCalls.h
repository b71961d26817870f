#pragma once

#include "framework/foundation/GrowableArray.h"

#include <cstdint>

namespace d1framework
{
/** Calls call(listener) for each listener of the list in order, while the calls may change
    the list: a listener that removes itself (or one before it) does not make the next one
    miss its call, and one added meanwhile is called too. keepGoing() is asked before every
    call; when it answers false (the list's owner was deleted by a listener, say) the walk
    stops without touching the list again, and the answer is false. */
template <typename Listener, typename Call, typename KeepGoing>
bool callListeners(GrowableArray<Listener*>& listeners, Call&& call, KeepGoing&& keepGoing)
{
    for (int32_t i = 0;;)
    {
        if (!keepGoing())
            return false;
        if (i >= listeners.size())
            return true;
        Listener* const listener = listeners[i];
        call(*listener);
        if (!keepGoing())
            return false;
        // The next listener follows this one where it stands now; when this one has gone,
        // the next one moved into its place.
        const int32_t now = i < listeners.size() && listeners[i] == listener ? i : listeners.indexOf(listener);
        if (now >= 0)
            i = now + 1;
    }
}

/** The same for a list whose owner outlives the calls. */
template <typename Listener, typename Call>
void callListeners(GrowableArray<Listener*>& listeners, Call&& call)
{
    (void) callListeners(listeners, call, [] { return true; });
}
} // namespace d1framework
