#pragma once

#include "framework/foundation/Point.h"
#include "framework/graphics/Image.h"

#include <cstdint>
#include <memory>

namespace d1framework
{
/** The platform's side of a mouse cursor, as windows have WindowPeer: a shape of the
    platform's cursor set, a picture with a hot spot, or a blank cursor that hides the
    pointer. Owned by a Mouse::Cursor. The functions below are the platform's (gui/linux on
    Linux). */
class NativeCursor
{
public:
    /** The shapes the standard cursors use. */
    enum class Shape
    {
        arrow,
        pointingHand,
        resizeUpDown,
        resizeLeftRight,
        resizeLeft,
        resizeRight,
        openHand,
        closedHand,
        crosshair,
        dragCopy
    };

    virtual ~NativeCursor() = default;

    virtual bool isBlank() const noexcept = 0;
    virtual bool isPicture() const noexcept = 0;
    /** The platform's name of the shape ("left_ptr", "hand2"...); null for pictures and the
        blank cursor. */
    virtual const char* getShapeName() const noexcept = 0;
};

std::unique_ptr<NativeCursor> createNativeCursor(NativeCursor::Shape shape);
/** A picture of premultiplied pixels (kept) with its hot spot in picture pixels. */
std::unique_ptr<NativeCursor> createNativeCursor(const Image& picture, Point<int32_t> hotSpot);
/** A cursor with no visible pixel. */
std::unique_ptr<NativeCursor> createBlankNativeCursor();
/** Every window of the framework shows this cursor from now on; null lets them show their
    parent's. Main thread only. */
void showNativeCursorOnWindows(NativeCursor* cursor);
/** The pointer in screen coordinates; false (the point untouched) without a display. */
bool queryNativePointer(Point<int32_t>& position);
/** Moves the pointer to a screen position; false without a display. */
bool warpNativePointer(Point<int32_t> position);
} // namespace d1framework
