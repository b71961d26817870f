/*
 * Checks how MessagePoster hands heap messages to the MainLoop singleton. postMessage queues a
 * delivery job, and loop.pump runs the queued jobs on the pumping thread, which calls
 * handleMessage. A message is deleted exactly once, whether it was handled, cancelled, detached,
 * posted to a closing poster or left queued by a destroyed poster. CountedMessage keeps
 * liveMessages current, and the fixture pumps before and after each test so TearDown can report
 * any message that was never deleted. RecordingPoster records each handled value and whether it
 * arrived on the main thread.
 */
#include "framework/foundation/MessagePoster.h"

#include "framework/foundation/MainLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace d1framework
{
namespace
{
// Atomic because messages are created on sender threads while the pump deletes them on the test
// thread.
std::atomic<int> liveMessages { 0 };

class CountedMessage final : public Message
{
public:
    explicit CountedMessage(uint64_t value) : Message(value) { ++liveMessages; }
    ~CountedMessage() override { --liveMessages; }
};

class RecordingPoster : public MessagePoster
{
public:
    // The poster is its own owner, as getOwner confirms in the first test.
    RecordingPoster() : MessagePoster(this) {}

    void handleMessage(Message* message) override
    {
        values.push_back(message->getValue());
        // Records, for each delivery, whether pump ran it on the main thread; the cross-thread
        // test expects true for every one.
        handledOnMainThread.push_back(MainLoop::getInstance().isMainThread());
    }

    using MessagePoster::close;

    std::vector<uint64_t> values;
    std::vector<bool> handledOnMainThread;
};

class MessagePosterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        loop.pump(); // nothing left over from other tests
        // Reset only after the pump, so deletions of earlier tests' messages cannot make the count
        // negative.
        liveMessages = 0;
    }

    void TearDown() override
    {
        // Delivers whatever the test left queued, so those deletions are counted before the leak
        // check.
        loop.pump();
        EXPECT_EQ(liveMessages.load(), 0) << "a message was leaked";
    }

    MainLoop& loop = MainLoop::getInstance();
};
} // namespace

TEST_F(MessagePosterTest, MessagesFromAnotherThreadArriveInOrderOnThePumpingThread)
{
    RecordingPoster poster;
    EXPECT_EQ(poster.getOwner(), &poster);
    constexpr uint64_t numMessages = 200;
    std::thread sender([&] {
        for (uint64_t i = 0; i < numMessages; ++i)
            poster.postMessage(new CountedMessage(i));
    });
    // Joined before any pump, so all 200 messages sit pending and none has been handled yet.
    sender.join();
    EXPECT_EQ(poster.getNumPendingMessages(), static_cast<int>(numMessages));
    EXPECT_TRUE(poster.values.empty());

    // One pump delivers all 200 on this thread in posting order: values[i] == i.
    loop.pump();
    ASSERT_EQ(poster.values.size(), numMessages);
    for (uint64_t i = 0; i < numMessages; ++i)
        EXPECT_EQ(poster.values[i], i);
    for (const bool onMainThread : poster.handledOnMainThread)
        EXPECT_TRUE(onMainThread);
    EXPECT_EQ(poster.getNumPendingMessages(), 0);
    EXPECT_EQ(liveMessages.load(), 0);
}

TEST_F(MessagePosterTest, DestroyedPosterGetsNoCallAndItsMessagesAreDeleted)
{
    auto* poster = new RecordingPoster;
    poster->postMessage(new CountedMessage(1));
    poster->postMessage(new CountedMessage(2));
    delete poster; // with both messages still queued on the loop
    // Deleting the poster leaves its queued messages alive until their deliveries run.
    EXPECT_EQ(liveMessages.load(), 2);

    loop.pump(); // would call the destroyed poster if delivery did not check
    // Those deliveries delete both messages without calling handleMessage.
    EXPECT_EQ(liveMessages.load(), 0);
}

TEST_F(MessagePosterTest, CancelledMessageIsDeletedUnhandled)
{
    RecordingPoster poster;
    RecordingPoster otherPoster;
    poster.postMessage(new CountedMessage(1));
    auto* cancelled = new CountedMessage(2);
    poster.postMessage(cancelled);
    poster.postMessage(new CountedMessage(3));

    otherPoster.cancelMessage(cancelled); // not its message: nothing
    // A null cancel is ignored, so the pending count stays 3.
    poster.cancelMessage(nullptr);
    EXPECT_EQ(poster.getNumPendingMessages(), 3);
    poster.cancelMessage(cancelled);
    // Only the cancelled message leaves the pending count, and the pump later delivers 1 and 3 but
    // not 2.
    EXPECT_EQ(poster.getNumPendingMessages(), 2);

    loop.pump();
    EXPECT_EQ(poster.values, (std::vector<uint64_t> { 1, 3 }));
    EXPECT_TRUE(otherPoster.values.empty());
    EXPECT_EQ(liveMessages.load(), 0);
}

