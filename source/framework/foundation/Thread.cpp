#include "framework/foundation/Thread.h"

#include "framework/foundation/MainLoop.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <time.h>

namespace d1framework
{
// Shared by the Thread and the running thread's own body, so a Thread that
// deletes itself inside run() leaves the body something valid to finish with.
struct Thread::NativeThread
{
    std::thread thread;
    std::thread::id threadId; // kept after a detach, which clears thread's own id
    std::mutex startLock; // held while the starter stores the thread, so run() sees it stored
    std::atomic<bool> shouldExit { false };
    std::atomic<bool> isExecuting { false };
};

Thread::~Thread()
{
    stopNativeThread(*this);
}

void startNativeThread(Thread& thread, int priority)
{
    if (thread.nativeThread != nullptr)
    {
        if (thread.nativeThread->isExecuting)
            return;
        stopNativeThread(thread); // run() has returned: join and forget it
    }

    setNativeThreadPriority(thread, priority);

    auto native = std::make_shared<Thread::NativeThread>();
    native->isExecuting = true;
    const std::lock_guard<std::mutex> starting(native->startLock);
    thread.nativeThread = native;
    try
    {
        Thread* user = &thread;
        native->thread = std::thread([native, user] {
            {
                const std::lock_guard<std::mutex> started(native->startLock);
            }
            user->run();
            native->isExecuting = false; // user may be gone by now: only native is touched
        });
        native->threadId = native->thread.get_id();
    }
    catch (const std::system_error&)
    {
        thread.nativeThread.reset(); // refused by the system: stays not started
    }
}

void setNativeThreadPriority(Thread& thread, int priority)
{
    thread.priority = priority;
}

void stopNativeThread(Thread& thread)
{
    const std::shared_ptr<Thread::NativeThread> native = thread.nativeThread;
    if (native == nullptr)
        return;

    native->shouldExit = true;
    if (native->threadId == std::this_thread::get_id())
    {
        // From run() itself (a Thread deleting itself, say): it cannot wait for
        // itself. Detached, it ends on its own; the flag stays readable.
        if (native->thread.joinable())
            native->thread.detach();
        return;
    }
    if (native->thread.joinable())
        native->thread.join();
    else
        while (native->isExecuting) // it stopped itself earlier and was detached
            sleepMilliseconds(1);
    thread.nativeThread.reset();
}

bool isNativeThreadRunning(Thread& thread)
{
    return thread.nativeThread != nullptr && thread.nativeThread->isExecuting;
}

bool nativeThreadShouldExit(Thread& thread)
{
    return thread.nativeThread != nullptr && thread.nativeThread->shouldExit;
}

void sleepMilliseconds(int ms)
{
    if (ms <= 0)
        return;
    timespec duration { ms / 1000, static_cast<long>(ms % 1000) * 1000000L };
    while (nanosleep(&duration, &duration) != 0 && errno == EINTR)
    {
        // interrupted by a signal: sleep the rest
    }
}

bool isMainThread()
{
    return MainLoop::getInstance().isMainThread();
}
} // namespace d1framework
