/*
 * Implements the X11 side of the framework's mouse cursors. Each CursorPeer is a font shape, a
 * premultiplied picture or a blank cursor, and getXCursor makes its X cursor lazily, at most once
 * per display. One process-wide PeerState, behind one mutex, records every X cursor made (by peer
 * and display), every attached window and the peer now shown. attachWindow and showOnWindows
 * define that cursor on the windows; the destructor and freeXCursorsOn free X cursors, the latter
 * registered as a display close listener. The free functions at the end send the platform-neutral
 * NativeCursor calls here.
 */
#include "framework/gui/linux/CursorPeer.h"

#include "framework/foundation/Logging.h"
#include "framework/graphics/linux/X11ErrorTrap.h"
#include "framework/gui/linux/X11Display.h"

#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xrender.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace d1framework
{
namespace
{
// Pairs an X cursor-font glyph with the name that getShapeName reports.
struct ShapeEntry
{
    unsigned int fontShape;
    const char* name;
};

// Indexed by NativeCursor::Shape.
constexpr ShapeEntry shapes[] = {
    { XC_left_ptr, "left_ptr" },
    { XC_hand2, "hand2" },
    { XC_sb_v_double_arrow, "sb_v_double_arrow" },
    { XC_sb_h_double_arrow, "sb_h_double_arrow" },
    { XC_left_side, "left_side" },
    { XC_right_side, "right_side" },
    { XC_hand1, "hand1" },
    { XC_fleur, "fleur" },
    { XC_crosshair, "crosshair" },
    { XC_plus, "plus" },
};

// One X cursor made from one peer on one display; the (peer, display) pair is the key for reuse
// and for freeing.
struct MadeCursor
{
    const CursorPeer* peer;
    Display* display;
    Cursor cursor;
};

// A window id is unique only within its display, so both are kept and both are compared.
struct AttachedWindow
{
    Display* display;
    Window window;
};

// Peers are made and deleted by the start-up and shutdown on the host's thread and used by
// windows on the main thread, so the lists share one lock. X calls made under it are quick
// requests, never a wait for an event.
struct PeerState
{
    std::mutex lock;
    std::vector<MadeCursor> made;
    std::vector<AttachedWindow> windows;
    // Compared by address; the destructor clears it so a later attachWindow never uses a deleted
    // peer.
    CursorPeer* shown = nullptr;
    // Set after the first registration so the close listener is added only once.
    bool listensForClose = false;
};

PeerState& state()
{
    static PeerState instance;
    return instance;
}

// Reads the lowest-addressed byte of a 16-bit 1: it is 1 only on a little-endian host, which tells
// the XImage how the picture's words lie in memory.
bool isLittleEndian() noexcept
{
    const uint16_t probe = 1;
    return *reinterpret_cast<const uint8_t*>(&probe) == 1;
}
} // namespace

CursorPeer::CursorPeer(Shape newShape) : kind(Kind::fontShape), shape(newShape) {}

CursorPeer::CursorPeer(const Image& newPicture, Point<int32_t> newHotSpot)
    : kind(Kind::picture), picture(newPicture), hotSpot(newHotSpot)
{
    // X refuses a hot spot outside the picture.
    hotSpot.x = std::clamp(hotSpot.x, 0, std::max(0, picture.getWidth() - 1));
    // Example: a 16x16 picture with hot spot (20, -3) gets (15, 0); an empty picture gets (0, 0),
    // since max(0, -1) is 0.
    hotSpot.y = std::clamp(hotSpot.y, 0, std::max(0, picture.getHeight() - 1));
}

// The blank constructor is private, so std::make_unique cannot call it.
std::unique_ptr<CursorPeer> CursorPeer::makeBlank()
{
    return std::unique_ptr<CursorPeer>(new CursorPeer());
}

CursorPeer::~CursorPeer()
{
    PeerState& s = state();
    // Holding the lock for the whole loop keeps getXCursor on another thread from reusing or
    // adding entries of this peer while they are freed.
    const std::lock_guard<std::mutex> guard(s.lock);
    if (s.shown == this)
        s.shown = nullptr;
    // A window showing the cursor keeps it until it shows another: X frees the cursor's
    // storage only when nothing refers to it any more.
    for (auto it = s.made.begin(); it != s.made.end();)
    {
        if (it->peer == this)
        {
            XFreeCursor(it->display, it->cursor);
            // erase returns the next element, so the loop advances without incrementing here.
            it = s.made.erase(it);
        }
        else
        {
            ++it;
        }
    }
}

const char* CursorPeer::getShapeName() const noexcept
{
    // Picture and blank cursors have no font name and give null.
    return kind == Kind::fontShape ? shapes[static_cast<int>(shape)].name : nullptr;
}

unsigned long CursorPeer::getXCursor(_XDisplay* display)
{
    // A null display makes and records nothing.
    if (display == nullptr)
        return None;
    PeerState& s = state();
    const std::lock_guard<std::mutex> guard(s.lock);
    // A cursor already made for this peer on this display is reused, so each pair has at most one
    // X cursor.
    for (const MadeCursor& m : s.made)
        if (m.peer == this && m.display == display)
            return m.cursor;

    // Made under the lock, so two threads asking at once cannot both create and record a cursor.
    const Cursor cursor = makeXCursor(display);
    // A failure is not recorded, so the next call tries again.
    if (cursor == None)
        return None;
    if (!s.listensForClose)
    {
        // From the first cursor made on, a closing display frees its cursors and forgets its
        // windows.
        X11Display::addCloseListener(&CursorPeer::freeXCursorsOn);
        s.listensForClose = true;
    }
    s.made.push_back({ this, display, cursor });
    return cursor;
}

unsigned long CursorPeer::makeXCursor(_XDisplay* display) const
{
    if (kind == Kind::fontShape)
        return XCreateFontCursor(display, shapes[static_cast<int>(shape)].fontShape);

    if (kind == Kind::blank)
    {
        // One zero bit serves as both source and mask; with the mask bit clear no pixel is drawn,
        // so the pointer is invisible.
        static const char noBits[1] = {};
        const Pixmap bitmap = XCreateBitmapFromData(display, DefaultRootWindow(display), noBits, 1, 1);
        if (bitmap == None)
            return None;
        XColor black {};
        const Cursor cursor = XCreatePixmapCursor(display, bitmap, bitmap, &black, &black, 0, 0);
        XFreePixmap(display, bitmap);
        return cursor;
    }

    const int width = picture.getWidth();
    const int height = picture.getHeight();
    // An empty picture gives None, which getXCursor does not record.
    if (width <= 0 || height <= 0)
        return None;
    int eventBase = 0;
    int errorBase = 0;
    XRenderPictFormat* format = nullptr;
    // Picture cursors need XRender's ARGB32 standard format; without the extension, format stays
    // null.
    if (XRenderQueryExtension(display, &eventBase, &errorBase))
        format = XRenderFindStandardFormat(display, PictStandardARGB32);
    if (format == nullptr)
    {
        // Failures are retried on every lookup, so this static flag keeps the warning to one line
        // per process.
        static bool logged = false;
        if (!logged)
        {
            logged = true;
            logMessage("CursorPeer: the X server has no XRender; picture cursors show the arrow");
        }
        return None;
    }

    // Errors from the requests below are caught by the trap and reported through hasFailed.
    X11ErrorTrap trap(display);
    // Depth 32 matches the ARGB32 format and the image's 32 bits per pixel.
    const Pixmap pixmap = XCreatePixmap(display, DefaultRootWindow(display), static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), 32);
    const GC gc = XCreateGC(display, pixmap, 0, nullptr);
    // Premultiplied 0xAARRGGBB words are ARGB32; the image only borrows the picture's rows.
    XImage* image = XCreateImage(display, nullptr, 32, ZPixmap, 0,
                                 reinterpret_cast<char*>(picture.getPixelPointer(0, 0)), static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 32, picture.getStride());
    Cursor cursor = None;
    if (image != nullptr)
    {
        // The host's byte order lets the server read each 32-bit word as the value stored in
        // memory.
        image->byte_order = isLittleEndian() ? LSBFirst : MSBFirst;
        XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
        // The rows belong to the picture, so the pointer is cleared before XDestroyImage, which
        // would free it.
        image->data = nullptr;
        XDestroyImage(image);
        const Picture source = XRenderCreatePicture(display, pixmap, format, 0, nullptr);
        // The constructor clamped the hot spot into the picture, so these unsigned casts never see
        // a negative value.
        cursor = XRenderCreateCursor(display, source, static_cast<unsigned>(hotSpot.x),
                                     static_cast<unsigned>(hotSpot.y));
        XRenderFreePicture(display, source);
    }
    XFreeGC(display, gc);
    XFreePixmap(display, pixmap);
    // Any trapped error discards the result, freeing a cursor that may have been made all the
    // same.
    if (trap.hasFailed())
    {
        if (cursor != None)
        {
            // Its own trap catches an error from this free as well.
            X11ErrorTrap freeing(display);
            XFreeCursor(display, cursor);
        }
        static bool logged = false;
        if (!logged)
        {
            logged = true;
            logMessage("CursorPeer: the X server refused a picture cursor; it shows the arrow");
        }
        return None;
    }
    return cursor;
}

