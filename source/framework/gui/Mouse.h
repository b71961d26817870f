#pragma once

#include "framework/foundation/Point.h"

#include <cstdint>

namespace d1framework
{
class NativeCursor;

/** The mouse pointer: the cursor the framework's windows show, hiding it, and the pointer's
    position in screen (root-window) coordinates. Main thread only. */
class Mouse final
{
public:
    class Cursor;

    /** The cursor becomes the current one and every window of the framework shows it: its
        native cursor, or the standard arrow when it has none. While the pointer is hidden
        the cursor is kept and shown when it comes back. */
    static void setCurrentCursor(const Cursor& cursor);
    /** The last cursor given to setCurrentCursor (the arrow after the start-up). */
    static Cursor getCurrentCursor();
    /** Hiding shows a blank cursor on the framework's windows. */
    static void setCursorVisible(bool shouldBeVisible);
    static bool isCursorVisible() noexcept;
    /** The native cursor the windows show now: the blank one while hidden, else the
        current cursor's or the arrow's; null outside the framework's start-up and
        shutdown (the windows then show their parent's cursor). */
    static NativeCursor* getShownNativeCursor();

    /** Root-window coordinates; (0, 0) when no window has opened a display. */
    static Point<int32_t> getScreenPosition();
    /** Moves the pointer; nothing when no window has opened a display. */
    static void setScreenPosition(Point<int32_t> position);

    Mouse() = delete;
};
} // namespace d1framework
