#pragma once

#include "framework/foundation/Point.h"
#include "framework/foundation/String.h"

#include <string>
#include <vector>

struct _XDisplay;
union _XEvent;

namespace d1framework
{
class Window;

/** The receiving side of XDND for one window: the window says it takes drops, and for a drag
    that offers a text/uri-list asks the source for the list and turns its file: URIs into
    paths. The drag is accepted where Window::isInterestedInFileDrag says the files would be
    taken; a drop hands them to Window::filesDropped at the drop position and is answered as
    taken only when that took them. Owned by the window's peer; main thread only. */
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
    static void send(_XDisplay* display, unsigned long source, unsigned long xWindow, unsigned long messageType,
                     long flags, long data2, long data3, long data4);
    void reset();
    void requestList(long time);
    Point<int> localPosition() const;
    // Answers the latest position: accepted where the window would take the offered files.
    void answerPosition();
    // Hands the files to the window and answers the drop; nothing of ours is touched after.
    void deliver();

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
    bool waitingForData = false; // dropped; the files go to the window once the list is known
    bool listRequested = false;
    bool listKnown = false;
    bool statusPending = false; // a position waits for the list to be answered
    std::vector<String> offeredFiles;
};
} // namespace d1framework