void CursorPeer::attachWindow(_XDisplay* display, unsigned long window)
{
    // A null display or a None window is ignored.
    if (display == nullptr || window == None)
        return;
    CursorPeer* shown = nullptr;
    {
        PeerState& s = state();
        const std::lock_guard<std::mutex> guard(s.lock);
        // Attaching twice keeps one entry but still defines the cursor again below.
        bool attached = false;
        for (const AttachedWindow& w : s.windows)
            attached = attached || (w.display == display && w.window == window);
        if (!attached)
            s.windows.push_back({ display, window });
        // Copied under the lock; the X calls run after the lock is released, because getXCursor
        // takes the same non-recursive mutex.
        shown = s.shown;
    }
    // None makes the window show its parent's cursor.
    const Cursor cursor = shown != nullptr ? shown->getXCursor(display) : None;
    // Trapped because the host may already have destroyed the window.
    X11ErrorTrap trap(display);
    XDefineCursor(display, window, cursor);
}

void CursorPeer::detachWindow(_XDisplay* display, unsigned long window)
{
    PeerState& s = state();
    const std::lock_guard<std::mutex> guard(s.lock);
    s.windows.erase(std::remove_if(s.windows.begin(), s.windows.end(),
                                   [&](const AttachedWindow& w) { return w.display == display && w.window == window; }),
                    s.windows.end());
}

