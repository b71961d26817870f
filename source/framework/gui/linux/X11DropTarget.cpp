/*
 * Receives XDND drags for one X window. The constructor interns the protocol atoms and advertises
 * version 5 through XdndAware, and handleEvent then steps through the Enter, Position, Leave and
 * Drop client messages of a single source window. When a drag offers text/uri-list, the list is
 * fetched once by converting XdndSelection into a property on our window; the SelectionNotify that
 * follows decodes its file: URIs into paths and then either answers a waiting position or delivers
 * a waiting drop. Position answers ask the owning Window whether it wants the files there, and a
 * drop hands them to filesDropped and reports through XdndFinished whether they were taken. reset
 * clears every per-drag field between drags.
 */
#include "framework/gui/linux/X11DropTarget.h"

#include "framework/foundation/String.h"
#include "framework/graphics/linux/X11ErrorTrap.h"
#include "framework/gui/Window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <strings.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <iterator>

namespace d1framework
{
namespace
{
// The protocol version we speak: 5 has XdndFinished say whether the drop was taken.
constexpr long protocolVersion = 5;

// Value of one hex digit, or -1 for any other character, which makes pathOf keep a '%' with
// non-hex followers as it stands.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isLocalHost(const std::string& host)
{
    if (host.empty() || strcasecmp(host.c_str(), "localhost") == 0)
        return true;
    char name[256] = {};
    return gethostname(name, sizeof(name) - 1) == 0 && strcasecmp(host.c_str(), name) == 0;
}

// The local path of one file: URI as bytes, or empty when the URI names none.
std::string pathOf(const std::string& uri)
{
    if (uri.size() < 5 || strncasecmp(uri.c_str(), "file:", 5) != 0)
        return {};
    std::string rest = uri.substr(5);
    if (rest.compare(0, 2, "//") == 0)
    {
        const size_t slash = rest.find('/', 2);
        // An authority with no '/' after it carries no path at all.
        if (slash == std::string::npos || !isLocalHost(rest.substr(2, slash - 2)))
            return {};
        rest.erase(0, slash);
    }
    // A query or a fragment is not part of the path (a path's own '?' and '#' come escaped).
    rest = rest.substr(0, rest.find_first_of("?#"));
    // A relative form such as "file:tmp" names no local file.
    if (rest.empty() || rest[0] != '/')
        return {};
    std::string path;
    path.reserve(rest.size());
    for (size_t i = 0; i < rest.size(); ++i)
    {
        // A '%' counts as an escape only with two more characters after it and both hex: "%zz", or
        // "%4" at the end, stay as literal text.
        const int high = rest[i] == '%' && i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(rest[i + 2]) : -1;
        if (low < 0)
        {
            path += rest[i];
            continue;
        }
        // Example: "%2F" gives 2 * 16 + 15 = 47, which is '/'.
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // A path cannot hold a NUL byte: such a URI names no file.
    return path.find('\0') == std::string::npos ? path : std::string();
}
} // namespace

X11DropTarget::X11DropTarget(_XDisplay* newDisplay, unsigned long window, unsigned long root, Window& newOwner)
    : display(newDisplay), xWindow(window), rootWindow(root), owner(newOwner)
{
    // The order of these names must match the fields array below, since atoms[i] is stored into
    // fields[i]; the last name is the property our window receives the list on.
    char* names[] = { const_cast<char*>("XdndAware"),     const_cast<char*>("XdndEnter"),
                      const_cast<char*>("XdndPosition"),  const_cast<char*>("XdndStatus"),
                      const_cast<char*>("XdndLeave"),     const_cast<char*>("XdndDrop"),
                      const_cast<char*>("XdndFinished"),  const_cast<char*>("XdndSelection"),
                      const_cast<char*>("XdndTypeList"),  const_cast<char*>("XdndActionCopy"),
                      const_cast<char*>("text/uri-list"), const_cast<char*>("D1_DROPPED_FILES") };
    Atom atoms[std::size(names)] = {};
    const X11ErrorTrap trap(display);
    XInternAtoms(display, names, static_cast<int>(std::size(names)), False, atoms);
    unsigned long* const fields[] = { &aware, &enter,     &position,   &status,  &leave,   &drop,
                                      &finished, &selection, &typeList, &actionCopy, &uriList, &property };
    for (size_t i = 0; i < std::size(fields); ++i)
        *fields[i] = atoms[i];
    // XdndAware holds the highest version we speak, as one 32-bit item.
    const Atom version = protocolVersion;
    XChangeProperty(display, xWindow, aware, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&version),
                    1);
}

void X11DropTarget::reset()
{
    source = 0;
    version = 0;
    offersFiles = false;
    waitingForData = false;
    listRequested = false;
    listKnown = false;
    statusPending = false;
    offeredFiles.clear();
}

void X11DropTarget::requestList(long time)
{
    // At most one conversion per drag: a position and a drop may both ask, and only reset allows
    // another request.
    if (listRequested)
        return;
    // The list comes as our window's property, announced by a SelectionNotify.
    XConvertSelection(display, selection, uriList, property, xWindow, static_cast<Time>(time));
    XFlush(display);
    listRequested = true;
}

Point<int> X11DropTarget::localPosition() const
{
    Point<int> at;
    ::Window child = 0;
    // When XTranslateCoordinates returns 0, the result falls back to a default-constructed point.
    if (XTranslateCoordinates(display, rootWindow, xWindow, rootPosition.x, rootPosition.y, &at.x, &at.y, &child) == 0)
        at = {};
    return at;
}

void X11DropTarget::answerPosition()
{
    // Cleared first, because the answer is given now.
    statusPending = false;
    // Accepted only where the window would take the files; every further position is wanted
    // either way (bit 1, no rectangle to skip).
    const bool accepted = !offeredFiles.empty() && owner.isInterestedInFileDrag(localPosition(), offeredFiles);
    // Bit 0 of flags accepts and bit 1 asks for further positions: accepted gives flags 3 with the
    // copy action, refused gives flags 2 and no action.
    sendToSource(status, (accepted ? 1 : 0) | 2, 0, 0, accepted ? static_cast<long>(actionCopy) : 0);
}

void X11DropTarget::sendToSource(unsigned long messageType, long flags, long data2, long data3, long data4)
{
    send(display, source, xWindow, messageType, flags, data2, data3, data4);
}

// Static so that deliver can still answer after the object may have been deleted.
void X11DropTarget::send(_XDisplay* display, unsigned long source, unsigned long xWindow, unsigned long messageType,
                         long flags, long data2, long data3, long data4)
{
    XEvent message {};
    message.xclient.type = ClientMessage;
    message.xclient.window = source;
    message.xclient.message_type = messageType;
    message.xclient.format = 32;
    // The first data item carries our window, as every message to the source does.
    message.xclient.data.l[0] = static_cast<long>(xWindow);
    message.xclient.data.l[1] = flags;
    message.xclient.data.l[2] = data2;
    message.xclient.data.l[3] = data3;
    message.xclient.data.l[4] = data4;
    XSendEvent(display, source, False, NoEventMask, &message);
    XFlush(display);
}

bool X11DropTarget::handleEvent(XEvent& event)
{
    if (event.type == SelectionNotify)
    {
        // Only the conversion this drag asked for is ours; other selections and requestors are
        // left for other handlers.
        if (event.xselection.selection != selection || event.xselection.requestor != xWindow || !listRequested)
            return false;
        std::string list;
        if (event.xselection.property != None)
        {
            Atom type = None;
            int format = 0;
            unsigned long count = 0;
            unsigned long remaining = 0;
            unsigned char* data = nullptr;
            // Delete is True, so the property is removed once read; the length of LONG_MAX / 4 in
            // 32-bit units asks for all of it. Any type other than text/uri-list in format 8
            // leaves the list empty, so no files are offered.
            if (XGetWindowProperty(display, xWindow, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format,
                                   &count, &remaining, &data)
                    == Success
                && data != nullptr)
            {
                if (type == uriList && format == 8)
                    list.assign(reinterpret_cast<const char*>(data), count);
                XFree(data);
            }
        }
        // A second notify within the same drag is consumed but changes nothing.
        if (listKnown)
            return true;
        listKnown = true;
        for (const std::string& path : pathsFromUriList(list))
            offeredFiles.emplace_back(path.c_str());
        // A waiting drop comes before a pending status: its answer is XdndFinished, not
        // XdndStatus.
        if (waitingForData)
            deliver();
        else if (statusPending)
            answerPosition();
        return true;
    }
    if (event.type != ClientMessage)
        return false;
    const XClientMessageEvent& message = event.xclient;
    const unsigned long type = message.message_type;
    const unsigned long from = static_cast<unsigned long>(message.data.l[0]);
    if (type == enter)
    {
        reset();
        source = from;
        // The high byte of data.l[1] is the source's protocol version, and bit 0 says it offers
        // more than three types.
        version = static_cast<int>((static_cast<unsigned long>(message.data.l[1]) >> 24) & 0xFF);
        if ((message.data.l[1] & 1) != 0)
        {
            // More than three types: the source lists them on its window.
            Atom actual = None;
            int format = 0;
            unsigned long count = 0;
            unsigned long remaining = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, source, typeList, 0, 1024, False, XA_ATOM, &actual, &format, &count,
                                   &remaining, &data)
                    == Success
                && data != nullptr)
            {
                const Atom* types = reinterpret_cast<const Atom*>(data);
                // At most 1024 atoms are read, and only a format-32 list is searched.
                for (unsigned long i = 0; i < count && format == 32; ++i)
                    offersFiles = offersFiles || types[i] == uriList;
                XFree(data);
            }
        }
        else
        {
            // data.l[2] to data.l[4] hold up to three types; unused slots are None and never
            // match.
            for (int i = 2; i <= 4; ++i)
                offersFiles = offersFiles || static_cast<unsigned long>(message.data.l[i]) == uriList;
        }
        return true;
    }
    if (type == position)
    {
        // Messages from any window other than the current source, or arriving before an Enter, are
        // consumed without an answer.
        if (from != source || source == 0)
            return true;
        const unsigned long packed = static_cast<unsigned long>(message.data.l[2]);
        // Root coordinates come packed with x in the high 16 bits: 0x00640032 gives x 100 and y
        // 50.
        rootPosition = { static_cast<int>((packed >> 16) & 0xFFFF), static_cast<int>(packed & 0xFFFF) };
        if (offersFiles && !listKnown)
        {
            // Whether the files would be taken here depends on them: the answer waits for the list.
            statusPending = true;
            // From version 1 on, the position carries a timestamp in data.l[3]; older sources get
            // CurrentTime.
            requestList(version >= 1 ? message.data.l[3] : CurrentTime);
            return true;
        }
        answerPosition();
        return true;
    }
    if (type == leave)
    {
        // A Leave from another window leaves the current drag untouched.
        if (from == source)
            reset();
        return true;
    }
    if (type == drop)
    {
        if (from != source || source == 0)
            return true;
        // A drag without text/uri-list is answered as not taken (flags 0) and forgotten.
        if (!offersFiles)
        {
            sendToSource(finished, 0, 0, 0, 0);
            reset();
            return true;
        }
        waitingForData = true;
        if (listKnown)
            deliver();
        else
            requestList(version >= 1 ? message.data.l[2] : CurrentTime);
        return true;
    }
    return false;
}

void X11DropTarget::deliver()
{
    // The files are moved out, and every value the answer needs is copied, before reset and before
    // the window is told.
    const std::vector<String> files = std::move(offeredFiles);
    const Point<int> at = localPosition();
    // What the answer needs, kept here: the window (and we with it) may be deleted by what it
    // is told.
    _XDisplay* const connection = display;
    const unsigned long to = source;
    const unsigned long from = xWindow;
    const unsigned long finishedType = finished;
    const long copy = static_cast<long>(actionCopy);
    reset();
    // An empty list, such as one with only remote or non-file URIs, is answered as not taken
    // without asking the window.
    const bool taken = !files.empty() && owner.filesDropped(at, files);
    send(connection, to, from, finishedType, taken ? 1 : 0, taken ? copy : 0, 0, 0);
}

std::vector<std::string> X11DropTarget::pathsFromUriList(const std::string& list)
{
    std::vector<std::string> paths;
    size_t start = 0;
    while (start < list.size())
    {
        size_t end = list.find('\n', start);
        if (end == std::string::npos)
            end = list.size();
        std::string line = list.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::string path = pathOf(line);
        if (!path.empty())
            paths.push_back(std::move(path));
    }
    return paths;
}
} // namespace d1framework
