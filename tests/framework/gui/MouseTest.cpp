#include "framework/gui/Mouse.h"

#include "framework/gui/MouseCursor.h"
#include "framework/gui/NativeCursor.h"

#include <gtest/gtest.h>

namespace d1framework
{
namespace
{
class MouseTest : public ::testing::Test
{
protected:
    void SetUp() override { Mouse::Cursor::initStandardCursors(); }
    void TearDown() override
    {
        Mouse::setCursorVisible(true);
        Mouse::Cursor::freeStandardCursors();
    }
};
} // namespace

TEST_F(MouseTest, ShownCursorFollowsTheCurrentOneAndTheArrowStandsInForNone)
{
    // The start-up's current cursor is the arrow.
    EXPECT_EQ(Mouse::getCurrentCursor(), Mouse::Cursor::fromStandardType(0));
    EXPECT_EQ(Mouse::getShownNativeCursor(), Mouse::Cursor::fromStandardType(0).getNative());

    Mouse::setCurrentCursor(Mouse::Cursor::fromStandardType(1));
    EXPECT_EQ(Mouse::getShownNativeCursor(), Mouse::Cursor::fromStandardType(1).getNative());

    const Mouse::Cursor withoutNative(nullptr, false);
    Mouse::setCurrentCursor(withoutNative);
    EXPECT_EQ(Mouse::getCurrentCursor(), withoutNative);
    ASSERT_NE(Mouse::getShownNativeCursor(), nullptr);
    EXPECT_STREQ(Mouse::getShownNativeCursor()->getShapeName(), "left_ptr");
}

TEST_F(MouseTest, HidingShowsTheBlankCursorAndKeepsTheCurrentOne)
{
    Mouse::setCurrentCursor(Mouse::Cursor::fromStandardType(12));
    Mouse::setCursorVisible(false);
    EXPECT_FALSE(Mouse::isCursorVisible());
    ASSERT_NE(Mouse::getShownNativeCursor(), nullptr);
    EXPECT_TRUE(Mouse::getShownNativeCursor()->isBlank());

    // A cursor set while hidden becomes current and is shown when the pointer comes back.
    Mouse::setCurrentCursor(Mouse::Cursor::fromStandardType(1));
    EXPECT_TRUE(Mouse::getShownNativeCursor()->isBlank());
    Mouse::setCursorVisible(true);
    EXPECT_EQ(Mouse::getShownNativeCursor(), Mouse::Cursor::fromStandardType(1).getNative());
}

TEST(MouseWithoutDisplay, PositionIsZeroAndMovingDoesNothing)
{
    // No window has opened a connection: nothing may open one here.
    EXPECT_EQ(Mouse::getScreenPosition().x, 0);
    EXPECT_EQ(Mouse::getScreenPosition().y, 0);
    Mouse::setScreenPosition({ 10, 20 });
    // Outside the start-up nothing is shown: windows keep their parent's cursor.
    EXPECT_EQ(Mouse::getShownNativeCursor(), nullptr);
}
} // namespace d1framework
