#pragma once

#include <cstdint>

namespace d1framework
{
class MessagePoster;

/** A value handed from any thread to a MessagePoster's handleMessage on the
    main thread. Once posted, the poster owns it and deletes it after handling
    (or without handling, when it was cancelled or its poster went away). */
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

    const uint64_t value;
    // The poster it waits for: null before posting and once detached.
    // Guarded by the main loop's lock.
    MessagePoster* poster = nullptr;
};
} // namespace d1framework
