/*
 * Watched exposes a WeakReferenceMaster that WeakReference attaches to, and clears it in its
 * destructor, so every reference to it reads null once it is deleted; the test checks two
 * references to one object and a reference to null.
 */
#include "framework/foundation/WeakReference.h"

#include <gtest/gtest.h>

#include <memory>

namespace d1framework
{
namespace
{
struct Watched
{
    // Clearing here is what lets existing references see the deletion.
    ~Watched() { weakReferenceMaster.clear(); }
    WeakReferenceMaster& getWeakReferenceMaster() { return weakReferenceMaster; }
    WeakReferenceMaster weakReferenceMaster;
};

TEST(WeakReference, ReadsTheObjectWhileItLivesAndNullOnceItIsDeleted)
{
    auto object = std::make_unique<Watched>();
    const WeakReference<Watched> first(object.get());
    const WeakReference<Watched> second(object.get());
    EXPECT_EQ(first.get(), object.get());
    EXPECT_TRUE(static_cast<bool>(second));
    object.reset();
    EXPECT_TRUE(first.get() == nullptr);
    EXPECT_TRUE(second.wasDeleted());
    EXPECT_EQ(WeakReference<Watched>(nullptr).get(), nullptr);
}
} // namespace
} // namespace d1framework
