#pragma once

#include "framework/foundation/Rectangle.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace d1framework
{
template <typename T>
class GrowableArray;

/** Storage of the region classes: a growable array of plain values that grows, when full,
    to count + max(5, count / 2). Its memory comes from operator new, so that allocation
    counters of the program see every growth. Failures are false returns; nothing changes. */
template <typename T>
class RegionArray
{
    static_assert(std::is_trivially_copyable<T>::value, "RegionArray holds plain values only");

public:
    RegionArray() = default;
    ~RegionArray() { delete[] items; }

    RegionArray(const RegionArray&) = delete;
    RegionArray& operator=(const RegionArray&) = delete;

    int32_t size() const noexcept { return count; }
    int32_t getCapacity() const noexcept { return capacity; }
    T& operator[](int32_t index) noexcept { return items[index]; }
    const T& operator[](int32_t index) const noexcept { return items[index]; }

    /** Makes room for at least newCapacity items. */
    [[nodiscard]] bool reserve(int32_t newCapacity)
    {
        if (newCapacity <= capacity)
            return true;
        T* grown = new (std::nothrow) T[static_cast<size_t>(newCapacity)];
        if (grown == nullptr)
            return false;
        if (count > 0)
            std::memcpy(static_cast<void*>(grown), items, sizeof(T) * static_cast<size_t>(count));
        delete[] items;
        items = grown;
        capacity = newCapacity;
        return true;
    }

    /** Makes room for numMore items beyond the count, growing by the array's rule. */
    [[nodiscard]] bool ensureSpaceFor(int32_t numMore)
    {
        if (count + numMore <= capacity)
            return true;
        return reserve(std::max(count + numMore, count + std::max<int32_t>(5, count / 2)));
    }

    /** Inserts before index (0..size); later items move up one place. */
    [[nodiscard]] bool insertAt(int32_t index, const T& value)
    {
        if (!ensureSpaceFor(1))
            return false;
        std::memmove(static_cast<void*>(items + index + 1), items + index, sizeof(T) * static_cast<size_t>(count - index));
        items[index] = value;
        ++count;
        return true;
    }

    [[nodiscard]] bool add(const T& value) { return insertAt(count, value); }

    /** Removes the items from start up to (not including) end; later items move down. */
    void removeRange(int32_t start, int32_t end) noexcept
    {
        if (end <= start)
            return;
        std::memmove(static_cast<void*>(items + start), items + end, sizeof(T) * static_cast<size_t>(count - end));
        count -= end - start;
    }

    void removeAt(int32_t index) noexcept { removeRange(index, index + 1); }
    T removeLast() noexcept { return items[--count]; }
    void clear() noexcept { count = 0; }

private:
    T* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

/** A sorted set of disjoint half-open int ranges [e0, e1), [e2, e3), ... kept as their edges;
    ranges that would touch are one range. One column of a RectangleRegion, which owns it.
    Main thread. */
class RangeList
{
public:
    /** Room for 20 ranges. */
    RangeList();

    RangeList(const RangeList&) = delete;
    RangeList& operator=(const RangeList&) = delete;

    /** Union with [a, b); nothing when b <= a. */
    void add(int32_t a, int32_t b);
    /** Removes [a, b); nothing when b <= a or the list is empty. */
    void subtract(int32_t a, int32_t b);
    /** Keeps only what lies within [a, b). */
    void keepOnly(int32_t a, int32_t b);
    /** out := the ranges within [a, b), cut at a and b. False when out could not grow. */
    bool extract(int32_t a, int32_t b, RangeList& out) const;
    /** Makes this list equal to other. False when it could not grow. */
    bool copyFrom(const RangeList& other);
    /** Every edge += delta. */
    void translate(int32_t delta) noexcept;
    void clear() noexcept { edges.clear(); }
    /** Makes room for numRanges ranges (2 edges each). */
    bool reserve(int32_t numRanges) { return edges.reserve(2 * numRanges); }

    int32_t getNumRanges() const noexcept { return edges.size() / 2; }
    bool isEmpty() const noexcept { return edges.size() == 0; }
    int32_t getNumEdges() const noexcept { return edges.size(); }
    int32_t getEdge(int32_t index) const noexcept { return edges[index]; }
    int32_t getRangeStart(int32_t range) const noexcept { return edges[2 * range]; }
    int32_t getRangeEnd(int32_t range) const noexcept { return edges[2 * range + 1]; }

    bool operator==(const RangeList& other) const noexcept;
    bool operator!=(const RangeList& other) const noexcept { return !operator==(other); }

    /** Debug aid: prints each range as "a-b \n" to standard output. */
    void dump() const;

private:
    // Index of the first edge >= value, or the edge count when none.
    int32_t findFirstAtOrAbove(int32_t value) const noexcept;

    RegionArray<int32_t> edges;
};

/** An exact set of integer pixels, stored as columns: strictly increasing x edges and, for
    each, the RangeList of y ranges covered from that edge to the next. The last column is
    always empty and two neighbouring columns never hold equal lists. Columns that leave the
    region go to a pool of spare lists and are reused, so a region kept and cleared every frame
    allocates nothing once warm. Owned by its user (the components container keeps its dirty
    regions for its life). Main thread. */
class RectangleRegion
{
public:
    using Rect = Rectangle<int32_t>;

    /** Fills the pool with numPreallocated lists, each with room for as many ranges. */
    explicit RectangleRegion(int32_t numPreallocated = 0);
    /** Copies the edges and clones every column from the copy's own pool. */
    RectangleRegion(const RectangleRegion& other);
    RectangleRegion& operator=(const RectangleRegion& other);
    ~RectangleRegion();

    /** Union; nothing for a width or height below 1. */
    void add(const Rect& rect) { add(rect.x, rect.y, rect.width, rect.height); }
    void add(int32_t x, int32_t y, int32_t width, int32_t height);
    /** Difference; nothing for a width or height below 1. */
    void subtract(const Rect& rect) { subtract(rect.x, rect.y, rect.width, rect.height); }
    void subtract(int32_t x, int32_t y, int32_t width, int32_t height);
    /** out := this ∩ rect; out is cleared first. Nothing when out is this region. */
    void intersect(const Rect& rect, RectangleRegion& out) const;
    /** Moves the part of the region inside area by (dx, dy), keeping it inside area, as the
        pixels of area move when they are scrolled; the region outside area is unchanged. */
    void scroll(const Rect& area, int32_t dx, int32_t dy);
    /** Moves the whole region. */
    void translate(int32_t dx, int32_t dy) noexcept;
    /** Empties the region; its columns go back to the pool. */
    void clear() noexcept;
    bool isEmpty() const noexcept { return edges.size() == 0; }

    /** Clears the list, then appends the region's rectangles: columns left to right, ranges
        top to bottom. The rectangles are disjoint. */
    void getRectangles(GrowableArray<Rect>& list) const;

    /** Walks the same rectangles as getRectangles, one by one, without a list. */
    class Iterator
    {
    public:
        explicit Iterator(const RectangleRegion& region) noexcept : region(region) {}
        /** The next rectangle, or null at the end. Valid until the next call. */
        const Rect* next() noexcept;

    private:
        const RectangleRegion& region;
        int32_t column = 0;
        int32_t range = 0;
        Rect current;
    };

    bool operator==(const RectangleRegion& other) const noexcept;
    bool operator!=(const RectangleRegion& other) const noexcept { return !operator==(other); }

    int32_t getNumColumns() const noexcept { return edges.size(); }
    /** Left x of column index. */
    int32_t getEdge(int32_t index) const noexcept { return edges[index]; }
    const RangeList& getColumn(int32_t index) const noexcept { return *columns[index]; }
    /** How many lists this region has had to make because its pool was empty. */
    int64_t getNumListsMade() const noexcept { return numListsMade; }

    /** Debug aid: logs the columns and their ranges through the framework log. */
    void dump() const;
    /** Debug aid: prints the area x 0..69, y 0..39 as 40 rows of 70 characters, '.' where
        nothing lies and '0' + k inside the k-th rectangle of getRectangles. */
    void dumpGrid() const;

private:
    using RangeOperation = void (RangeList::*)(int32_t, int32_t);

    struct SplitResult
    {
        int32_t index;
        bool found;
    };

    void addOrSubtract(int32_t x, int32_t y, int32_t width, int32_t height, RangeOperation operation);
    // Makes x an edge (copying the column it splits) and applies operation with [y1, y2) to the
    // column starting there; index -1 when memory ran out.
    SplitResult splitAt(int32_t x, int32_t y1, int32_t y2, RangeOperation operation);
    // Removes a column equal to its left neighbour, for columns first down to last.
    void mergeColumns(int32_t first, int32_t last) noexcept;
    void removeColumn(int32_t index) noexcept;
    // A cleared list from the pool, or a new one when the pool is empty; null when memory runs out.
    RangeList* takeList();
    void returnList(RangeList* list) noexcept;
    bool copyFrom(const RectangleRegion& other);
    int32_t findFirstAtOrAbove(int32_t x) const noexcept;
    int32_t findFirstAbove(int32_t x) const noexcept;

    RegionArray<int32_t> edges;
    RegionArray<RangeList*> columns;
    RegionArray<RangeList*> pool;
    int64_t numListsMade = 0;
    // Working region of scroll(), made at its first use and kept.
    RectangleRegion* scrollScratch = nullptr;
};
} // namespace d1framework