TEST_F(MessagePosterTest, DetachedMessagesAreDeletedUnhandled)
{
    RecordingPoster poster;
    poster.postMessage(new CountedMessage(1));
    poster.postMessage(new CountedMessage(2));
    // The two queued messages leave the pending count and are later deleted unhandled, while the
    // poster stays open.
    poster.detachPendingMessages();
    EXPECT_EQ(poster.getNumPendingMessages(), 0);
    poster.postMessage(new CountedMessage(3)); // still open: this one arrives

    loop.pump();
    EXPECT_EQ(poster.values, (std::vector<uint64_t> { 3 }));
}

TEST_F(MessagePosterTest, ClosingPosterDeletesNewMessagesAtOnce)
{
    RecordingPoster poster;
    poster.postMessage(new CountedMessage(1));
    poster.close();
    EXPECT_TRUE(poster.isClosing());
    poster.postMessage(new CountedMessage(2));
    // The message posted after close was deleted at once by postMessage.
    EXPECT_EQ(liveMessages.load(), 1); // only the detached one, still queued
    EXPECT_EQ(poster.getNumPendingMessages(), 0);

    loop.pump();
    EXPECT_TRUE(poster.values.empty());
}

TEST_F(MessagePosterTest, NullOrAlreadyWaitingMessageIsNotPosted)
{
    RecordingPoster poster;
    RecordingPoster otherPoster;
    // Counted relative to jobs already queued, since the loop is shared by all tests.
    const int queuedBefore = loop.getNumQueuedJobs();
    poster.postMessage(nullptr);
    EXPECT_EQ(poster.getNumPendingMessages(), 0);
    EXPECT_EQ(loop.getNumQueuedJobs(), queuedBefore);

    auto* message = new CountedMessage(7);
    poster.postMessage(message);
    // A message already waiting is not queued again, neither by its own poster nor by another, so
    // there is one job.
    poster.postMessage(message);
    otherPoster.postMessage(message);
    EXPECT_EQ(loop.getNumQueuedJobs(), queuedBefore + 1);

    loop.pump(); // handled and deleted once
    EXPECT_EQ(poster.values, (std::vector<uint64_t> { 7 }));
    EXPECT_TRUE(otherPoster.values.empty());
}

