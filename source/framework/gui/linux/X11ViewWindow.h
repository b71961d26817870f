#pragma once

namespace d1framework
{
/** The X11 window behind a view object that an Audio Unit host embeds: a top-level
    window on the framework's connection, never mapped by us, which the host reparents
    into its own and inside which an editor opens. Each window holds one user of the
    connection from create() to destroy(). Main thread only. */
class X11ViewWindow final
{
public:
    /** A new window of the given size (at least 1 x 1), already known to the server
        when this returns, so another connection may open children in it; 0 without a
        display or when the server refuses. */
    static unsigned long create(int width, int height);
    /** Resizes the window; nothing for 0 or a window the server no longer knows. */
    static void resize(unsigned long window, int width, int height);
    /** Destroys the window (quietly when the host has destroyed it already, as with its
        own parent) and lets go of the connection; nothing for 0. */
    static void destroy(unsigned long window);

    X11ViewWindow() = delete;
};
} // namespace d1framework
