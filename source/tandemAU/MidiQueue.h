#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace d1tandem
{
/** The AU instance's queue of short MIDI messages on their way to the render thread:
    bounded, filled from any number of threads without a lock, emptied by the one render
    thread, which never waits: a message still being written is taken at the next render.
    Owned by the AU instance. */
class MidiQueue final
{
public:
    static constexpr std::size_t capacity = 1024;

    struct Message
    {
        std::int32_t deltaFrames;
        std::uint8_t bytes[3];
    };

    MidiQueue();
    MidiQueue(const MidiQueue&) = delete;
    MidiQueue& operator=(const MidiQueue&) = delete;

    /** Any thread. False, and nothing queued, when the queue is full. */
    bool push(const Message& message) noexcept;
    /** The render thread only. False when nothing (complete) is queued. */
    bool pop(Message& message) noexcept;
    /** Drops what is queued now (not what comes meanwhile). The render thread, or
        another while no render can run. */
    void discard() noexcept;

private:
    static_assert((capacity & (capacity - 1)) == 0, "the position wraps by masking");

    /** A slot's sequence tells whose turn it is: equal to the producers' position when
        free for it, one past it once written, and a lap on once read. */
    struct Slot
    {
        std::atomic<std::size_t> sequence;
        Message message;
    };

    std::array<Slot, capacity> slots;
    alignas(64) std::atomic<std::size_t> pushPosition{0};
    alignas(64) std::size_t popPosition = 0;
};
} // namespace d1tandem
