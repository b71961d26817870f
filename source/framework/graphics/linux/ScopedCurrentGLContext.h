#pragma once

#include "framework/graphics/linux/NativeGLContext.h"

namespace d1framework
{
/** The calling thread's current GL context, of either interface, with its display and its
    draw and read drawables, so that it can be put back after we have drawn with our own.
    A plain value; main thread only. */
class SavedGLCurrent final
{
public:
    /** Records what is current now. */
    static SavedGLCurrent capture();
    /** Makes the recorded context current again, or nothing current when none was. Our own
        context is released first when it belongs to the other interface. */
    void restore() const;
    /** True when the record holds no context. */
    bool isEmpty() const noexcept { return glxContext == nullptr && eglContext == nullptr; }

private:
    void* glxDisplay = nullptr;
    unsigned long glxDraw = 0;
    unsigned long glxRead = 0;
    void* glxContext = nullptr;

    unsigned int eglApi = 0;
    void* eglDisplay = nullptr;
    void* eglDraw = nullptr;
    void* eglRead = nullptr;
    void* eglContext = nullptr;
};

/** Releases whatever context of the given interface's rival is current on this thread,
    since GLVND lets a thread hold a current context of only one interface at a time. */
void releaseOtherGLApi(NativeGLContext::Api api);

/** Makes a context current for the lifetime of the object and then restores the caller's
    context and drawables, so that a host's own GL is never disturbed. When the context is
    already current nothing is switched. Main thread only. */
class ScopedCurrentGLContext final
{
public:
    /** A null context switches nothing and is not usable. */
    explicit ScopedCurrentGLContext(NativeGLContext* context);
    ~ScopedCurrentGLContext();

    ScopedCurrentGLContext(const ScopedCurrentGLContext&) = delete;
    ScopedCurrentGLContext& operator=(const ScopedCurrentGLContext&) = delete;

    /** True when the context is current, so GL calls may be made. */
    bool isActive() const noexcept { return active; }

private:
    SavedGLCurrent saved;
    bool switched = false;
    bool active = false;
};
} // namespace d1framework
