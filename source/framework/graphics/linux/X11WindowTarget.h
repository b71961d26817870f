#pragma once

struct _XDisplay;

namespace d1framework
{
/** An X11 window that a surface or a GL context draws into: the connection and the window
    id. Neither is owned; the window's peer keeps both alive longer than what draws into them. */
struct X11WindowTarget
{
    _XDisplay* display = nullptr;
    unsigned long window = 0;

    bool isValid() const noexcept { return display != nullptr && window != 0; }
};
} // namespace d1framework
