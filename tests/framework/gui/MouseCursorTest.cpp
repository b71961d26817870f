/*
 * Checks the standard cursor table, the mapping from resize edges to standard types, and cursors
 * made from pictures. The fixture builds the table before each test and frees it afterwards, so
 * every test starts from the same entries. shapeOf names a cursor by its native's shape name,
 * giving "(picture)" for a native without a shape and "(none)" when there is no native. Cursors
 * that share a record compare equal, and a copy kept after the table is freed still has its
 * native.
 */
#include "framework/gui/MouseCursor.h"

#include "framework/gui/NativeCursor.h"

#include <gtest/gtest.h>

#include <string>

namespace d1framework
{
namespace
{
/** The standard table for one test, released afterwards. */
class MouseCursorTest : public ::testing::Test
{
protected:
    void SetUp() override { Mouse::Cursor::initStandardCursors(); }
    void TearDown() override { Mouse::Cursor::freeStandardCursors(); }

    static std::string shapeOf(const Mouse::Cursor& cursor)
    {
        const NativeCursor* native = cursor.getNative();
        if (native == nullptr)
            return "(none)";
        return native->getShapeName() != nullptr ? native->getShapeName() : "(picture)";
    }
};
} // namespace

TEST_F(MouseCursorTest, StandardTableShowsTheXCursorFontShapes)
{
    // One expected shape for each of the sixteen standard types; none carries a picture, so every
    // picture width is 0.
    const char* const expected[Mouse::Cursor::numStandardTypes] = {
        "left_ptr",   "hand2",      "sb_v_double_arrow", "sb_h_double_arrow", "left_ptr", "left_side",
        "right_side", "left_side",  "right_side",        "hand1",             "fleur",    "left_ptr",
        "crosshair",  "left_ptr",   "plus",              "left_ptr",
    };
    for (int type = 0; type < Mouse::Cursor::numStandardTypes; ++type)
    {
        SCOPED_TRACE(type);
        EXPECT_EQ(shapeOf(Mouse::Cursor::fromStandardType(type)), expected[type]);
        EXPECT_EQ(Mouse::Cursor::fromStandardType(type).getPicture().getWidth(), 0);
    }
    // Entries of one shape are one cursor; a type outside the table is the arrow.
    EXPECT_EQ(Mouse::Cursor::fromStandardType(4), Mouse::Cursor::fromStandardType(0));
    // Types 9 and 10 have different shapes, so they are distinct cursors.
    EXPECT_NE(Mouse::Cursor::fromStandardType(9), Mouse::Cursor::fromStandardType(10));
    // Type 16 is one past the last entry and -1 is below the first; both fall back to type 0, as
    // does a default-constructed cursor.
    EXPECT_EQ(Mouse::Cursor::fromStandardType(16), Mouse::Cursor::fromStandardType(0));
    EXPECT_EQ(Mouse::Cursor::fromStandardType(-1), Mouse::Cursor::fromStandardType(0));
    EXPECT_EQ(Mouse::Cursor(), Mouse::Cursor::fromStandardType(0));
}

TEST_F(MouseCursorTest, ResizeEdgesChooseTheirStandardType)
{
    struct Case
    {
        int edges;
        int type;
        const char* shape;
    };
    // Bits: 1 top, 2 bottom, 4 left, 8 right.
    const Case cases[] = {
        { 0, 4, "left_ptr" },          { 1, 2, "sb_v_double_arrow" }, { 2, 2, "sb_v_double_arrow" },
        { 4, 3, "sb_h_double_arrow" }, { 8, 3, "sb_h_double_arrow" }, { 5, 8, "right_side" },
        { 6, 6, "right_side" },        { 9, 7, "left_side" },         { 10, 5, "left_side" },
        { 15, 0, "left_ptr" },         { 3, 0, "left_ptr" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.edges);
        // Top or bottom alone gives type 2, and left or right alone gives type 3. Each corner pair
        // has its own type: 5 gives 8, 6 gives 6, 9 gives 7 and 10 gives 5. No edge gives 4, while
        // opposing edges, as in 3 or 15, give 0.
        EXPECT_EQ(Mouse::Cursor::getResizeEdgesType(c.edges), c.type);
        EXPECT_EQ(Mouse::Cursor::fromResizeEdges(c.edges), Mouse::Cursor::fromStandardType(c.type));
        EXPECT_EQ(shapeOf(Mouse::Cursor::fromResizeEdges(c.edges)), c.shape);
    }
}

TEST_F(MouseCursorTest, PictureCursorsKeepTheirPictureAndOwnTheirNative)
{
    Image picture(12, 10);
    const Mouse::Cursor cursor = Mouse::Cursor::fromImage(picture, 3, 4);
    ASSERT_NE(cursor.getNative(), nullptr);
    EXPECT_TRUE(cursor.getNative()->isPicture());
    // The cursor refers to the same image data as the picture it was made from.
    EXPECT_EQ(cursor.getPicture().getRawData(), picture.getRawData());
    EXPECT_NE(cursor, Mouse::Cursor::fromStandardType(0));

    // Copies share the record: equal, and the native lives as long as any copy.
    Mouse::Cursor copy = cursor;
    EXPECT_EQ(copy, cursor);
    Mouse::Cursor moved = std::move(copy);
    EXPECT_EQ(moved.getNative(), cursor.getNative());
    // Assigning a standard cursor over moved releases its share of the picture record, while
    // cursor still holds one.
    moved = Mouse::Cursor::fromStandardType(1);
    EXPECT_EQ(shapeOf(moved), "hand2");

    // An empty picture has no native cursor: it is shown as the arrow.
    EXPECT_EQ(Mouse::Cursor::fromImage(Image(), 0, 0).getNative(), nullptr);
}

TEST_F(MouseCursorTest, ReplacedEntriesAndTheTableLifetime)
{
    const Mouse::Cursor picture = Mouse::Cursor::fromImage(Image(4, 4), 0, 0);
    // A standard entry can be replaced by a picture cursor, and a lookup of that type then returns
    // it.
    Mouse::Cursor::setStandardCursor(12, picture);
    EXPECT_EQ(Mouse::Cursor::fromStandardType(12), picture);
    // Index 99 lies outside the table.
    Mouse::Cursor::setStandardCursor(99, picture); // ignored
    EXPECT_TRUE(Mouse::Cursor::hasStandardCursors());

    // A cursor kept beyond the shutdown stays usable; the table is empty until the next start-up.
    const Mouse::Cursor kept = Mouse::Cursor::fromStandardType(1);
    Mouse::Cursor::freeStandardCursors();
    EXPECT_FALSE(Mouse::Cursor::hasStandardCursors());
    EXPECT_EQ(shapeOf(kept), "hand2");
    // With the table freed, a lookup gives a cursor without a native until initStandardCursors
    // rebuilds the table.
    EXPECT_EQ(Mouse::Cursor::fromStandardType(1).getNative(), nullptr);
    Mouse::Cursor::initStandardCursors();
    EXPECT_EQ(shapeOf(Mouse::Cursor::fromStandardType(1)), "hand2");
}
} // namespace d1framework
