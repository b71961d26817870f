#pragma once

#include "framework/foundation/Point.h"
#include "framework/graphics/Image.h"
#include "framework/gui/NativeCursor.h"

#include <memory>

struct _XDisplay;

namespace d1framework
{
/** The X side of a mouse cursor: a shape of the X cursor font, a picture with a hot spot
    (made through XRender) or a blank cursor that hides the pointer. The X cursor is made
    lazily on each display that shows it and freed when the peer goes or just before that
    display closes. Owned by a Mouse::Cursor; the framework's start-up and shutdown make
    and delete peers on the host's thread, everything else happens on the main thread. */
class CursorPeer final : public NativeCursor
{
public:
    explicit CursorPeer(Shape shape);
    /** A picture of premultiplied pixels (kept) with its hot spot, which is moved inside
        the picture when it lies outside. An empty picture makes no X cursor. */
    CursorPeer(const Image& picture, Point<int32_t> hotSpot);
    /** A cursor with no visible pixel. */
    static std::unique_ptr<CursorPeer> makeBlank();
    /** Frees the X cursors made from this peer on displays still open. */
    ~CursorPeer() override;

    CursorPeer(const CursorPeer&) = delete;
    CursorPeer& operator=(const CursorPeer&) = delete;

    /** The X cursor on this display, made on first use; 0 (None) when it cannot be made
        (no display, an empty picture, no XRender, or the server refused it). */
    unsigned long getXCursor(_XDisplay* display);

    bool isBlank() const noexcept override { return kind == Kind::blank; }
    bool isPicture() const noexcept override { return kind == Kind::picture; }
    /** The X cursor-font name of the shape. */
    const char* getShapeName() const noexcept override;

    // The windows that show the framework's current cursor. A window peer attaches its X
    // window when made and detaches it before destroying it. Main thread only.
    /** The window shows the last peer given to showOnWindows from now on. Attaching an
        attached window defines the cursor on it again (after the window peer changed it). */
    static void attachWindow(_XDisplay* display, unsigned long window);
    static void detachWindow(_XDisplay* display, unsigned long window);
    /** Every attached window shows this peer; null lets them show their parent's cursor.
        Nothing is sent to the server when the peer is already shown. */
    static void showOnWindows(CursorPeer* peer);

    /** Number of X cursors made and not yet freed, on every display. */
    static int getNumXCursors();
    /** Frees every X cursor made on this display and forgets its windows; the shared
        connection calls it just before it closes. */
    static void freeXCursorsOn(_XDisplay* display);

    /** The pointer's position on the root window of the open connection; false (and the
        point untouched) when no connection is open. */
    static bool queryPointer(Point<int32_t>& position);
    /** Moves the pointer to a root-window position; false when no connection is open. */
    static bool warpPointer(Point<int32_t> position);

private:
    enum class Kind
    {
        fontShape,
        picture,
        blank
    };

    CursorPeer() noexcept : kind(Kind::blank) {}
    unsigned long makeXCursor(_XDisplay* display) const;

    Kind kind;
    Shape shape = Shape::arrow;
    Image picture;
    Point<int32_t> hotSpot;
};
} // namespace d1framework
