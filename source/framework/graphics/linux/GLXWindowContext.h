#pragma once

#include "framework/graphics/linux/NativeGLContext.h"
#include "framework/graphics/linux/X11WindowTarget.h"

#include <memory>

namespace d1framework
{
/** A direct-rendering GLX context (RGBA, 8 bits a channel, depth 24, double-buffered when the
    window's visual allows) drawing into an X11 window, with swap interval 0 so that presenting
    never waits for the display refresh inside a host's idle call. Owned by its OpenGLContext;
    main thread only. The window must outlive it. */
class GLXWindowContext final : public NativeGLContext
{
public:
    /** The visual a window should be created with to take a context of this kind: the best
        matching GLX frame-buffer configuration's visual id on the screen; 0 (and a log line)
        when the server offers no GLX or no such configuration. A server without usable GLX
        is said once per process, here and in create alike. */
    static unsigned long chooseVisualId(_XDisplay* display, int screen);
    /** True when GL on this display can only be a software rasteriser: the server offers no
        direct rendering (neither DRI3 nor DRI2, as Xvfb, Xvnc and most remote desktops), or
        Mesa is told to render in software (LIBGL_ALWAYS_SOFTWARE). Answered without loading a
        GL driver. */
    static bool onlyRendersInSoftware(_XDisplay* display);
    /** True for the GL_RENDERER names of Mesa's software rasterisers (llvmpipe, softpipe,
        swrast); null is not one. */
    static bool isSoftwareRendererName(const char* renderer);
    /** Asks the server for its GLX version: true with major and minor filled in, false when it
        cannot tell. */
    using VersionQuery = bool (*)(_XDisplay* display, int* major, int* minor);
    /** Replaces how the GLX version is asked (tests stand in for a server older than any they
        can start); null restores glXQueryVersion. Main thread. */
    static void setVersionQuery(VersionQuery query) noexcept;
    /** Null, with a log line, when GLX is missing, no configuration matches the window's
        visual, or the server refuses the context. X errors are caught meanwhile. */
    static std::unique_ptr<GLXWindowContext> create(X11WindowTarget target);
    ~GLXWindowContext() override;

    GLXWindowContext(const GLXWindowContext&) = delete;
    GLXWindowContext& operator=(const GLXWindowContext&) = delete;

    Api getApi() const noexcept override { return Api::glx; }
    bool makeCurrent() override;
    bool isCurrent() const override;
    void present() override;
    bool isDoubleBuffered() const noexcept override { return doubleBuffered; }
    void* getProcAddress(const char* name) const override;
    /** The window's current size (a round trip to the server). */
    Size<int32_t> getDrawableSize() const override;

private:
    GLXWindowContext() = default;
    // Turns off waiting for the vertical blank; the context must be current.
    void disableSwapWait();

    X11WindowTarget target;
    void* context = nullptr;
    bool doubleBuffered = false;
    bool swapWaitDisabled = false;
};
} // namespace d1framework
