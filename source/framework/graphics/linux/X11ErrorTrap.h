#pragma once

struct _XDisplay;

namespace d1framework
{
/** Catches the X errors of one display connection for its lifetime, so that a failing call
    (a window already destroyed by the host, a visual the server refuses) is reported to us
    instead of reaching Xlib's default handler, which exits the process. Errors of other
    connections go on to the handler that was installed before. Traps may nest; the
    previous handler comes back when the trap ends. Made and ended under the main loop's UI
    lock; the errors it sorts may come on any thread (a host's threads, for their own
    connections). */
class X11ErrorTrap final
{
public:
    /** Waits for the server to report earlier requests (they stay with the previous
        handler), then installs the trap. A null display traps nothing. */
    explicit X11ErrorTrap(_XDisplay* display);
    /** Waits for the requests made under the trap, then restores the previous handler. */
    ~X11ErrorTrap();

    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    /** Waits for the requests made so far; true when any of them failed. */
    bool hasFailed();
    /** The X error code of the first failure, 0 when none. */
    int getFirstErrorCode() const noexcept { return firstErrorCode; }

private:
    static int handleError(_XDisplay* display, void* event);

    _XDisplay* display;
    X11ErrorTrap* outerTrap = nullptr;
    int (*previousHandler)(_XDisplay*, void*) = nullptr;
    int firstErrorCode = 0;
};
} // namespace d1framework
