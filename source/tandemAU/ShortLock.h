#pragma once

#include <atomic>
#include <thread>

namespace d1tandem
{
/** A lock held only for a few copies of plain data: control threads take it (yielding
    while another holds it), the render thread only tries it and goes on with what it
    had when it cannot have it. Never held across a call out of the component. */
class ShortLock final
{
public:
    bool tryLock() noexcept { return !flag.test_and_set(std::memory_order_acquire); }
    void lock() noexcept
    {
        while (!tryLock())
            std::this_thread::yield();
    }
    void unlock() noexcept { flag.clear(std::memory_order_release); }

private:
    std::atomic_flag flag = ATOMIC_FLAG_INIT;
};
} // namespace d1tandem
