#pragma once

#include "framework/foundation/GrowableArray.h"
#include "framework/foundation/Message.h"
#include "framework/foundation/Mutex.h"

#include <cstdint>

namespace d1framework
{
/** Accepts Messages from any thread and has them handled, in posting order,
    by handleMessage on the main thread (through the MainLoop). A message that
    was cancelled, or whose poster was destroyed or closed, is deleted unhandled.
    Destroy a poster on the main thread. */
class MessagePoster
{
public:
    /** owner: an opaque pointer kept for subclasses, never used here. */
    explicit MessagePoster(void* newOwner);
    /** Closes (see close) and frees the pending list. */
    virtual ~MessagePoster();

    MessagePoster(const MessagePoster&) = delete;
    MessagePoster& operator=(const MessagePoster&) = delete;

    /** Any thread. Takes ownership; a closed poster deletes the message at once.
        A null message, or one already waiting for delivery, is ignored. A message
        that was cancelled or detached, or is being handled, may be posted again
        (the caller having handed it back): its earlier delivery then lets it go,
        so it is still handled and deleted only once. */
    void postMessage(Message* message);

    /** Any thread: the message will not be handled; the main loop deletes it
        when its turn comes, unless it is posted again before then. Nothing for a
        message not pending here. */
    void cancelMessage(Message* message);

    /** Any thread: cancels every pending message. */
    void detachPendingMessages();

    /** Main thread. Must not delete the message: the poster does. */
    virtual void handleMessage(Message* message) = 0;

    void* getOwner() const noexcept { return owner; }
    int getNumPendingMessages();
    bool isClosing();

protected:
    /** Refuses further messages (they are deleted when posted) and cancels the
        pending ones. The destructor does it; a subclass may do it first thing in
        its own destructor, so nothing is posted to it while its members go. */
    void close();

private:
    friend class Message::Delivery;

    /** Main thread, when the message's turn comes: hands it to its poster's
        handleMessage (no lock held), then deletes it. A message no longer
        attached to a poster is deleted unhandled; one taken over by a later post
        is left alone. */
    static void deliverMessage(Message::Delivery& delivery);
    /** A delivery that never ran: detaches and deletes a message it still owns. */
    static void discard(Message::Delivery& delivery) noexcept;
    /** With the loop's lock held: takes the message off its poster's pending
        list; returns that poster, or null when the message was not attached. */
    static MessagePoster* detachFromPosterLocked(Message& message) noexcept;
    void detachPendingLocked() noexcept;

    void* const owner;
    uint8_t closing = 0;
    Mutex lock;
    GrowableArray<Message*> pending;
};
} // namespace d1framework
