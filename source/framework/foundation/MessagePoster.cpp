#include "framework/foundation/MessagePoster.h"

#include "framework/foundation/MainLoop.h"

#include <memory>
#include <new>

namespace d1framework
{
// The queued work of one posted message, and the message's owner from its post
// until this delivery lets it go: after handling it, when it finds it cancelled,
// when a later post takes it over, or when the loop discards the delivery unrun.
class Message::Delivery final : public MainLoop::Job
{
public:
    Delivery(MainLoop& loopToUse, Message& messageToDeliver) noexcept : loop(loopToUse), message(&messageToDeliver)
    {
        messageToDeliver.delivery = this;
    }

    ~Delivery() override { MessagePoster::discard(*this); }

    void run() override { MessagePoster::deliverMessage(*this); }

    /** With the loop's lock held: the message is no longer this delivery's. */
    void release() noexcept
    {
        message->delivery = nullptr;
        message = nullptr;
    }

    MainLoop& loop;
    Message* message; // guarded by the loop's lock
};

MessagePoster::MessagePoster(void* newOwner) : owner(newOwner)
{
    // Makes sure the loop is made first, so it outlives every poster.
    MainLoop::getInstance();
}

MessagePoster::~MessagePoster()
{
    close();
}

void MessagePoster::postMessage(Message* message)
{
    if (message == nullptr)
        return;

    MainLoop& loop = MainLoop::getInstance();
    {
        // The loop's lock first, then the poster's: the order every path here keeps.
        const ScopedLock loopLock(loop.getLock());
        const ScopedLock posterLock(lock);
        if (message->poster != nullptr)
            return; // already waiting for delivery: a second would delete it twice

        // Cancelled or detached, its earlier delivery still owns it (or is handling
        // it): this post takes it over, and that delivery will find nothing to do.
        if (message->delivery != nullptr)
            message->delivery->release();

        if (closing == 0 && pending.add(message))
        {
            if (auto* delivery = new (std::nothrow) Message::Delivery(loop, *message))
            {
                message->poster = this;
                loop.postJob(std::unique_ptr<MainLoop::Job>(delivery));
                return;
            }
            pending.removeFirst(message);
        }
    }
    delete message;
}

MessagePoster* MessagePoster::detachFromPosterLocked(Message& message) noexcept
{
    MessagePoster* poster = message.poster;
    if (poster != nullptr)
    {
        const ScopedLock posterLock(poster->lock);
        poster->pending.removeFirst(&message);
        message.poster = nullptr;
    }
    return poster;
}

void MessagePoster::deliverMessage(Message::Delivery& delivery)
{
    Message* message;
    MessagePoster* poster;
    {
        const ScopedLock loopLock(delivery.loop.getLock());
        message = delivery.message;
        if (message == nullptr)
            return; // taken over by a later post, which queued its own delivery
        // A message cancelled, or whose poster was closed or destroyed, reaches nobody.
        poster = detachFromPosterLocked(*message);
        if (poster == nullptr)
            delivery.release();
    }

    if (poster != nullptr)
    {
        // Still this delivery's while it is handled, so the handler may post it again.
        poster->handleMessage(message);
        const ScopedLock loopLock(delivery.loop.getLock());
        if (delivery.message == nullptr)
            return; // posted again: it belongs to that post now
        delivery.release();
    }
    delete message;
}

void MessagePoster::discard(Message::Delivery& delivery) noexcept
{
    Message* message;
    {
        const ScopedLock loopLock(delivery.loop.getLock());
        message = delivery.message;
        if (message == nullptr)
            return;
        detachFromPosterLocked(*message);
        delivery.release();
    }
    delete message;
}

void MessagePoster::cancelMessage(Message* message)
{
    MainLoop& loop = MainLoop::getInstance();
    const ScopedLock loopLock(loop.getLock());
    const ScopedLock posterLock(lock);
    // Looked up before it is touched: a message already delivered is gone.
    if (pending.removeFirst(message))
        message->poster = nullptr;
}

void MessagePoster::detachPendingMessages()
{
    const ScopedLock loopLock(MainLoop::getInstance().getLock());
    const ScopedLock posterLock(lock);
    detachPendingLocked();
}

void MessagePoster::detachPendingLocked() noexcept
{
    for (Message* message : pending)
        message->poster = nullptr;
    pending.clear();
}

void MessagePoster::close()
{
    const ScopedLock loopLock(MainLoop::getInstance().getLock());
    const ScopedLock posterLock(lock);
    closing = 1;
    detachPendingLocked();
}

int MessagePoster::getNumPendingMessages()
{
    const ScopedLock posterLock(lock);
    return pending.size();
}

bool MessagePoster::isClosing()
{
    const ScopedLock posterLock(lock);
    return closing != 0;
}
} // namespace d1framework
