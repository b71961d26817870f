#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace d1test
{
/** Holds a processing block inside itself while a test makes control calls from another
    thread: the audio thread calls hold() from inside the block and stays there until
    release(). No timing is measured: runWhileHeld() only turns a call that waits for the
    held block (and so would never return) into a failure instead of a hang. */
class BlockGate
{
public:
    /** Called on the audio thread inside the block. */
    void hold()
    {
        std::unique_lock<std::mutex> lock(mutex);
        inside = true;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
    }

    /** For a plain function pointer hook: context is the gate. */
    static void holdGate(void* context) { static_cast<BlockGate*>(context)->hold(); }

    void waitUntilInside()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return inside; });
    }

    void release()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }

    /** Runs calls on a thread of their own while the block is held, then releases the
        block. True when the calls completed while it was still held; false when they were
        still waiting after a minute (they then complete once the block is released). */
    bool runWhileHeld(const std::function<void()>& calls)
    {
        waitUntilInside();
        bool done = false;
        std::thread control([&] {
            calls();
            const std::lock_guard<std::mutex> lock(mutex);
            done = true;
            changed.notify_all();
        });
        bool completed = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            completed = changed.wait_for(lock, std::chrono::minutes(1), [&done] { return done; });
        }
        release();
        control.join();
        return completed;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool released = false;
};
} // namespace d1test
