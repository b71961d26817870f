#include "framework/foundation/MessagePoster.h"

#include "framework/foundation/MainLoop.h"

#include <memory>
#include <utility>

namespace d1framework
{
// The queued work of one posted message. A delivery that never runs (its loop
// is destroyed first) still detaches and deletes its message.
class MessagePoster::Delivery final : public MainLoop::Job
{
public:
    Delivery(MainLoop& loopToUse, Message* messageToDeliver) noexcept : loop(loopToUse), message(messageToDeliver) {}

    ~Delivery() override
    {
        if (message != nullptr)
        {
            detachFromPoster(loop, message);
            delete message;
        }
    }

    void run() override { deliverMessage(loop, std::exchange(message, nullptr)); }

private:
    MainLoop& loop;
    Message* message;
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
        if (closing == 0 && pending.add(message))
        {
            message->poster = this;
            loop.postJob(std::make_unique<Delivery>(loop, message));
            return;
        }
    }
    delete message;
}

MessagePoster* MessagePoster::detachFromPoster(MainLoop& loop, Message* message) noexcept
{
    const ScopedLock loopLock(loop.getLock());
    MessagePoster* poster = message->poster;
    if (poster != nullptr)
    {
        const ScopedLock posterLock(poster->lock);
        poster->pending.removeFirst(message);
        message->poster = nullptr;
    }
    return poster;
}

void MessagePoster::deliverMessage(MainLoop& loop, Message* message)
{
    // A message cancelled, or whose poster was closed or destroyed, reaches nobody.
    if (MessagePoster* poster = detachFromPoster(loop, message))
        poster->handleMessage(message);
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
