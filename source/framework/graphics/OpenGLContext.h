#pragma once

#include "framework/graphics/RenderingContext.h"
#include "framework/graphics/linux/GLFunctions.h"
#include "framework/graphics/linux/NativeGLContext.h"

#include <memory>

namespace d1framework
{
class GLSLProgram;
struct X11WindowTarget;

/** The RenderingContext over one OpenGL context of the platform (GLX on a window, or EGL
    off-screen): textures through pixel-unpack buffers, scissor clipping, gradient quads and
    lines, and a circle shader. Owned by its window (or test); every GL call it makes is made
    with its own context current, switching from and back to the caller's context when
    needed. Main thread only. */
class OpenGLContext final : public RenderingContext
{
public:
    /** Sets the context up (with the caller's current context restored afterwards); null,
        with a log line, when the native context is null or lacks a needed entry point. */
    static std::unique_ptr<OpenGLContext> create(std::unique_ptr<NativeGLContext> native);
    /** Releases every texture (and notifies the release callbacks) first. */
    ~OpenGLContext() override;

    Texture* createTexture(int32_t width, int32_t height, int32_t flagA, int32_t flagB) override;
    Rectangle<int32_t> getClip() override;
    void setClip(Rectangle<int32_t> area) override;
    void drawRectGradient(Rectangle<int32_t> area, const Colour colours[4]) override;
    void fillRectGradient(Rectangle<int32_t> area, const Colour colours[4]) override;
    void drawLine(const Point<float> points[2], Colour colour) override;
    void fillCircle(Rectangle<int32_t> area, Colour colour) override;
    void setSize(int32_t width, int32_t height) override;
    Size<int32_t> getSize() const override { return viewportSize; }
    /** The NativeGLContext. */
    void* getNativeContext() const override { return native.get(); }

    /** Shows the frame: a buffer swap when double-buffered, else glFlush. */
    void flush();
    /** Makes the context current and leaves it so (a window's frame); false when refused.
        Code that must give the caller's context back uses ScopedCurrentGLContext. */
    bool makeCurrent();
    /** Our context that is current on this thread, or null. */
    static OpenGLContext* getCurrent();
    /** The GL_VERSION string (null when unreadable); major is the number before its first
        ".", minor the number after it up to the next " " or ".". */
    const char* getGLVersion(int* major, int* minor);

    /** Makes a program current through the context (null: the program current at set-up). */
    void useProgram(GLSLProgram* program);
    GLSLProgram* getCurrentProgram() const noexcept { return currentProgram; }
    /** Null when the circle shader failed to build. */
    GLSLProgram* getCircleProgram() const noexcept { return circleProgram.get(); }
    int32_t getRadiusAttribute() const noexcept { return radiusAttribute; }
    int32_t getCentreAttribute() const noexcept { return centreAttribute; }
    bool isDoubleBuffered() const noexcept { return doubleBuffered != 0; }

    NativeGLContext* getNative() const noexcept { return native.get(); }
    const GLFunctions& getFunctions() const noexcept { return functions; }

private:
    explicit OpenGLContext(std::unique_ptr<NativeGLContext> newNative);
    bool setUp();

    std::unique_ptr<NativeGLContext> native;
    GLFunctions functions;
    std::unique_ptr<GLSLProgram> circleProgram;
    int32_t radiusAttribute = -1;
    int32_t centreAttribute = -1;
    uint8_t doubleBuffered = 0;
    Size<int32_t> viewportSize;
    int32_t defaultProgram = 0;
    GLSLProgram* currentProgram = nullptr;
};

/** An OpenGLContext drawing into an X11 window through GLX; null (logged) when GLX cannot
    give one, in which case the window presents through the X11 software surface. */
std::unique_ptr<OpenGLContext> createOpenGLContext(const X11WindowTarget& target);
/** An OpenGLContext drawing off-screen through EGL (no display server needed) into a
    width × height buffer; null (logged) when EGL cannot give one. */
std::unique_ptr<OpenGLContext> createHeadlessOpenGLContext(int32_t width, int32_t height);
} // namespace d1framework
