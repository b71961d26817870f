#pragma once

#include <cstdint>
#include <memory>

namespace d1framework
{
/** A thread of a subclass's own: run() executes on it once started with
    startNativeThread. Nothing in the framework starts one. Stop the thread in
    the subclass's destructor (run() may use the subclass's members); the base
    destructor stops and joins it too, as a last resort. */
class Thread
{
public:
    Thread() = default;
    virtual ~Thread();

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    /** Runs on the thread; should return soon after nativeThreadShouldExit becomes true. */
    virtual void run() = 0;

    /** 0..10; 5 is normal. */
    int32_t getPriority() const noexcept { return priority; }

private:
    struct NativeThread;

    friend void startNativeThread(Thread&, int);
    friend void setNativeThreadPriority(Thread&, int);
    friend void stopNativeThread(Thread&);
    friend bool isNativeThreadRunning(Thread&);
    friend bool nativeThreadShouldExit(Thread&);

    std::shared_ptr<NativeThread> nativeThread; // null when not started
    int32_t priority = 5;
};

/** Starts run() on a new thread. Nothing while the thread is still running;
    a thread whose run() has returned is joined and started anew. A thread
    the system refuses leaves the Thread not started. */
void startNativeThread(Thread& thread, int priority);
/** Stores the priority (0..10). Linux gives ordinary threads one fixed
    scheduling priority, so the running thread is left as it is. */
void setNativeThreadPriority(Thread& thread, int priority);
/** Asks run() to return (nativeThreadShouldExit), waits for it and forgets the
    thread. Called on the thread itself, it only asks. Nothing when not started. */
void stopNativeThread(Thread& thread);
/** Started and run() has not returned. */
bool isNativeThreadRunning(Thread& thread);
/** The thread has been asked to stop. For run() to poll. */
bool nativeThreadShouldExit(Thread& thread);

/** Sleeps the calling thread; nothing for ms <= 0. */
void sleepMilliseconds(int ms);
/** Whether the calling thread is the main loop's main thread (MainLoop::isMainThread). */
bool isMainThread();
} // namespace d1framework
