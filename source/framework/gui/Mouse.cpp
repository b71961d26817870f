/*
 * Tracks whether the pointer is hidden and, together with the current cursor held by
 * Mouse::Cursor, decides the one native cursor that all framework windows show; both setters
 * update their state first and then push the result.
 */
#include "framework/gui/Mouse.h"

#include "framework/gui/MouseCursor.h"
#include "framework/gui/NativeCursor.h"

namespace d1framework
{
namespace
{
bool cursorHidden = false;
} // namespace

void Mouse::setCurrentCursor(const Cursor& cursor)
{
    Cursor::setCurrent(cursor);
    showNativeCursorOnWindows(getShownNativeCursor());
}

Mouse::Cursor Mouse::getCurrentCursor()
{
    return Cursor::getCurrent();
}

void Mouse::setCursorVisible(bool shouldBeVisible)
{
    cursorHidden = !shouldBeVisible;
    showNativeCursorOnWindows(getShownNativeCursor());
}

bool Mouse::isCursorVisible() noexcept
{
    return !cursorHidden;
}

NativeCursor* Mouse::getShownNativeCursor()
{
    // The blank cursor exists only after start-up; without it, hiding falls through to the normal
    // cursor.
    if (cursorHidden && Cursor::getBlankNative() != nullptr)
        return Cursor::getBlankNative();
    NativeCursor* native = Cursor::getCurrent().getNative();
    return native != nullptr ? native : Cursor::getArrowNative();
}

Point<int32_t> Mouse::getScreenPosition()
{
    Point<int32_t> position;
    queryNativePointer(position);
    return position;
}

void Mouse::setScreenPosition(Point<int32_t> position)
{
    warpNativePointer(position);
}
} // namespace d1framework
