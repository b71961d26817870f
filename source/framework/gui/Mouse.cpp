#include "framework/gui/Mouse.h"

#include "framework/gui/MouseCursor.h"
#include "framework/gui/linux/CursorPeer.h"

namespace d1framework
{
namespace
{
bool cursorHidden = false;
} // namespace

void Mouse::setCurrentCursor(const Cursor& cursor)
{
    Cursor::setCurrent(cursor);
    CursorPeer::showOnWindows(getShownNativeCursor());
}

Mouse::Cursor Mouse::getCurrentCursor()
{
    return Cursor::getCurrent();
}

void Mouse::setCursorVisible(bool shouldBeVisible)
{
    cursorHidden = !shouldBeVisible;
    CursorPeer::showOnWindows(getShownNativeCursor());
}

bool Mouse::isCursorVisible() noexcept
{
    return !cursorHidden;
}

CursorPeer* Mouse::getShownNativeCursor()
{
    if (cursorHidden && Cursor::getBlankNative() != nullptr)
        return Cursor::getBlankNative();
    CursorPeer* native = Cursor::getCurrent().getNative();
    return native != nullptr ? native : Cursor::getArrowNative();
}

Point<int32_t> Mouse::getScreenPosition()
{
    Point<int32_t> position;
    CursorPeer::queryPointer(position);
    return position;
}

void Mouse::setScreenPosition(Point<int32_t> position)
{
    CursorPeer::warpPointer(position);
}
} // namespace d1framework
