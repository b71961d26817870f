#include "framework/foundation/DeletedAtShutdown.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace d1framework
{
namespace
{
// Constant-initialised, so objects registered by other files' static
// initialisers find a valid (empty) registry whatever the initialisation order.
// Plain storage rather than a GrowableArray: an array's destructor could run at
// exit before deleteRemainingAtExit and leave it reading freed memory.
struct Registry
{
    DeletedAtShutdown** objects;
    int count;
    int capacity;
    bool exitHandlerInstalled;
};

Registry registry = { nullptr, 0, 0, false };

void deleteRemainingAtExit()
{
    DeletedAtShutdown::deleteAll();
    std::free(registry.objects);
    registry.objects = nullptr;
    registry.capacity = 0;
}

void append(DeletedAtShutdown* object)
{
    if (registry.count == registry.capacity)
    {
        const int newCapacity = registry.count + std::max(5, registry.count / 2);
        auto* grown = static_cast<DeletedAtShutdown**>(
            std::realloc(registry.objects, sizeof(DeletedAtShutdown*) * static_cast<size_t>(newCapacity)));
        if (grown == nullptr)
            return; // out of memory: the object is simply not deleted at shutdown
        registry.objects = grown;
        registry.capacity = newCapacity;
    }
    registry.objects[registry.count++] = object;

    if (!registry.exitHandlerInstalled)
    {
        registry.exitHandlerInstalled = true;
        std::atexit(deleteRemainingAtExit);
    }
}

void remove(DeletedAtShutdown* object)
{
    for (int i = 0; i < registry.count; ++i)
    {
        if (registry.objects[i] == object)
        {
            std::memmove(registry.objects + i, registry.objects + i + 1,
                         sizeof(DeletedAtShutdown*) * static_cast<size_t>(registry.count - i - 1));
            --registry.count;
            return;
        }
    }
}
} // namespace

DeletedAtShutdown::DeletedAtShutdown()
{
    append(this);
}

DeletedAtShutdown::~DeletedAtShutdown()
{
    remove(this);
}

void DeletedAtShutdown::deleteAll()
{
    // The entry leaves the registry before it is deleted, so its destructor
    // finds nothing to remove; anything it registers joins this same loop.
    while (registry.count >= 1)
    {
        DeletedAtShutdown* newest = registry.objects[--registry.count];
        delete newest;
    }
}

int DeletedAtShutdown::getNumRegistered() noexcept
{
    return registry.count;
}
} // namespace d1framework
