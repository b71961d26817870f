/*
 * Checks a one-dimensional list of half-open y ranges and a region built from columns of such
 * lists, whose rectangles come out one per range per column. Table-driven cases give each
 * operation's expected edges, rectangles and dump text. A helper re-checks the region's structural
 * rules after every change. A seeded random test drives add, subtract, intersect and scroll
 * against a 64 by 64 pixel grid model, reusing the same regions across thousands of sequences. The
 * last tests count heap allocations and pooled column lists to show that repeated frames reuse
 * storage instead of making new lists.
 */
#include "framework/gui/RectangleRegion.h"

#include "AllocationCounter.h"

#include "framework/foundation/GrowableArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace d1framework
{
namespace
{
using Rect = RectangleRegion::Rect;

// Edges alternate start, end, start, end, so a vector such as {0, 10, 20, 30} reads as the two
// ranges 0-10 and 20-30, and EXPECT_EQ can print it on failure.
std::vector<int32_t> edgesOf(const RangeList& list)
{
    std::vector<int32_t> edges;
    for (int32_t k = 0; k < list.getNumEdges(); ++k)
        edges.push_back(list.getEdge(k));
    return edges;
}

// getRectangles fills the GrowableArray; copying it into a std::vector lets tests compare and
// iterate with standard tools, keeping the region's output order.
std::vector<Rect> rectanglesOf(const RectangleRegion& region)
{
    GrowableArray<Rect> list;
    region.getRectangles(list);
    return std::vector<Rect>(list.begin(), list.end());
}

// Tests compare these strings rather than the rectangles themselves, so a mismatch prints every
// rectangle as (x,y,width,height) in order; the order of rectangles therefore counts as part of
// the expectation.
std::string describe(const std::vector<Rect>& rects)
{
    std::string text;
    for (const Rect& r : rects)
        text += "(" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + ","
              + std::to_string(r.height) + ") ";
    return text;
}

// The region's own invariants: edges strictly increasing, every list an even count of strictly
// increasing edges (so ranges are sorted, disjoint and never touch), the last column empty, no
// two equal neighbouring columns, no region made of one empty column.
::testing::AssertionResult invariantsHold(const RectangleRegion& region)
{
    // A column runs from its edge to the next edge; a region with columns needs at least one
    // column plus the empty column that closes it, so a single column cannot be well formed.
    const int32_t n = region.getNumColumns();
    if (n == 1)
        return ::testing::AssertionFailure() << "a region of one column";
    // The last column has no right edge, so anything in it would stretch without end; it must hold
    // nothing.
    if (n > 0 && !region.getColumn(n - 1).isEmpty())
        return ::testing::AssertionFailure() << "the last column is not empty";
    for (int32_t k = 0; k < n; ++k)
    {
        const RangeList& list = region.getColumn(k);
        if (k > 0 && region.getEdge(k) <= region.getEdge(k - 1))
            return ::testing::AssertionFailure() << "x edges out of order at column " << k;
        // Equal neighbours describe one wider column and must have been merged, as the "side by
        // side merge" case shows by keeping only the edges 0 and 20.
        if (k > 0 && list == region.getColumn(k - 1))
            return ::testing::AssertionFailure() << "columns " << k - 1 << " and " << k << " are equal";
        if (list.getNumEdges() % 2 != 0)
            return ::testing::AssertionFailure() << "odd edge count in column " << k;
        // Strictly increasing also rejects touching ranges such as 0-5 and 5-10, which add is
        // expected to join into 0-10.
        for (int32_t e = 1; e < list.getNumEdges(); ++e)
            if (list.getEdge(e) <= list.getEdge(e - 1))
                return ::testing::AssertionFailure() << "y edges out of order, overlapping or touching in column " << k;
    }
    return ::testing::AssertionSuccess();
}

//==============================================================================
// A list of y ranges built by a few operations, against the edges it must end with.
struct RangeStep
{
    // Every character other than '+', '-' and 'k' falls to the switch's default and translates; b
    // is ignored for a translate.
    char operation; // '+' add, '-' subtract, 'k' keepOnly, 't' translate by a
    int32_t a;
    int32_t b;
};

struct RangeCase
{
    const char* name;
    std::vector<RangeStep> steps;
    std::vector<int32_t> edges;
};

// Ranges are half-open. For example, "subtract across a gap": 0-5 and 10-15 minus 3-12 leaves 0-3
// and 12-15, and "keepOnly outside empties" leaves nothing because 0-10 ends exactly where 10-20
// begins.
const std::vector<RangeCase> rangeCases = {
    { "empty range adds nothing", { { '+', 5, 5 } }, {} },
    { "reversed range adds nothing", { { '+', 9, 3 } }, {} },
    { "touching ranges join", { { '+', 0, 5 }, { '+', 5, 10 } }, { 0, 10 } },
    { "touching on the left joins", { { '+', 5, 10 }, { '+', 0, 5 } }, { 0, 10 } },
    { "apart ranges stay two", { { '+', 0, 5 }, { '+', 6, 10 } }, { 0, 5, 6, 10 } },
    { "overlap extends", { { '+', 0, 5 }, { '+', 3, 8 } }, { 0, 8 } },
    { "inside changes nothing", { { '+', 0, 10 }, { '+', 2, 4 } }, { 0, 10 } },
    { "covering swallows several", { { '+', 2, 3 }, { '+', 5, 6 }, { '+', 8, 9 }, { '+', 0, 20 } }, { 0, 20 } },
    { "bridge joins neighbours", { { '+', 0, 3 }, { '+', 6, 9 }, { '+', 3, 6 } }, { 0, 9 } },
    { "same start, longer", { { '+', 4, 6 }, { '+', 4, 9 } }, { 4, 9 } },
    { "ends at a later start", { { '+', 10, 20 }, { '+', 0, 10 }, { '+', 30, 40 }, { '+', 15, 30 } }, { 0, 40 } },
    { "subtract the middle", { { '+', 0, 10 }, { '-', 3, 7 } }, { 0, 3, 7, 10 } },
    { "subtract everything exactly", { { '+', 0, 10 }, { '-', 0, 10 } }, {} },
    { "subtract wider than all", { { '+', 2, 4 }, { '+', 6, 8 }, { '-', -5, 20 } }, {} },
    { "subtract from an empty list", { { '-', 0, 10 } }, {} },
    { "subtract an empty range", { { '+', 0, 10 }, { '-', 5, 5 } }, { 0, 10 } },
    { "subtract the start", { { '+', 0, 10 }, { '-', -3, 4 } }, { 4, 10 } },
    { "subtract the end", { { '+', 0, 10 }, { '-', 6, 30 } }, { 0, 6 } },
    { "subtract a gap", { { '+', 0, 5 }, { '+', 10, 15 }, { '-', 5, 10 } }, { 0, 5, 10, 15 } },
    { "subtract across a gap", { { '+', 0, 5 }, { '+', 10, 15 }, { '-', 3, 12 } }, { 0, 3, 12, 15 } },
    { "subtract before everything", { { '+', 5, 10 }, { '-', 0, 5 } }, { 5, 10 } },
    { "keepOnly cuts both sides", { { '+', 0, 10 }, { '+', 20, 30 }, { 'k', 5, 25 } }, { 5, 10, 20, 25 } },
    { "keepOnly outside empties", { { '+', 0, 10 }, { 'k', 10, 20 } }, {} },
    { "translate moves every edge", { { '+', 0, 10 }, { '+', 20, 30 }, { 't', -5, 0 } }, { -5, 5, 15, 25 } },
};
} // namespace

TEST(RangeList, OperationsGiveTheirEdges)
{
    for (const RangeCase& c : rangeCases)
    {
        // The case name is attached to every failure inside the loop, so one failing row is
        // identified without stopping the others.
        SCOPED_TRACE(c.name);
        RangeList list;
        for (const RangeStep& step : c.steps)
        {
            switch (step.operation)
            {
                case '+': list.add(step.a, step.b); break;
                case '-': list.subtract(step.a, step.b); break;
                case 'k': list.keepOnly(step.a, step.b); break;
                default: list.translate(step.a); break;
            }
        }
        EXPECT_EQ(edgesOf(list), c.edges);
        // Each range has two edges, so the range count must be half the expected edge count.
        EXPECT_EQ(list.getNumRanges(), static_cast<int32_t>(c.edges.size() / 2));
    }
}

TEST(RangeList, ExtractCutsAtBothEnds)
{
    RangeList list;
    list.add(0, 10);
    list.add(20, 30);
    list.add(40, 50);
    RangeList out;
    // Starting out with an unrelated range shows that extract replaces the output's contents
    // instead of merging into them.
    out.add(100, 200); // replaced, not added to
    // Only the parts inside 5-45 are copied, cut at both ends: 0-10 becomes 5-10, 20-30 is kept
    // whole and 40-50 becomes 40-45.
    ASSERT_TRUE(list.extract(5, 45, out));
    EXPECT_EQ(edgesOf(out), (std::vector<int32_t> { 5, 10, 20, 30, 40, 45 }));
    // 10-20 falls exactly in the gap between 0-10 and 20-30, so the result is empty, yet the call
    // still reports success.
    ASSERT_TRUE(list.extract(10, 20, out));
    EXPECT_TRUE(out.isEmpty());
    // extract leaves the source list untouched.
    EXPECT_EQ(edgesOf(list), (std::vector<int32_t> { 0, 10, 20, 30, 40, 50 }));
}

TEST(RangeList, GrowsPastItsFirstRoom)
{
    RangeList list;
    // Ranges of length 1 spaced 3 apart never touch, so 100 separate ranges (200 edges) remain;
    // range 99 starts at 3 * 99 = 297.
    for (int32_t k = 0; k < 100; ++k)
        list.add(3 * k, 3 * k + 1);
    ASSERT_EQ(list.getNumRanges(), 100);
    EXPECT_EQ(list.getRangeStart(99), 297);
    RangeList copy;
    ASSERT_TRUE(copy.copyFrom(list));
    EXPECT_TRUE(copy == list);
    // Removing the first range from the copy must not affect the original, which shows the two
    // lists do not share edge storage.
    copy.subtract(0, 1);
    EXPECT_TRUE(copy != list);
}

TEST(RangeList, DumpPrintsEachRange)
{
    RangeList list;
    list.add(0, 10);
    list.add(20, 25);
    ::testing::internal::CaptureStdout();
    list.dump();
    // dump writes one "start-end " line per range to stdout.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "0-10 \n20-25 \n");
}

//==============================================================================
namespace
{
// The added rectangles are applied first and the subtracted ones after; edges are the expected
// column x edges and rectangles the expected getRectangles output in order.
struct RegionCase
{
    const char* name;
    std::vector<Rect> added;
    std::vector<Rect> subtracted;
    std::vector<int32_t> edges;
    std::vector<Rect> rectangles;
};

// Trace of "subtract the middle": a 10 by 10 square minus (3,3,4,4) gives columns at 0, 3, 7 and
// an empty closing one at 10; the middle column holds 0-3 and 7-10, hence four rectangles.
// Subtracting the right half empties the column at 5, which then equals the closing column and is
// merged away; a left half leaves an empty first column in place.
const std::vector<RegionCase> regionCases = {
    { "one rectangle", { { 0, 0, 10, 10 } }, {}, { 0, 10 }, { { 0, 0, 10, 10 } } },
    { "side by side merge", { { 0, 0, 10, 10 }, { 10, 0, 10, 10 } }, {}, { 0, 20 }, { { 0, 0, 20, 10 } } },
    { "stacked join", { { 0, 0, 10, 10 }, { 0, 10, 10, 10 } }, {}, { 0, 10 }, { { 0, 0, 10, 20 } } },
    { "same rectangle twice", { { 0, 0, 10, 10 }, { 0, 0, 10, 10 } }, {}, { 0, 10 }, { { 0, 0, 10, 10 } } },
    { "zero width adds nothing", { { 0, 0, 0, 10 }, { 0, 0, 10, -1 } }, {}, {}, {} },
    { "subtract all", { { 0, 0, 10, 10 } }, { { 0, 0, 10, 10 } }, {}, {} },
    { "subtract more than all", { { 0, 0, 10, 10 } }, { { -5, -5, 30, 30 } }, {}, {} },
    { "subtract from empty", {}, { { 0, 0, 10, 10 } }, {}, {} },
    { "subtract the middle",
      { { 0, 0, 10, 10 } },
      { { 3, 3, 4, 4 } },
      { 0, 3, 7, 10 },
      { { 0, 0, 3, 10 }, { 3, 0, 4, 3 }, { 3, 7, 4, 3 }, { 7, 0, 3, 10 } } },
    { "subtract a zero height", { { 0, 0, 10, 10 } }, { { 3, 3, 4, 0 } }, { 0, 10 }, { { 0, 0, 10, 10 } } },
    { "apart rectangles",
      { { 0, 0, 5, 5 }, { 10, 10, 5, 5 } },
      {},
      { 0, 5, 10, 15 },
      { { 0, 0, 5, 5 }, { 10, 10, 5, 5 } } },
    { "overlap",
      { { 0, 0, 10, 10 }, { 5, 5, 10, 10 } },
      {},
      { 0, 5, 10, 15 },
      { { 0, 0, 5, 10 }, { 5, 0, 5, 15 }, { 10, 5, 5, 10 } } },
    { "a cross",
      { { 0, 10, 30, 10 }, { 10, 0, 10, 30 } },
      {},
      { 0, 10, 20, 30 },
      { { 0, 10, 10, 10 }, { 10, 0, 10, 30 }, { 20, 10, 10, 10 } } },
    { "right half subtracted",
      { { 0, 0, 10, 10 } },
      { { 5, 0, 5, 10 } },
      { 0, 5 },
      { { 0, 0, 5, 10 } } },
    { "left half subtracted keeps an empty first column",
      { { 0, 0, 10, 10 } },
      { { 0, 0, 5, 10 } },
      { 0, 5, 10 },
      { { 5, 0, 5, 10 } } },
    { "negative coordinates", { { -20, -20, 10, 10 } }, {}, { -20, -10 }, { { -20, -20, 10, 10 } } },
};
} // namespace

TEST(RectangleRegion, AddAndSubtractGiveTheirColumns)
{
    for (const RegionCase& c : regionCases)
    {
        SCOPED_TRACE(c.name);
        RectangleRegion region;
        for (const Rect& r : c.added)
            region.add(r);
        for (const Rect& r : c.subtracted)
            region.subtract(r);
        // getEdge(k) is the left x of column k; collecting them in order gives the vector compared
        // with the table.
        std::vector<int32_t> edges;
        for (int32_t k = 0; k < region.getNumColumns(); ++k)
            edges.push_back(region.getEdge(k));
        EXPECT_EQ(edges, c.edges);
        EXPECT_EQ(describe(rectanglesOf(region)), describe(c.rectangles));
        // Here the region counts as empty exactly when it has no columns, even in the case whose
        // first column is empty.
        EXPECT_EQ(region.isEmpty(), c.edges.empty());
        EXPECT_TRUE(invariantsHold(region));
    }
}

TEST(RectangleRegion, IntersectKeepsWhatLiesInside)
{
    // Two 10 by 10 squares at x 0 and x 20, separated by a 10 pixel gap.
    RectangleRegion region;
    region.add({ 0, 0, 10, 10 });
    region.add({ 20, 0, 10, 10 });

    struct Case
    {
        Rect rect;
        std::vector<Rect> rectangles;
    };
    // The second case covers x 10 to 20, which touches both squares only at their half-open ends,
    // so it keeps nothing.
    const Case cases[] = {
        { { 100, 100, 5, 5 }, {} },                                         // misses
        { { 10, 0, 10, 10 }, {} },                                          // the gap
        { { 0, 0, 0, 5 }, {} },                                             // no width
        { { 5, 5, 20, 20 }, { { 5, 5, 5, 5 }, { 20, 5, 5, 5 } } },         // both, cut
        { { 2, 2, 3, 3 }, { { 2, 2, 3, 3 } } },                             // inside one column
        { { -10, -10, 100, 100 }, { { 0, 0, 10, 10 }, { 20, 0, 10, 10 } } }, // all
        { { 25, 5, 10, 10 }, { { 25, 5, 5, 5 } } },                         // the right end
    };
    // The constructor's argument is the number of column lists held ready, as
    // ClearedColumnsAreReused checks.
    RectangleRegion out(4);
    // A stale rectangle in out would show up in the first, empty, case unless intersect clears the
    // output first.
    out.add({ 50, 50, 3, 3 }); // cleared first
    for (const Case& c : cases)
    {
        SCOPED_TRACE(describe({ c.rect }));
        region.intersect(c.rect, out);
        EXPECT_EQ(describe(rectanglesOf(out)), describe(c.rectangles));
        EXPECT_EQ(out.isEmpty(), c.rectangles.empty());
        EXPECT_TRUE(invariantsHold(out));
    }

    const RectangleRegion before(region);
    // The output is the region itself; the test expects the region to be left exactly as it was.
    region.intersect({ 0, 0, 5, 5 }, region);
    EXPECT_TRUE(region == before);
}

TEST(RectangleRegion, ScrollMovesThePartInsideTheArea)
{
    struct Case
    {
        const char* name;
        Rect area;
        int32_t dx;
        int32_t dy;
        // Inside the area, pixels move by (dx, dy) and anything that lands outside the area is
        // dropped; the vacated part of the area is cleared and anything outside the area stays
        // put.
        std::vector<Rect> rectangles;
    };
    // The region is (10, 10, 10, 10) plus (40, 0, 5, 5), which lies outside every area.
    const Case cases[] = {
        { "within the area", { 0, 0, 30, 30 }, 5, 3, { { 15, 13, 10, 10 }, { 40, 0, 5, 5 } } },
        { "past the area's edge", { 0, 0, 30, 30 }, 15, 0, { { 25, 10, 5, 10 }, { 40, 0, 5, 5 } } },
        { "upward and left", { 0, 0, 30, 30 }, -15, -12, { { 0, 0, 5, 8 }, { 40, 0, 5, 5 } } },
        { "an area cutting the region", { 0, 0, 15, 30 }, 0, 5, { { 10, 15, 5, 10 }, { 15, 10, 5, 10 }, { 40, 0, 5, 5 } } },
        { "an empty area", { 0, 0, 0, 30 }, 5, 5, { { 10, 10, 10, 10 }, { 40, 0, 5, 5 } } },
        { "out of the area entirely", { 0, 0, 30, 30 }, 40, 0, { { 40, 0, 5, 5 } } },
    };
    // For example, "past the area's edge" moves x 10-20 to 25-35, which the area cuts at 30,
    // giving width 5; "upward and left" gives x -5 to 5 and y -2 to 8, cut at 0 to (0,0,5,8).
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RectangleRegion region;
        region.add({ 10, 10, 10, 10 });
        region.add({ 40, 0, 5, 5 });
        region.scroll(c.area, c.dx, c.dy);
        EXPECT_EQ(describe(rectanglesOf(region)), describe(c.rectangles));
        EXPECT_TRUE(invariantsHold(region));
    }
}

