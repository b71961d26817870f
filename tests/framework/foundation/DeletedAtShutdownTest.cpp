/*
 * These tests check the registry of objects that are deleted at shutdown. Constructing any
 * DeletedAtShutdown object registers it. deleteAll deletes the registered objects newest first and
 * also catches objects created during that pass. Deleting an object by hand takes it out of the
 * registry. Logged appends its name to a shared vector from its destructor, so the order of that
 * vector is the order of deletion. The registry is process-wide, so the fixture empties it before
 * each test.
 */
#include "framework/foundation/DeletedAtShutdown.h"

#include "framework/foundation/Time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace d1framework
{
namespace
{
// The log is held by reference, so the fixture's vector must outlive every Logged object,
// including any that deleteAll deletes late.
class Logged : public DeletedAtShutdown
{
public:
    Logged(std::string objectName, std::vector<std::string>& deletionLog) : name(std::move(objectName)), log(deletionLog) {}
    ~Logged() override { log.push_back(name); }

protected:
    std::string name;
    std::vector<std::string>& log;
};

// Registers a further object while it is being deleted.
class RegistersOnDeletion final : public Logged
{
public:
    using Logged::Logged;
    // Runs while deleteAll is still deleting, so the new object is registered in the middle of
    // that loop.
    ~RegistersOnDeletion() override { new Logged(name + "'s late child", log); }
};

class DeletedAtShutdownTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Earlier tests in the same process may have left registered objects, which would distort
        // the counts and the order checked below.
        DeletedAtShutdown::deleteAll(); // whatever an earlier test left
        ASSERT_EQ(DeletedAtShutdown::getNumRegistered(), 0);
    }

    std::vector<std::string> log;
};
} // namespace

TEST_F(DeletedAtShutdownTest, DeletesNewestFirst)
{
    new Logged("first", log);
    new Logged("second", log);
    new Logged("third", log);
    EXPECT_EQ(DeletedAtShutdown::getNumRegistered(), 3);

    DeletedAtShutdown::deleteAll();
    EXPECT_EQ(log, (std::vector<std::string> { "third", "second", "first" }));
    EXPECT_EQ(DeletedAtShutdown::getNumRegistered(), 0);
}

TEST_F(DeletedAtShutdownTest, AnObjectDeletedByItsOwnerLeavesTheRegistry)
{
    new Logged("first", log);
    auto* second = new Logged("second", log);
    new Logged("third", log);

    // Deleting directly logs "second" at once and drops the count from 3 to 2, so deleteAll then
    // logs only "third" and "first".
    delete second;
    EXPECT_EQ(DeletedAtShutdown::getNumRegistered(), 2);

    DeletedAtShutdown::deleteAll();
    EXPECT_EQ(log, (std::vector<std::string> { "second", "third", "first" }));
}

TEST_F(DeletedAtShutdownTest, ObjectsRegisteredDuringTheLoopAreDeletedInIt)
{
    new Logged("first", log);
    new RegistersOnDeletion("second", log);
    new Logged("third", log);

    DeletedAtShutdown::deleteAll();
    // The late child is deleted right after its creator and before "first": the loop takes
    // whichever object is newest at each step.
    EXPECT_EQ(log, (std::vector<std::string> { "third", "second", "second's late child", "first" }));
    EXPECT_EQ(DeletedAtShutdown::getNumRegistered(), 0);
}

TEST_F(DeletedAtShutdownTest, GrowsPastManyObjects)
{
    // A hundred registrations check that the registry holds far more than a handful of objects and
    // still deletes them in reverse: "99" first, "0" last.
    for (int i = 0; i < 100; ++i)
        new Logged(std::to_string(i), log);
    EXPECT_EQ(DeletedAtShutdown::getNumRegistered(), 100);
    DeletedAtShutdown::deleteAll();
    ASSERT_EQ(log.size(), 100u);
    EXPECT_EQ(log.front(), "99");
    EXPECT_EQ(log.back(), "0");
}

TEST_F(DeletedAtShutdownTest, TheClockStillAnswersAfterShutdown)
{
    const double before = getMillisecondCounterHiRes();
    new Logged("first", log);
    DeletedAtShutdown::deleteAll();
    const double after = getMillisecondCounterHiRes();
    EXPECT_GE(after, before);
    // The clock reads before and after deleteAll add no entry to the registry.
    EXPECT_EQ(DeletedAtShutdown::getNumRegistered(), 0); // the clock registered nothing
}
} // namespace d1framework