TEST_F(MessagePosterTest, HandlerMayDestroyItsPosterWithMessagesStillQueued)
{
    struct SelfDestroying final : MessagePoster
    {
        // The null owner is passed as is; only handleMessage matters here.
        explicit SelfDestroying(int& handledToCount) : MessagePoster(nullptr), handled(handledToCount) {}
        void handleMessage(Message*) override
        {
            ++handled;
            delete this;
        }
        int& handled;
    };
    int handled = 0;
    auto* poster = new SelfDestroying(handled);
    poster->postMessage(new CountedMessage(1));
    poster->postMessage(new CountedMessage(2));
    loop.pump();
    // Only the first message reaches the handler; the second delivery finds its poster deleted,
    // and TearDown checks that both messages are gone.
    EXPECT_EQ(handled, 1);
}
TEST_F(MessagePosterTest, MessagePostedAgainIsHandledAndDeletedOnce)
{
    // A message whose first delivery is still queued (cancelled, or its poster
    // closed or gone) must not be delivered or freed by that delivery as well.
    struct Case
    {
        const char* name;
        // Runs the posting sequence for one case on a fresh message holding 5.
        std::function<void(RecordingPoster& first, RecordingPoster& second, Message* message)> steps;
        // The values each poster is expected to handle after one pump.
        std::vector<uint64_t> expectedFirst;
        std::vector<uint64_t> expectedSecond;
    };
    const Case cases[] = {
        { "post, cancel, post again",
          [](RecordingPoster& first, RecordingPoster&, Message* message) {
              first.postMessage(message);
              first.cancelMessage(message);
              // The cancelled first delivery is still queued, yet 5 is handled once, by the
              // re-post.
              first.postMessage(message);
          },
          { 5 }, {} },
        { "post, cancel, post to another poster",
          [](RecordingPoster& first, RecordingPoster& second, Message* message) {
              first.postMessage(message);
              first.cancelMessage(message);
              // The message moves to second; first's cancelled delivery must neither handle nor
              // delete it.
              second.postMessage(message);
          },
          {}, { 5 } },
        { "post, cancel, post, cancel, post",
          [](RecordingPoster& first, RecordingPoster&, Message* message) {
              first.postMessage(message);
              first.cancelMessage(message);
              first.postMessage(message);
              first.cancelMessage(message);
              first.postMessage(message);
          },
          { 5 }, {} },
        { "post, detach, post again",
          [](RecordingPoster& first, RecordingPoster&, Message* message) {
              first.postMessage(message);
              first.detachPendingMessages();
              first.postMessage(message);
          },
          { 5 }, {} },
        { "post, close, post to the closed poster",
          [](RecordingPoster& first, RecordingPoster&, Message* message) {
              first.postMessage(message);
              first.close();
              // Posting to the closed poster deletes the message, so neither poster handles it.
              first.postMessage(message);
          },
          {}, {} },
        { "post, close, post to an open poster",
          [](RecordingPoster& first, RecordingPoster& second, Message* message) {
              first.postMessage(message);
              first.close();
              second.postMessage(message);
          },
          {}, { 5 } },
        { "post, cancel, post to a closed poster",
          [](RecordingPoster& first, RecordingPoster& second, Message* message) {
              first.postMessage(message);
              first.cancelMessage(message);
              second.close();
              // second is closed, so this post deletes the message, and first's cancelled delivery
              // must not delete it again.
              second.postMessage(message);
          },
          {}, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingPoster first;
        RecordingPoster second;
        c.steps(first, second, new CountedMessage(5));
        // At most one live message: it is either still queued or already deleted by a post to a
        // closed poster.
        EXPECT_LE(liveMessages.load(), 1);

        loop.pump();
        EXPECT_EQ(first.values, c.expectedFirst);
        EXPECT_EQ(second.values, c.expectedSecond);
        EXPECT_EQ(liveMessages.load(), 0);
        // After the pump neither poster counts anything pending.
        EXPECT_EQ(first.getNumPendingMessages(), 0);
        EXPECT_EQ(second.getNumPendingMessages(), 0);
    }
}

TEST_F(MessagePosterTest, MessageOfADestroyedPosterPostedElsewhereIsHandledOnce)
{
    // With second closed, the post deletes the message at once; with second open, second handles
    // it.
    for (const bool secondIsOpen : { true, false })
    {
        SCOPED_TRACE(secondIsOpen);
        RecordingPoster second;
        if (!secondIsOpen)
            second.close();
        auto* first = new RecordingPoster;
        auto* message = new CountedMessage(8);
        first->postMessage(message);
        delete first; // the message stays with its queued delivery
        second.postMessage(message);
        EXPECT_LE(liveMessages.load(), 1);

        loop.pump();
        // 8 reaches second only when it is open; first's delivery never calls anyone.
        EXPECT_EQ(second.values, secondIsOpen ? std::vector<uint64_t> { 8 } : std::vector<uint64_t> {});
        EXPECT_EQ(liveMessages.load(), 0);
    }
}

TEST_F(MessagePosterTest, HandlerMayPostItsMessageAgain)
{
    // Posts the handled message again until three values are recorded, and the third handling lets
    // the last delivery delete it.
    struct Reposting final : RecordingPoster
    {
        void handleMessage(Message* message) override
        {
            RecordingPoster::handleMessage(message);
            if (values.size() < 3)
                postMessage(message); // handed back: the poster owns it again
        }
    };
    Reposting poster;
    poster.postMessage(new CountedMessage(4));
    // The fourth pump finds nothing further to handle, since the handler stops re-posting at three
    // values.
    for (int pump = 0; pump < 4; ++pump)
        loop.pump();
    EXPECT_EQ(poster.values, (std::vector<uint64_t> { 4, 4, 4 }));
    EXPECT_EQ(liveMessages.load(), 0);
}

TEST_F(MessagePosterTest, PostCancelPostFromAnotherThreadWhileThePumpRuns)
{
    RecordingPoster poster;
    constexpr uint64_t numMessages = 2000;
    std::atomic<bool> sending { true };
    std::thread sender([&] {
        for (uint64_t i = 0; i < numMessages; ++i)
        {
            auto* message = new CountedMessage(i);
            // Held so no delivery can take the message between the three calls:
            // once posted, it is the poster's to delete.
            const ScopedLock hold(loop.getLock());
            poster.postMessage(message);
            poster.cancelMessage(message);
            poster.postMessage(message);
        }
        sending = false;
    });
    // Pumps concurrently with the sender, so deliveries race with posts, cancels and re-posts.
    while (sending)
        loop.pump();
    sender.join();
    // A last pump after the join delivers whatever was posted after the loop's final check.
    loop.pump();

    // Each of the 2000 messages is handled once and in order, even though each was first
    // cancelled.
    ASSERT_EQ(poster.values.size(), numMessages);
    for (uint64_t i = 0; i < numMessages; ++i)
        EXPECT_EQ(poster.values[i], i);
    EXPECT_EQ(liveMessages.load(), 0);
}

} // namespace d1framework