TEST(RectangleRegion, TranslateMovesEverything)
{
    RectangleRegion region;
    region.add({ 0, 0, 10, 10 });
    region.add({ 5, 20, 10, 5 });
    region.translate(-3, 7);
    // The rectangles overlap in x from 5 to 10, so after moving by -3 the columns are -3, 2, 7 and
    // 12, and the middle column yields two rectangles.
    EXPECT_EQ(describe(rectanglesOf(region)), describe({ { -3, 7, 5, 10 }, { 2, 7, 5, 10 }, { 2, 27, 5, 5 }, { 7, 27, 5, 5 } }));
}

TEST(RectangleRegion, CopiesAreEqualAndIndependent)
{
    // Copy construction must give an equal region whose columns change independently of the
    // source's.
    RectangleRegion region(10);
    region.add({ 0, 0, 10, 10 });
    region.add({ 30, 5, 10, 10 });
    RectangleRegion copy(region);
    EXPECT_TRUE(copy == region);
    copy.subtract({ 0, 0, 1, 1 });
    EXPECT_TRUE(copy != region);
    EXPECT_EQ(rectanglesOf(region).size(), 2u);

    RectangleRegion assigned(3);
    assigned.add({ 100, 100, 1, 1 });
    // Assignment must replace the old contents and cope with a source made with a different pool
    // size.
    assigned = region;
    EXPECT_TRUE(assigned == region);
    assigned.clear();
    EXPECT_TRUE(assigned.isEmpty());
    EXPECT_FALSE(region.isEmpty());
}