void CursorPeer::showOnWindows(CursorPeer* peer)
{
    std::vector<AttachedWindow> windows;
    {
        PeerState& s = state();
        const std::lock_guard<std::mutex> guard(s.lock);
        if (s.shown == peer)
            return;
        s.shown = peer;
        // The list is copied so the X calls below run without the lock, which getXCursor takes
        // again.
        windows = s.windows;
    }
    for (const AttachedWindow& w : windows)
    {
        // Each display gets its own X cursor, made there on first use.
        const Cursor cursor = peer != nullptr ? peer->getXCursor(w.display) : None;
        // The host may have destroyed the window with its own.
        X11ErrorTrap trap(w.display);
        XDefineCursor(w.display, w.window, cursor);
    }
}

int CursorPeer::getNumXCursors()
{
    PeerState& s = state();
    const std::lock_guard<std::mutex> guard(s.lock);
    return static_cast<int>(s.made.size());
}

void CursorPeer::freeXCursorsOn(_XDisplay* display)
{
    PeerState& s = state();
    const std::lock_guard<std::mutex> guard(s.lock);
    for (auto it = s.made.begin(); it != s.made.end();)
    {
        // Only this display's cursors are freed; entries on other displays stay.
        if (it->display == display)
        {
            XFreeCursor(display, it->cursor);
            it = s.made.erase(it);
        }
        else
        {
            ++it;
        }
    }
    // This display's windows are forgotten as well, since their ids mean nothing once its
    // connection closes.
    s.windows.erase(std::remove_if(s.windows.begin(), s.windows.end(),
                                   [&](const AttachedWindow& w) { return w.display == display; }),
                    s.windows.end());
}

bool CursorPeer::queryPointer(Point<int32_t>& position)
{
    // Uses the shared connection rather than any window's display.
    Display* display = X11Display::get();
    if (display == nullptr)
        return false;
    Window root = None;
    Window child = None;
    int rootX = 0;
    int rootY = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned int mask = 0;
    // False only when the pointer is on another screen; the root position is valid either way.
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &windowX, &windowY, &mask);
    // Only the root position is returned; child, mask and the window-relative values are ignored.
    position = { rootX, rootY };
    return true;
}

bool CursorPeer::warpPointer(Point<int32_t> position)
{
    Display* display = X11Display::get();
    if (display == nullptr)
        return false;
    // With src None and zero sizes, the pointer moves unconditionally to absolute root
    // coordinates.
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, position.x, position.y);
    // Flushed so the move is sent now instead of waiting for a later request.
    XFlush(display);
    return true;
}

//==============================================================================
// The platform's cursor functions that gui/ uses: every native cursor here is a CursorPeer.
std::unique_ptr<NativeCursor> createNativeCursor(NativeCursor::Shape shape)
{
    // Every NativeCursor made here is a CursorPeer, which is what lets showNativeCursorOnWindows
    // cast back.
    return std::make_unique<CursorPeer>(shape);
}

std::unique_ptr<NativeCursor> createNativeCursor(const Image& picture, Point<int32_t> hotSpot)
{
    return std::make_unique<CursorPeer>(picture, hotSpot);
}

std::unique_ptr<NativeCursor> createBlankNativeCursor()
{
    return CursorPeer::makeBlank();
}

void showNativeCursorOnWindows(NativeCursor* cursor)
{
    // The cast relies on the cursor coming from these factories; null passes through and windows
    // show their parent's cursor.
    CursorPeer::showOnWindows(static_cast<CursorPeer*>(cursor));
}

bool queryNativePointer(Point<int32_t>& position)
{
    return CursorPeer::queryPointer(position);
}

bool warpNativePointer(Point<int32_t> position)
{
    return CursorPeer::warpPointer(position);
}
} // namespace d1framework
