/*
 * Stores a set of integer rectangles as vertical columns. Each column starts at an x in edges and
 * holds, in a RangeList, the sorted half-open y ranges covered until the next edge; the last
 * column is empty and closes the region. A RangeList keeps its ranges as a flat sorted array in
 * which even indices start a range and odd ones end it, so the parity of a search index tells
 * whether a value lies inside. Adding or subtracting a rectangle splits columns at its sides,
 * applies the range operation to the columns between and merges neighbours that became equal.
 * Lists that columns give up go to a pool for reuse.
 */
#include "framework/gui/RectangleRegion.h"

#include "framework/foundation/GrowableArray.h"
#include "framework/foundation/Logging.h"

#include <cstdio>
#include <limits>
#include <string>

namespace d1framework
{
namespace
{
// Room reserved up front in each RangeList: 20 ranges, so 40 edges.
constexpr int32_t listRoomRanges = 20;
// Size, in characters, of dumpGrid's picture.
constexpr int32_t gridColumns = 70;
constexpr int32_t gridRows = 40;

// The common part of two rectangles; width or height 0 when they do not meet.
Rectangle<int32_t> intersection(const Rectangle<int32_t>& a, const Rectangle<int32_t>& b) noexcept
{
    // 64-bit sums keep x + width from overflowing. Example: (0,0,10,10) and (5,5,10,10) give
    // (5,5,5,5); rectangles that only touch give an empty result.
    const int64_t left = std::max(a.x, b.x);
    const int64_t top = std::max(a.y, b.y);
    const int64_t right = std::min(static_cast<int64_t>(a.x) + a.width, static_cast<int64_t>(b.x) + b.width);
    const int64_t bottom = std::min(static_cast<int64_t>(a.y) + a.height, static_cast<int64_t>(b.y) + b.height);
    if (right <= left || bottom <= top)
        return {};
    return { static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
             static_cast<int32_t>(bottom - top) };
}
} // namespace

//==============================================================================
RangeList::RangeList()
{
    (void) edges.reserve(2 * listRoomRanges);
}

int32_t RangeList::findFirstAtOrAbove(int32_t value) const noexcept
{
    // A linear scan over the sorted edges. Example with edges 10, 20: the values 5 and 10 give 0
    // (outside, or on a start: even), 15 and 20 give 1 (inside, or on an end: odd), and 25 gives
    // 2.
    const int32_t n = edges.size();
    for (int32_t i = 0; i < n; ++i)
        if (edges[i] >= value)
            return i;
    return n;
}

void RangeList::add(int32_t a, int32_t b)
{
    // Space for both possible insertions is secured first, so the insertAt calls below cannot
    // fail; an empty or reversed range changes nothing.
    if (b <= a || !edges.ensureSpaceFor(2))
        return;
    // Example: edges 10, 20 and add(15, 30) give i 1 and j 2; 30 is inserted and, since a lies
    // inside, 20 is removed, leaving 10, 30.
    int32_t i = findFirstAtOrAbove(a);
    int32_t j = findFirstAtOrAbove(b);

    // b outside every range ends the union there, unless a range starts exactly at b: then
    // that start goes and the two join.
    if ((j & 1) == 0)
    {
        if (j == edges.size() || edges[j] != b)
            (void) edges.insertAt(j, b);
        else
            ++j;
    }

    if ((i & 1) != 0)
    {
        // a lies inside a range or on its end: that range's start stays.
        edges.removeRange(i, j);
        return;
    }
    if (i == edges.size() || edges[i] != a)
    {
        (void) edges.insertAt(i, a);
        ++j;
    }
    // Edges between the new or kept start and the end are dropped. Example: edges 10, 20 and
    // add(5, 10): j lands on the start 10 and steps past it, 5 goes in at 0 and j becomes 2, and
    // removing index 1 drops 10, leaving 5, 20.
    edges.removeRange(i + 1, j);
}

void RangeList::subtract(int32_t a, int32_t b)
{
    // There is nothing to cut from an empty list, and a at or past every edge, or b at or below
    // the first, misses every range.
    if (b <= a || edges.size() == 0 || !edges.ensureSpaceFor(2))
        return;
    int32_t i = findFirstAtOrAbove(a);
    int32_t j = findFirstAtOrAbove(b);
    if (i == edges.size() || j < 1)
        return;

    // b inside a range: the rest of that range starts at b.
    if ((j & 1) != 0)
    {
        // When b equals the range's end, nothing is left of that range beyond b, and its end is
        // dropped instead.
        if (edges[j] != b)
            (void) edges.insertAt(j, b);
        else
            ++j;
    }

    if ((i & 1) == 0)
    {
        edges.removeRange(i, j);
        return;
    }
    // a inside a range: that range now ends at a.
    if (edges[i] != a)
    {
        (void) edges.insertAt(i, a);
        ++j;
    }
    // Example: edges 10, 20 and subtract(12, 15): 15 goes in as a new start and 12 as a new end,
    // leaving 10, 12, 15, 20.
    edges.removeRange(i + 1, j);
}

void RangeList::keepOnly(int32_t a, int32_t b)
{
    // Keeps the part inside [a, b) by cutting everything from b upward and then everything below
    // a.
    subtract(b, std::numeric_limits<int32_t>::max());
    subtract(-std::numeric_limits<int32_t>::max(), a);
}

bool RangeList::extract(int32_t a, int32_t b, RangeList& out) const
{
    // out is emptied first, so an empty or reversed window gives an empty list and true.
    out.clear();
    if (b <= a)
        return true;
    for (int32_t k = 0; k + 1 < edges.size(); k += 2)
    {
        const int32_t start = std::max(edges[k], a);
        const int32_t end = std::min(edges[k + 1], b);
        // Ranges are sorted, so the first one that starts at or past b ends the scan; ranges
        // wholly left of a clip to nothing and are skipped.
        if (edges[k] >= b)
            break;
        if (end <= start)
            continue;
        // The result is false only when out cannot grow; out then holds the ranges found so far.
        if (!out.edges.ensureSpaceFor(2))
            return false;
        (void) out.edges.add(start);
        (void) out.edges.add(end);
    }
    return true;
}

bool RangeList::copyFrom(const RangeList& other)
{
    // Space is reserved before clearing, so on failure this list keeps its old ranges.
    if (!edges.reserve(other.edges.size()))
        return false;
    edges.clear();
    for (int32_t k = 0; k < other.edges.size(); ++k)
        (void) edges.add(other.edges[k]);
    return true;
}

void RangeList::translate(int32_t delta) noexcept
{
    for (int32_t k = 0; k < edges.size(); ++k)
        edges[k] += delta;
}

bool RangeList::operator==(const RangeList& other) const noexcept
{
    if (edges.size() != other.edges.size())
        return false;
    for (int32_t k = 0; k < edges.size(); ++k)
        if (edges[k] != other.edges[k])
            return false;
    return true;
}

void RangeList::dump() const
{
    for (int32_t k = 0; k + 1 < edges.size(); k += 2)
        std::printf("%i-%i \n", static_cast<int>(edges[k]), static_cast<int>(edges[k + 1]));
}

//==============================================================================
RectangleRegion::RectangleRegion(int32_t numPreallocated)
{
    // Each preallocated list goes into the pool with room reserved, so the first columns need no
    // allocation; a failed allocation keeps the lists made so far.
    if (numPreallocated <= 0 || !pool.reserve(numPreallocated))
        return;
    for (int32_t k = 0; k < numPreallocated; ++k)
    {
        auto* list = new (std::nothrow) RangeList();
        if (list == nullptr)
            return;
        (void) list->reserve(numPreallocated);
        (void) pool.add(list);
    }
}

RectangleRegion::RectangleRegion(const RectangleRegion& other)
{
    (void) copyFrom(other);
}

RectangleRegion& RectangleRegion::operator=(const RectangleRegion& other)
{
    // Self-assignment is skipped because copyFrom clears the region before reading from it.
    if (this != &other)
        (void) copyFrom(other);
    return *this;
}

RectangleRegion::~RectangleRegion()
{
    // The lists in use and the pooled ones both belong to the region.
    for (int32_t k = 0; k < columns.size(); ++k)
        delete columns[k];
    for (int32_t k = 0; k < pool.size(); ++k)
        delete pool[k];
    delete scrollScratch;
}

bool RectangleRegion::copyFrom(const RectangleRegion& other)
{
    // On any failure the region ends empty: it is cleared first, and cleared again after a partial
    // copy.
    clear();
    if (!edges.reserve(other.edges.size()) || !columns.reserve(other.columns.size()))
        return false;
    for (int32_t k = 0; k < other.columns.size(); ++k)
    {
        RangeList* list = takeList();
        if (list == nullptr || !list->copyFrom(*other.columns[k]))
        {
            if (list != nullptr)
                returnList(list);
            clear();
            return false;
        }
        (void) edges.add(other.edges[k]);
        (void) columns.add(list);
    }
    return true;
}

RangeList* RectangleRegion::takeList()
{
    if (pool.size() > 0)
    {
        // Pooled lists are cleared before reuse; numListsMade counts only newly made ones.
        RangeList* list = pool.removeLast();
        list->clear();
        return list;
    }
    auto* list = new (std::nothrow) RangeList();
    if (list != nullptr)
        ++numListsMade;
    return list;
}

void RectangleRegion::returnList(RangeList* list) noexcept
{
    // The pool only grows past its capacity when more columns exist than ever before; should
    // that growth fail, the list is freed instead of lost.
    if (!pool.add(list))
        delete list;
}

void RectangleRegion::clear() noexcept
{
    // Every column's list goes back to the pool instead of being freed.
    while (columns.size() > 0)
        returnList(columns.removeLast());
    edges.clear();
}

int32_t RectangleRegion::findFirstAtOrAbove(int32_t x) const noexcept
{
    const int32_t n = edges.size();
    for (int32_t i = 0; i < n; ++i)
        if (edges[i] >= x)
            return i;
    return n;
}

// Unlike findFirstAtOrAbove, an edge equal to x is passed over, so the index before the result is
// the column containing x.
int32_t RectangleRegion::findFirstAbove(int32_t x) const noexcept
{
    const int32_t n = edges.size();
    for (int32_t i = 0; i < n; ++i)
        if (edges[i] > x)
            return i;
    return n;
}

RectangleRegion::SplitResult RectangleRegion::splitAt(int32_t x, int32_t y1, int32_t y2, RangeOperation operation)
{
    const int32_t index = findFirstAtOrAbove(x);
    // A column that already starts at x takes the operation directly, and nothing is inserted.
    if (index < edges.size() && edges[index] == x)
    {
        (columns[index]->*operation)(y1, y2);
        return { index, true };
    }

    // Space is secured in both arrays before a list is taken, so the two insertAt calls below keep
    // edges and columns in step.
    if (!edges.ensureSpaceFor(1) || !columns.ensureSpaceFor(1))
        return { -1, false };
    RangeList* list = takeList();
    if (list == nullptr)
        return { -1, false };
    // Inside the region the new column starts as a copy of the one it splits; outside it, empty.
    if (index >= 1 && index <= columns.size() - 1 && !list->copyFrom(*columns[index - 1]))
    {
        returnList(list);
        return { -1, false };
    }
    (list->*operation)(y1, y2);
    (void) edges.insertAt(index, x);
    (void) columns.insertAt(index, list);
    return { index, false };
}

void RectangleRegion::addOrSubtract(int32_t x, int32_t y, int32_t width, int32_t height, RangeOperation operation)
{
    if (width < 1 || height < 1)
        return;
    const int32_t y2 = y + height;

    // The right edge first, as a bare split that keeps what lies right of it.
    SplitResult right = splitAt(x + width, 0, 0, operation);
    // Both range operations ignore the range 0, 0, so this split only places a boundary. On
    // failure the region is unchanged.
    if (right.index < 0)
        return;
    const SplitResult left = splitAt(x, y, y2, operation);
    if (left.index < 0)
    {
        // When the left split fails, the boundary made at the right side is merged away again if
        // it matches its neighbour.
        mergeColumns(std::min(right.index + 1, columns.size() - 1), std::max(right.index, 1));
        return;
    }
    // A column newly inserted at x pushes the right side's column one index on.
    if (!left.found)
        ++right.index;

    for (int32_t k = left.index + 1; k < right.index; ++k)
        (columns[k]->*operation)(y, y2);

    // Example on an empty region, add(0, 0, 10, 5): the right split makes an empty column at 10,
    // and the left split inserts a column at 0 holding 0-5. Merging finds the two different,
    // leaving edges 0, 10 with ranges 0-5 and none.
    mergeColumns(std::min(right.index + 1, columns.size() - 1), std::max(left.index, 1));
}

void RectangleRegion::add(int32_t x, int32_t y, int32_t width, int32_t height)
{
    addOrSubtract(x, y, width, height, &RangeList::add);
}

void RectangleRegion::subtract(int32_t x, int32_t y, int32_t width, int32_t height)
{
    addOrSubtract(x, y, width, height, &RangeList::subtract);
}

void RectangleRegion::removeColumn(int32_t index) noexcept
{
    // The list goes back to the pool, and then both arrays drop the index together so edges and
    // columns stay aligned.
    returnList(columns[index]);
    columns.removeAt(index);
    edges.removeAt(index);
}

void RectangleRegion::mergeColumns(int32_t first, int32_t last) noexcept
{
    // Walks right to left, each column against its left neighbour, so a removal never shifts an
    // index still to be checked; every caller here passes a last of at least 1, so i - 1 is valid.
    for (int32_t i = first; i >= last; --i)
        if (i < columns.size() && *columns[i] == *columns[i - 1])
            removeColumn(i);
    // A region left with a single empty column covers nothing and is made fully empty.
    if (columns.size() == 1 && columns[0]->isEmpty())
        removeColumn(0);
}

void RectangleRegion::intersect(const Rect& rect, RectangleRegion& out) const
{
    // Writing into itself is not done: out stays as it was.
    if (&out == this)
        return;
    out.clear();
    if (rect.width < 1 || rect.height < 1 || isEmpty())
        return;
    const int32_t y2 = rect.y + rect.height;
    // Column i - 1 holds rect's left side (it is -1 when rect starts left of the region), and the
    // columns before j start inside rect.
    const int32_t i = findFirstAbove(rect.x);
    const int32_t j = findFirstAtOrAbove(rect.x + rect.width);
    // Room for every column visited plus the closing one, so the adds below cannot fail.
    if (!out.edges.reserve(j - i + 2) || !out.columns.reserve(j - i + 2))
        return;

    for (int32_t k = i - 1; k < j; ++k)
    {
        if (k < 0)
            continue;
        RangeList* list = out.takeList();
        if (list == nullptr || !columns[k]->extract(rect.y, y2, *list))
        {
            if (list != nullptr)
                out.returnList(list);
            out.clear();
            return;
        }
        // A column equal to the last one kept adds no boundary, and leading empty columns are
        // dropped.
        const bool differs = out.columns.size() == 0 ? !list->isEmpty()
                                                     : *list != *out.columns[out.columns.size() - 1];
        if (!differs)
        {
            out.returnList(list);
            continue;
        }
        // The column holding rect's left side starts at rect's left side.
        (void) out.edges.add(k == i - 1 ? rect.x : edges[k]);
        (void) out.columns.add(list);
    }

    const int32_t n = out.columns.size();
    // The result gets an empty closing column at rect's right side, as every region ends with one.
    if (n > 0 && !out.columns[n - 1]->isEmpty())
    {
        RangeList* closing = out.takeList();
        if (closing == nullptr)
        {
            out.clear();
            return;
        }
        (void) out.edges.add(rect.x + rect.width);
        (void) out.columns.add(closing);
    }
}

void RectangleRegion::translate(int32_t dx, int32_t dy) noexcept
{
    for (int32_t k = 0; k < edges.size(); ++k)
    {
        // Edges move by dx and every range by dy; the column layout stays the same.
        edges[k] += dx;
        columns[k]->translate(dy);
    }
}

void RectangleRegion::scroll(const Rect& area, int32_t dx, int32_t dy)
{
    if (area.width < 1 || area.height < 1)
        return;
    if (scrollScratch == nullptr)
    {
        // The scratch region is made once and reused by later scrolls; if it cannot be made,
        // nothing scrolls.
        scrollScratch = new (std::nothrow) RectangleRegion();
        if (scrollScratch == nullptr)
            return;
    }
    // What stays inside area once moved is what lies inside both area and area moved back.
    const Rect source = intersection(area, { area.x - dx, area.y - dy, area.width, area.height });
    // Example: area 0, 0, 100 x 100 scrolled by dy 10 has the source 0, 0, 100 x 90, which lands
    // on 0, 10, 100 x 90. The area is then cleared and those parts added back, so what moved out
    // of the area is gone and the region outside it is untouched.
    intersect(source, *scrollScratch);
    scrollScratch->translate(dx, dy);
    subtract(area);
    Iterator it(*scrollScratch);
    while (const Rect* rect = it.next())
        add(*rect);
}

void RectangleRegion::getRectangles(GrowableArray<Rect>& list) const
{
    list.clear();
    Iterator it(*this);
    // After a failed add, the list keeps the rectangles collected so far.
    while (const Rect* rect = it.next())
        if (!list.add(*rect))
            return;
}

const RectangleRegion::Rect* RectangleRegion::Iterator::next() noexcept
{
    // The last column is always empty, so it yields nothing.
    while (column + 1 < region.columns.size())
    {
        const RangeList& list = *region.columns[column];
        // Each column yields one rectangle per range, as wide as the column; column and range keep
        // the place between calls.
        if (range < list.getNumRanges())
        {
            const int32_t left = region.edges[column];
            const int32_t top = list.getRangeStart(range);
            current = { left, top, region.edges[column + 1] - left, list.getRangeEnd(range) - top };
            ++range;
            return &current;
        }
        ++column;
        range = 0;
    }
    return nullptr;
}

bool RectangleRegion::operator==(const RectangleRegion& other) const noexcept
{
    if (edges.size() != other.edges.size())
        return false;
    // The layouts are compared edge by edge and column by column.
    for (int32_t k = 0; k < edges.size(); ++k)
        if (edges[k] != other.edges[k] || *columns[k] != *other.columns[k])
            return false;
    return true;
}

void RectangleRegion::dump() const
{
    logMessage("------");
    if (columns.size() == 0)
        return;
    char number[32];
    // One log line per column: its x, then its ranges, or a note when it is empty.
    for (int32_t k = 0; k < columns.size(); ++k)
    {
        const RangeList& list = *columns[k];
        std::snprintf(number, sizeof(number), "x=%i : ", static_cast<int>(edges[k]));
        std::string line(number);
        if (list.isEmpty())
            line += "empty segment";
        for (int32_t r = 0; r < list.getNumRanges(); ++r)
        {
            std::snprintf(number, sizeof(number), "%i-%i, ", static_cast<int>(list.getRangeStart(r)),
                          static_cast<int>(list.getRangeEnd(r)));
            line += number;
        }
        logMessage(line.c_str());
    }
    logMessage("------");
}

void RectangleRegion::dumpGrid() const
{
    char grid[gridRows][gridColumns + 1];
    for (auto& row : grid)
    {
        // Each row gets gridColumns dots plus a terminator, so it prints as a string.
        std::memset(row, '.', gridColumns);
        row[gridColumns] = '\0';
    }
    // Rectangles reach anywhere; only the part inside the grid is drawn.
    const Rect area { 0, 0, gridColumns, gridRows };
    Iterator it(*this);
    int32_t k = 0;
    while (const Rect* rect = it.next())
    {
        const Rect visible = intersection(*rect, area);
        for (int32_t y = visible.y; y < visible.y + visible.height; ++y)
            for (int32_t x = visible.x; x < visible.x + visible.width; ++x)
                grid[y][x] = static_cast<char>('0' + k);
        ++k;
    }
    for (const auto& row : grid)
        std::printf("%s\n", row);
}
} // namespace d1framework