TEST(RectangleRegion, IteratorYieldsTheRectanglesThenNull)
{
    RectangleRegion empty;
    // An iterator over an empty region returns nullptr on its first call.
    RectangleRegion::Iterator none(empty);
    EXPECT_EQ(none.next(), nullptr);

    RectangleRegion region;
    region.add({ 0, 0, 10, 10 });
    region.subtract({ 3, 3, 4, 4 });
    std::vector<Rect> walked;
    RectangleRegion::Iterator it(region);
    while (const Rect* r = it.next())
        walked.push_back(*r);
    EXPECT_EQ(describe(walked), describe(rectanglesOf(region)));
    // After the last rectangle, further calls keep returning nullptr.
    EXPECT_EQ(it.next(), nullptr);
}

//==============================================================================
namespace
{
// The truth a region is checked against: one bool per pixel of a 64 x 64 area.
constexpr int32_t gridSize = 64;
using PixelGrid = std::array<std::array<bool, gridSize>, gridSize>; // [y][x]

// The loops clamp to the grid, so parts of a rectangle beyond the area are ignored and a rectangle
// with no width or height fills nothing.
void fill(PixelGrid& grid, const Rect& r, bool value)
{
    for (int32_t y = std::max(r.y, 0); y < std::min(r.y + r.height, gridSize); ++y)
        for (int32_t x = std::max(r.x, 0); x < std::min(r.x + r.width, gridSize); ++x)
            grid[static_cast<size_t>(y)][static_cast<size_t>(x)] = value;
}

// Half-open like the region: the right and bottom edges are outside.
bool inside(const Rect& r, int32_t x, int32_t y)
{
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

// Every rectangle lies in the area and covers only pixels of the grid, each pixel of the grid
// once; the iterator walks the same rectangles.
::testing::AssertionResult coversExactly(const RectangleRegion& region, const PixelGrid& grid)
{
    const std::vector<Rect> rects = rectanglesOf(region);
    std::vector<Rect> walked;
    RectangleRegion::Iterator it(region);
    while (const Rect* r = it.next())
        walked.push_back(*r);
    // The iterator and getRectangles must agree in content and order.
    if (walked != rects)
        return ::testing::AssertionFailure() << "the iterator and getRectangles differ";

    std::array<std::array<int, gridSize>, gridSize> hits {};
    for (const Rect& r : rects)
    {
        // Added rectangles start inside the area and scroll keeps moved pixels inside its area, so
        // a rectangle outside the area means the region holds something the grid never had.
        if (r.width < 1 || r.height < 1 || r.x < 0 || r.y < 0 || r.x + r.width > gridSize || r.y + r.height > gridSize)
            return ::testing::AssertionFailure() << "rectangle out of the area or empty: " << describe({ r });
        for (int32_t y = r.y; y < r.y + r.height; ++y)
            for (int32_t x = r.x; x < r.x + r.width; ++x)
                ++hits[static_cast<size_t>(y)][static_cast<size_t>(x)];
    }
    bool anyPixel = false;
    for (int32_t y = 0; y < gridSize; ++y)
        for (int32_t x = 0; x < gridSize; ++x)
        {
            const bool expected = grid[static_cast<size_t>(y)][static_cast<size_t>(x)];
            anyPixel = anyPixel || expected;
            const int got = hits[static_cast<size_t>(y)][static_cast<size_t>(x)];
            // A count of 2 or more means overlapping rectangles; 1 on a cleared pixel means the
            // region kept something that was removed.
            if (got != (expected ? 1 : 0))
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") covered " << got << " times, expected " << expected
                       << "; rectangles " << describe(rects);
        }
    // isEmpty must be true exactly when the grid has no pixel set.
    if (region.isEmpty() == anyPixel)
        return ::testing::AssertionFailure() << "isEmpty() is " << region.isEmpty() << " for a grid with pixels: " << anyPixel;
    return invariantsHold(region);
}

// A rectangle in the area, sometimes with no width or height; for removals and cuts it may
// reach past the area's edges.
Rect randomRect(std::mt19937& rng, bool mayLeaveArea)
{
    // A margin of 8 lets the position start up to 8 pixels before the area, and with the limits
    // below lets the rectangle reach up to 8 past its far edge.
    const int32_t margin = mayLeaveArea ? 8 : 0;
    std::uniform_int_distribution<int32_t> position(-margin, gridSize - 1);
    const int32_t x = position(rng);
    const int32_t y = position(rng);
    // Clamped to at least 1 so the 1..limit distribution below is always valid.
    const int32_t limitX = std::max(gridSize + margin - x, 1);
    const int32_t limitY = std::max(gridSize + margin - y, 1);
    // Small rectangles are the common case; now and then a large one or an empty one.
    std::uniform_int_distribution<int32_t> kind(0, 9);
    auto length = [&rng, &kind](int32_t limit) {
        // One draw in ten gives a length from -2 to 0 (an empty rectangle), two in ten up to the
        // limit, and the rest at most 16.
        const int k = kind(rng);
        if (k == 0)
            return std::uniform_int_distribution<int32_t>(-2, 0)(rng);
        if (k < 3)
            return std::uniform_int_distribution<int32_t>(1, limit)(rng);
        return std::uniform_int_distribution<int32_t>(1, std::min(limit, 16))(rng);
    };
    Rect r { x, y, length(limitX), length(limitY) };
    if (!mayLeaveArea)
    {
        r.x = std::max(r.x, 0);
        r.y = std::max(r.y, 0);
    }
    return r;
}
} // namespace

TEST(RectangleRegion, RandomOperationsMatchAPixelGrid)
{
    // A fixed seed makes each run draw the same rectangles, so the seed, sequence and step in a
    // failure message replay it exactly.
    constexpr uint32_t seed = 0x5eed1234u;
    constexpr int numSequences = 3000;
    constexpr int stepsPerSequence = 24;
    std::mt19937 rng(seed);
    // Choices 0-3 add, 4-6 subtract, 7-8 intersect and 9 scroll: in proportions of 4, 3, 2 and 1
    // in 10.
    std::uniform_int_distribution<int> pickOperation(0, 9);
    std::uniform_int_distribution<int32_t> pickShift(-24, 24);

    // Reused across sequences, as a container reuses its regions frame after frame.
    RectangleRegion region(10);
    RectangleRegion out(10);
    for (int sequence = 0; sequence < numSequences; ++sequence)
    {
        // clear rather than a new region, so columns released by earlier sequences must be reused
        // correctly.
        region.clear();
        PixelGrid grid {};
        for (int step = 0; step < stepsPerSequence; ++step)
        {
            std::string operation;
            const int choice = pickOperation(rng);
            if (choice < 4)
            {
                const Rect r = randomRect(rng, false);
                operation = "add " + describe({ r });
                region.add(r);
                // The region ignores rectangles with no width or height, so the model must too.
                if (r.width > 0 && r.height > 0)
                    fill(grid, r, true);
            }
            else if (choice < 7)
            {
                const Rect r = randomRect(rng, true);
                operation = "subtract " + describe({ r });
                region.subtract(r);
                if (r.width > 0 && r.height > 0)
                    fill(grid, r, false);
            }
            else if (choice < 9)
            {
                const Rect r = randomRect(rng, true);
                operation = "intersect " + describe({ r });
                region.intersect(r, out);
                // The model of intersect: every pixel outside the cutting rectangle is cleared.
                for (int32_t y = 0; y < gridSize; ++y)
                    for (int32_t x = 0; x < gridSize; ++x)
                        if (!inside(r, x, y))
                            grid[static_cast<size_t>(y)][static_cast<size_t>(x)] = false;
                // The output is checked on its own before it is copied back, so a fault in
                // intersect is reported apart from one in assignment.
                const ::testing::AssertionResult cut = coversExactly(out, grid);
                if (!cut)
                    FAIL() << "seed " << seed << ", sequence " << sequence << ", step " << step << " (" << operation
                           << "): " << cut.message();
                // Copy assignment carries the result back into region for the next step.
                region = out;
            }
            else
            {
                const Rect area = randomRect(rng, false);
                const int32_t dx = pickShift(rng);
                const int32_t dy = pickShift(rng);
                operation = "scroll " + describe({ area }) + "by " + std::to_string(dx) + ", " + std::to_string(dy);
                region.scroll(area, dx, dy);
                // An area with no width or height moves nothing, so the grid is left alone.
                if (area.width > 0 && area.height > 0)
                {
                    // Reading from a snapshot keeps pixels that were already moved from being read
                    // again, and lets clearing the area happen before any pixel is written.
                    const PixelGrid before = grid;
                    fill(grid, area, false);
                    for (int32_t y = 0; y < gridSize; ++y)
                        for (int32_t x = 0; x < gridSize; ++x)
                            if (before[static_cast<size_t>(y)][static_cast<size_t>(x)] && inside(area, x, y)
                                && inside(area, x + dx, y + dy))
                                grid[static_cast<size_t>(y + dy)][static_cast<size_t>(x + dx)] = true;
                }
            }
            // Every step is checked, so a failure points at the first operation that went wrong.
            const ::testing::AssertionResult result = coversExactly(region, grid);
            if (!result)
            {
                FAIL() << "seed " << seed << ", sequence " << sequence << ", step " << step << " (" << operation
                       << "): " << result.message();
            }
        }
        // A copy of the final state must compare equal, which exercises equality on varied shapes.
        const RectangleRegion copy(region);
        ASSERT_TRUE(copy == region) << "seed " << seed << ", sequence " << sequence;
    }
}

//==============================================================================
TEST(RectangleRegion, DumpLogsEveryColumn)
{
    RectangleRegion region;
    // Subtracting the left half leaves an empty column at 0, which the dump below shows as "empty
    // segment".
    region.add({ 0, 0, 10, 10 });
    region.subtract({ 0, 0, 5, 10 });
    region.add({ 20, 2, 5, 3 });
    region.add({ 20, 7, 5, 1 });
    ::testing::internal::CaptureStderr();
    region.dump();
    // Each column prints "x=" and its edge, then its ranges as "start-end, " or "empty segment",
    // between two dashed lines on stderr.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "------\nx=0 : empty segment\nx=5 : 0-10, \nx=10 : empty segment\nx=20 : 2-5, 7-8, \nx=25 : empty segment\n------\n");

    RectangleRegion empty;
    ::testing::internal::CaptureStderr();
    empty.dump();
    // An empty region has no columns, so only one dashed line is printed.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "------\n");
}

TEST(RectangleRegion, GridDumpDrawsOnlyInsideItsArea)
{
    // Rectangles reaching past every side of the 70 x 40 grid, and one wholly outside it.
    RectangleRegion region;
    // This rectangle spans x -5 to 2 and y -5 to 1, so inside the grid it covers only x 0 and 1 of
    // row 0.
    region.add({ -5, -5, 7, 6 });
    region.add({ 66, 38, 100, 100 });
    // This rectangle lies far beyond the 70 by 40 grid and must draw nothing.
    region.add({ 500, 500, 10, 10 });
    ::testing::internal::CaptureStdout();
    region.dumpGrid();
    const std::string printed = ::testing::internal::GetCapturedStdout();

    // The expected picture: dots for uncovered cells, with the first rectangle drawn as 0 and the
    // second as 1.
    std::vector<std::string> expected(40, std::string(70, '.'));
    expected[0].replace(0, 2, "00");
    expected[38].replace(66, 4, "1111");
    expected[39].replace(66, 4, "1111");
    std::string joined;
    for (const std::string& row : expected)
        joined += row + "\n";
    EXPECT_EQ(printed, joined);
}

//==============================================================================
TEST(RectangleRegion, SteadyFramesAllocateNothing)
{
    // One frame of a container's bookkeeping: the dirty region collects repaints, is cut to the
    // window, split into rectangles, and a scrolled area moves with its pixels.
    RectangleRegion dirty(10);
    RectangleRegion clipped(10);
    RectangleRegion work(10);
    GrowableArray<Rect> rectangles;
    ASSERT_TRUE(rectangles.reserve(64));
    // The offsets change with n, wrapping modulo 1700 and 900, so each frame builds a different
    // set of shapes.
    auto frame = [&](int32_t n) {
        dirty.clear();
        for (int32_t k = 0; k < 8; ++k)
            dirty.add({ (n * 37 + k * 211) % 1700, (n * 53 + k * 97) % 900, 140, 140 });
        dirty.subtract({ 300, 300, 200, 50 });
        dirty.scroll({ 0, 0, 900, 500 }, 0, 12);
        dirty.intersect({ 0, 0, 1800, 1000 }, clipped);
        clipped.intersect({ 100, 100, 700, 400 }, work);
        clipped.getRectangles(rectangles);
    };
    // Fifty warm-up frames let every pool and array grow to the largest size the frames need.
    for (int32_t n = 0; n < 50; ++n)
        frame(n);

    const int64_t listsMade = dirty.getNumListsMade() + clipped.getNumListsMade() + work.getNumListsMade();
    // test::getNumAllocations counts heap allocations; the second pass repeats the same frames and
    // must allocate nothing.
    const int64_t allocationsBefore = test::getNumAllocations();
    for (int32_t n = 0; n < 50; ++n)
        frame(n);
    EXPECT_EQ(test::getNumAllocations() - allocationsBefore, 0);
    // No column list may be made in the second pass either, so all columns come from the pools.
    EXPECT_EQ(dirty.getNumListsMade() + clipped.getNumListsMade() + work.getNumListsMade(), listsMade);
    EXPECT_FALSE(rectangles.isEmpty());
}

TEST(RectangleRegion, ClearedColumnsAreReused)
{
    RectangleRegion region(2);
    // One rectangle needs two columns, its own and the empty closing one, which the pool of two
    // covers without making a list.
    region.add({ 0, 0, 10, 10 });
    EXPECT_EQ(region.getNumListsMade(), 0);
    // The gap between the squares makes edges 0, 10, 20 and 30: four columns, two more than the
    // pool held.
    region.add({ 20, 0, 10, 10 }); // four columns: two more than the pool held
    EXPECT_EQ(region.getNumListsMade(), 2);
    // clear returns the columns to the pool, so rebuilding the same four columns makes no new
    // lists.
    region.clear();
    region.add({ 0, 0, 10, 10 });
    region.add({ 20, 0, 10, 10 });
    EXPECT_EQ(region.getNumListsMade(), 2);
}
} // namespace d1framework
