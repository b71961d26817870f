#include "framework/foundation/Mutex.h"

namespace d1framework
{
Mutex::Mutex() noexcept
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

Mutex::~Mutex()
{
    pthread_mutex_destroy(&mutex);
}

void Mutex::lock() noexcept
{
    pthread_mutex_lock(&mutex);
    if (depth++ == 0)
        owner.store(pthread_self(), std::memory_order_relaxed);
}

void Mutex::unlock() noexcept
{
    if (--depth == 0)
        owner.store(pthread_t {}, std::memory_order_relaxed);
    pthread_mutex_unlock(&mutex);
}

bool Mutex::isHeldByCurrentThread() const noexcept
{
    // A thread writes its own id here only while it holds the mutex and clears it before
    // letting go, so it finds its id exactly while it holds the mutex; what it reads of
    // other threads does not matter.
    return owner.load(std::memory_order_relaxed) == pthread_self();
}

ScopedUnlockAll::ScopedUnlockAll(Mutex& mutexToRelease) noexcept : mutex(mutexToRelease)
{
    if (!mutex.isHeldByCurrentThread())
        return;
    numHolds = mutex.depth;
    for (int i = 0; i < numHolds; ++i)
        mutex.unlock();
}

ScopedUnlockAll::~ScopedUnlockAll()
{
    for (int i = 0; i < numHolds; ++i)
        mutex.lock();
}
} // namespace d1framework
