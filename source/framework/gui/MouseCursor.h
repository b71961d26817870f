#pragma once

#include "framework/foundation/ReferenceCountedObject.h"
#include "framework/graphics/Image.h"
#include "framework/gui/Mouse.h"

#include <cstdint>

namespace d1framework
{
/** A shared cursor value: copies share one reference-counted record holding the native
    cursor and, for cursors made from a picture, the picture. Standard cursors come from a
    table of 16 filled by the framework's start-up. Main thread only, except the table's
    start-up and shutdown. */
class Mouse::Cursor final
{
public:
    static constexpr int numStandardTypes = 16;

    /** The record behind a cursor; not thread-safe. */
    class Internal final : public ReferenceCountedObject
    {
    public:
        Internal(NativeCursor* newNative, bool shouldOwnNative, const Image& newPicture);
        ~Internal() override;

        NativeCursor* const native;
        const uint8_t ownsNative;
        /** Empty for standard cursors; the source picture of a cursor made from one. */
        const Image picture;
    };

    /** The standard cursor of type 0 (the arrow). */
    Cursor();
    /** Around a native cursor (may be null), deleted with the record when owned. */
    Cursor(NativeCursor* native, bool ownsNative);
    Cursor(const Cursor& other) noexcept;
    Cursor(Cursor&& other) noexcept;
    Cursor& operator=(const Cursor& other) noexcept;
    Cursor& operator=(Cursor&& other) noexcept;
    ~Cursor();

    /** Equal when both show the same native cursor. */
    bool operator==(const Cursor& other) const noexcept { return getNative() == other.getNative(); }
    bool operator!=(const Cursor& other) const noexcept { return !operator==(other); }

    /** The table entry of a type 0..15 (another type gives type 0), shared. Before the
        start-up and after the shutdown a cursor without native cursor, shown as the arrow. */
    static Cursor fromStandardType(int type);
    /** A cursor showing the picture (premultiplied pixels, kept by the cursor) with its hot
        spot in picture pixels. An empty picture gives a cursor shown as the arrow. */
    static Cursor fromImage(const Image& picture, int32_t hotSpotX, int32_t hotSpotY);
    /** The cursor for dragging edges: bits 1 top, 2 bottom, 4 left, 8 right. 0 gives type 4;
        1 or 2 type 2; 4 or 8 type 3; 5 type 8; 6 type 6; 9 type 7; 10 type 5; others type 0. */
    static Cursor fromResizeEdges(int edges);
    /** The standard type fromResizeEdges uses for these edge bits. */
    static int getResizeEdgesType(int edges) noexcept;
    /** Replaces a table entry (types 0..15; others are ignored). */
    static void setStandardCursor(int type, const Cursor& cursor);

    /** Null for a cursor without native cursor. */
    NativeCursor* getNative() const noexcept { return internal != nullptr ? internal->native : nullptr; }
    /** The source picture; empty for standard cursors. */
    Image getPicture() const;

    /** Fills the table (no display is touched: X cursors are made when a window first shows
        them) and makes the current cursor the arrow. Nothing when already filled. */
    static void initStandardCursors();
    /** Releases every table entry, then the current cursor. */
    static void freeStandardCursors();
    /** True between initStandardCursors and freeStandardCursors. */
    static bool hasStandardCursors() noexcept;

private:
    friend class Mouse;
    explicit Cursor(Internal* retained) noexcept : internal(retained) {}

    // The state Mouse shows, kept with the table so that the shutdown clears it too.
    static Cursor getCurrent();
    static void setCurrent(const Cursor& cursor);
    static NativeCursor* getArrowNative() noexcept;
    static NativeCursor* getBlankNative() noexcept;

    Internal* internal = nullptr;
};
} // namespace d1framework
