#pragma once

#include <pthread.h>

#include <atomic>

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

    /** Whether the calling thread holds the mutex. Any thread; takes no lock. */
    bool isHeldByCurrentThread() const noexcept;

private:
    friend class ScopedUnlockAll;

    pthread_mutex_t mutex;
    // The holder (none: 0, never a thread's id) and how many times it holds the mutex;
    // written only by the holder.
    std::atomic<pthread_t> owner {};
    int depth = 0;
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

/** For the lifetime of the scope the calling thread holds none of a Mutex's locks: every
    hold it has is given up, and taken back (as many) when the scope ends. Nothing when the
    thread does not hold the mutex. Whatever the mutex guards may have changed meanwhile. */
class ScopedUnlockAll
{
public:
    explicit ScopedUnlockAll(Mutex& mutexToRelease) noexcept;
    ~ScopedUnlockAll();

    ScopedUnlockAll(const ScopedUnlockAll&) = delete;
    ScopedUnlockAll& operator=(const ScopedUnlockAll&) = delete;

private:
    Mutex& mutex;
    int numHolds = 0;
};
} // namespace d1framework
