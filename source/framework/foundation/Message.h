#pragma once

#include <cstdint>

namespace d1framework
{
class MessagePoster;

/** A value handed from any thread to a MessagePoster's handleMessage on the
    main thread. Once posted, the poster owns it and deletes it after handling
    (or without handling, when it was cancelled or its poster went away); it has
    exactly one owner at a time, so posting it again before then (or from its own
    handleMessage) hands it over once more instead of delivering it twice. */
class Message
{
public:
    explicit Message(uint64_t newValue) noexcept : value(newValue) {}
    virtual ~Message() = default;

    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    uint64_t getValue() const noexcept { return value; }

private:
    friend class MessagePoster;
    class Delivery;

    const uint64_t value;
    // Both guarded by the main loop's lock.
    // The poster it waits for: null before posting and once detached.
    MessagePoster* poster = nullptr;
    // The queued delivery that owns it, also after a cancel or detach: null
    // before posting and once that delivery has let it go.
    Delivery* delivery = nullptr;
};
} // namespace d1framework
