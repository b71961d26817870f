#pragma once

#include <pthread.h>

namespace d1framework
{
/** A recursive mutex: the holding thread may lock again and must unlock as often. */
class Mutex
{
public:
    Mutex() noexcept;
    ~Mutex();

    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() noexcept;
    void unlock() noexcept;

private:
    pthread_mutex_t mutex;
};

/** Holds a Mutex for the lifetime of the scope. */
class ScopedLock
{
public:
    explicit ScopedLock(Mutex& mutexToHold) noexcept : mutex(&mutexToHold) { mutex->lock(); }
    ~ScopedLock() { mutex->unlock(); }

    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    Mutex* mutex;
};
} // namespace d1framework
