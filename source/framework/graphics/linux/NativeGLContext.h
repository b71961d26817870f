#pragma once

#include "framework/foundation/Size.h"

#include <cstdint>

namespace d1framework
{
/** The platform's side of one OpenGL context: GLX on an X11 window, or EGL without a
    display for tests and benchmarks. Owned by the OpenGLContext built on it; main thread only. */
class NativeGLContext
{
public:
    /** The two window-system interfaces; a thread has at most one context of either current. */
    enum class Api
    {
        glx,
        egl
    };

    virtual ~NativeGLContext() = default;

    virtual Api getApi() const noexcept = 0;
    /** Makes this context current on its drawable (a context of the other interface is
        released first). False, and a log line, when the platform refuses. Callers that must
        not disturb a host's context use ScopedCurrentGLContext instead. */
    virtual bool makeCurrent() = 0;
    /** True when this context is the calling thread's current one. */
    virtual bool isCurrent() const = 0;
    /** Shows what was drawn: a buffer swap when double-buffered, else glFlush. Expects the
        context to be current. */
    virtual void present() = 0;
    virtual bool isDoubleBuffered() const noexcept = 0;
    /** The address of a GL entry point, null when the implementation lacks it. */
    virtual void* getProcAddress(const char* name) const = 0;
    /** The drawable's size in pixels. */
    virtual Size<int32_t> getDrawableSize() const = 0;
};
} // namespace d1framework
