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
}

void Mutex::unlock() noexcept
{
    pthread_mutex_unlock(&mutex);
}
} // namespace d1framework
