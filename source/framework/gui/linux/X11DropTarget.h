#pragma once

#include "framework/foundation/Point.h"

#include <string>
#include <vector>

struct _XDisplay;
union _XEvent;

namespace d1framework
{
class Window;

/** The receiving side of XDND for one window: the window says it takes drops, accepts drags
    that offer a text/uri-list, and when one is dropped asks the source for the list, turns
    its file: URIs into paths and hands them to Window::filesDropped at the drop position.
    Owned by the window's peer; main thread only. */
class X11DropTarget
{
public:
    /** Marks xWindow as a drop target (the XdndAware property). */
    X11DropTarget(_XDisplay* display, unsigned long xWindow, unsigned long rootWindow, Window& owner);

    X11DropTarget(const X11DropTarget&) = delete;
    X11DropTarget& operator=(const X11DropTarget&) = delete;

    /** True when the event belonged to a drag and drop (it is then used up). The window may
        be deleted by the drop it hears of: nothing of the peer is touched after that. */
    bool handleEvent(_XEvent& event);

    /** The local paths of a text/uri-list, as bytes: one per file: URI whose host is empty
        or "localhost", %XX escapes decoded; comments, other schemes and hosts are left out. */
    static std::vector<std::string> pathsFromUriList(const std::string& list);

private:
    void sendToSource(unsigned long messageType, long flags, long data2, long data3, long data4);
    void reset();
    void dropped(long time);
    void deliver(const std::string& list);

    _XDisplay* const display;
    const unsigned long xWindow;
    const unsigned long rootWindow;
    Window& owner;
    // Atoms of the protocol, interned once.
    unsigned long aware, enter, position, status, leave, drop, finished, selection, typeList, actionCopy, uriList,
        property;

    unsigned long source = 0; // the window dragging over ours, 0 when none is
    int version = 0;
    bool offersFiles = false;
    Point<int> rootPosition;
    bool waitingForData = false;
};
} // namespace d1framework
