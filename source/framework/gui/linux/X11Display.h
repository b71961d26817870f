#pragma once

struct _XDisplay;

namespace d1framework
{
/** The framework's own connection to the X server, shared by every window, cursor and
    helper of this plug-in and never the host's. Opened by the first acquire() and closed
    by the release() that balances the last one, so a host that never opens an editor (a
    scanner, a render-only host) never touches a display. A connection the server breaks
    (it crashed or the session ended) never ends the host's process, as Xlib's default
    handling would: it is marked lost, every Xlib call on it returns at once, and it is
    closed when its last user lets go. Used under the main loop's UI lock only. */
class X11Display final
{
public:
    /** Called with the connection just before it closes, so that resources made on it
        (cursors, pictures) are freed first. */
    using CloseListener = void (*)(_XDisplay* display);

    /** One more user of the connection, opening it when none is open. Null when no X
        server is reachable (DISPLAY unset or pointing at nothing): then one line is logged
        (only the first time) and nothing is counted, so a null answer needs no release().
        Null too while a lost connection still has users. */
    static _XDisplay* acquire();
    /** One user fewer; the last one closes the connection after telling every close
        listener, newest first. Ignored when nothing is acquired. */
    static void release();
    /** The open connection, or null (also once it is lost); opens nothing. */
    static _XDisplay* get();
    /** True from the moment an Xlib call finds the open connection broken until its last
        user releases it. Windows on it count as gone. */
    static bool isLost();
    /** Number of acquire() calls not yet balanced by release(). */
    static int getNumUsers();

    /** Registers a listener once (a second add of the same function is ignored); it stays
        registered for every later connection until removed. */
    static void addCloseListener(CloseListener listener);
    static void removeCloseListener(CloseListener listener);

    X11Display() = delete;
};
} // namespace d1framework
