/*
 * Records and restores the thread's current GL context across both GLX and EGL, so that drawing
 * with the framework's own context leaves a host's context as it found it. ScopedCurrentGLContext
 * ties the pieces together: it captures the current state, makes its own context current, and
 * restores the capture when destroyed. GLVND allows a current context of only one interface at a
 * time. So a switch to either interface first calls releaseOtherGLApi to release the other one.
 */
#include "framework/graphics/linux/ScopedCurrentGLContext.h"

#include "framework/graphics/linux/X11ErrorTrap.h"

#define EGL_NO_X11
#include <EGL/egl.h>
#include <GL/glx.h>

namespace d1framework
{
SavedGLCurrent SavedGLCurrent::capture()
{
    SavedGLCurrent state;
    // The GLX display and drawables are queried only when a GLX context is current; otherwise they
    // stay null and 0.
    state.glxContext = glXGetCurrentContext();
    if (state.glxContext != nullptr)
    {
        state.glxDisplay = glXGetCurrentDisplay();
        state.glxDraw = glXGetCurrentDrawable();
        state.glxRead = glXGetCurrentReadDrawable();
    }
    // Records the caller's bound EGL API, which is put back once the desktop-GL queries are done.
    state.eglApi = eglQueryAPI();
    // A thread may hold one EGL context per client API; ours is desktop GL, so that is the
    // one we may displace.
    if (state.eglApi != EGL_OPENGL_API)
        eglBindAPI(EGL_OPENGL_API);
    state.eglContext = eglGetCurrentContext();
    if (state.eglContext != EGL_NO_CONTEXT)
    {
        state.eglDisplay = eglGetCurrentDisplay();
        state.eglDraw = eglGetCurrentSurface(EGL_DRAW);
        state.eglRead = eglGetCurrentSurface(EGL_READ);
    }
    if (state.eglApi != EGL_OPENGL_API && state.eglApi != 0)
        eglBindAPI(state.eglApi);
    return state;
}

void releaseOtherGLApi(NativeGLContext::Api api)
{
    // An egl request releases a current GLX context, and a glx request releases a current EGL one.
    if (api == NativeGLContext::Api::egl)
    {
        if (glXGetCurrentContext() != nullptr)
        {
            Display* display = glXGetCurrentDisplay();
            const X11ErrorTrap trap(display);
            glXMakeCurrent(display, None, nullptr);
        }
    }
    else if (eglGetCurrentContext() != EGL_NO_CONTEXT)
    {
        eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
}

void SavedGLCurrent::restore() const
{
    // A recorded GLX context takes precedence; the EGL branch runs only when no GLX context was
    // recorded.
    if (glxContext != nullptr)
    {
        releaseOtherGLApi(NativeGLContext::Api::glx);
        auto* display = static_cast<Display*>(glxDisplay);
        // Switches only when something differs, so restoring what is already current makes no
        // call.
        if (glXGetCurrentContext() != glxContext || glXGetCurrentDrawable() != glxDraw
            || glXGetCurrentReadDrawable() != glxRead)
        {
            // The host's drawables may have been destroyed meanwhile; the trap keeps the resulting
            // X error away from the default handler.
            const X11ErrorTrap trap(display);
            glXMakeContextCurrent(display, glxDraw, glxRead, static_cast<GLXContext>(glxContext));
        }
    }
    else if (eglContext != nullptr)
    {
        releaseOtherGLApi(NativeGLContext::Api::egl);
        if (eglQueryAPI() != EGL_OPENGL_API)
            eglBindAPI(EGL_OPENGL_API);
        if (eglGetCurrentContext() != eglContext || eglGetCurrentSurface(EGL_DRAW) != eglDraw
            || eglGetCurrentSurface(EGL_READ) != eglRead)
            eglMakeCurrent(eglDisplay, eglDraw, eglRead, eglContext);
    }
    else
    {
        // Nothing was current: release whatever we made current.
        releaseOtherGLApi(NativeGLContext::Api::glx);
        releaseOtherGLApi(NativeGLContext::Api::egl);
    }
    // Rebinds the caller's EGL API after every branch, since the EGL branch may have bound desktop
    // GL.
    if (eglApi != 0 && eglQueryAPI() != eglApi)
        eglBindAPI(eglApi);
}

ScopedCurrentGLContext::ScopedCurrentGLContext(NativeGLContext* context)
{
    if (context == nullptr)
        return;
    // An already current context is usable at once. Nothing was switched, so the destructor
    // restores nothing.
    if (context->isCurrent())
    {
        active = true;
        return;
    }
    saved = SavedGLCurrent::capture();
    // switched is set before makeCurrent. So even a failed attempt, which may already have
    // released the caller's context of the other interface, is followed by restoring the capture.
    switched = true;
    active = context->makeCurrent();
}

ScopedCurrentGLContext::~ScopedCurrentGLContext()
{
    if (switched)
        saved.restore();
}
} // namespace d1framework
