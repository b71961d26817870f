/*
 * A lock-free ring where each slot's sequence passes the slot between producers and the one
 * reader: a producer claims a position by compare-exchange, writes the message, then publishes it;
 * the reader takes only published slots and frees each for the next lap.
 */
#include "tandemAU/MidiQueue.h"

namespace d1tandem
{
MidiQueue::MidiQueue()
{
    // Slot i begins free for position i, so the first lap's pushes see zero lag.
    for (std::size_t i = 0; i < capacity; ++i)
        slots[i].sequence.store(i, std::memory_order_relaxed);
}

bool MidiQueue::push(const Message& message) noexcept
{
    std::size_t position = pushPosition.load(std::memory_order_relaxed);
    for (;;)
    {
        Slot& slot = slots[position & (capacity - 1)];
        const std::size_t sequence = slot.sequence.load(std::memory_order_acquire);
        // Signed so that wraparound still compares right: zero means free, negative means still
        // unread from a lap ago, positive means another producer already took it.
        const auto lag = static_cast<std::ptrdiff_t>(sequence - position);
        if (lag == 0)
        {
            // The slot is free for this position: claim it, unless another producer did.
            if (pushPosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
            {
                slot.message = message;
                slot.sequence.store(position + 1, std::memory_order_release);
                return true;
            }
        }
        else if (lag < 0)
            return false; // a lap behind: the render thread has not read this slot yet
        else
            position = pushPosition.load(std::memory_order_relaxed);
    }
}

bool MidiQueue::pop(Message& message) noexcept
{
    Slot& slot = slots[popPosition & (capacity - 1)];
    if (slot.sequence.load(std::memory_order_acquire) != popPosition + 1)
        return false;
    message = slot.message;
    // Hands the slot to the producer one lap ahead, at position + capacity.
    slot.sequence.store(popPosition + capacity, std::memory_order_release);
    ++popPosition;
    return true;
}

void MidiQueue::discard() noexcept
{
    Message message{};
    for (std::size_t i = 0; i < capacity && pop(message); ++i)
    {
    }
}
} // namespace d1tandem
