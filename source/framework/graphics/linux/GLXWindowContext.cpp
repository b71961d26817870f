/*
 * Builds GLX contexts on X11 windows, and answers questions about a display before any window
 * exists: which visual to create a window with, and whether GL there can only run in software.
 * chooseVisualId and create both first check for GLX 1.3 or later through a version query that
 * tests may replace. Both then pick a frame-buffer configuration with findConfig, which prefers
 * double-buffered ones. X calls that can fail run under an X11ErrorTrap, so their errors are
 * recorded instead of reaching the default handler. create makes the new context current only
 * briefly, through ScopedCurrentGLContext, to set swap interval 0.
 */
#include "framework/graphics/linux/GLXWindowContext.h"

#include "framework/foundation/Logging.h"
#include "framework/graphics/linux/ScopedCurrentGLContext.h"
#include "framework/graphics/linux/X11ErrorTrap.h"

#include <GL/glx.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace d1framework
{
namespace
{
bool hasExtension(const char* list, const char* name)
{
    // A null list has no extensions.
    if (list == nullptr)
        return false;
    const size_t length = std::strlen(name);
    // Each hit must be a whole name bounded by spaces or the list's ends. In
    // "GLX_EXT_swap_control_tear GLX_EXT_swap_control" the first hit is followed by '_' and
    // skipped, and the second ends the list and matches.
    for (const char* p = std::strstr(list, name); p != nullptr; p = std::strstr(p + 1, name))
        if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0'))
            return true;
    return false;
}

// A server without usable GLX stays so: every window opened on it would say the same.
void sayOncePerProcess(std::atomic<bool>& said, const char* text)
{
    // exchange sets the flag and returns its old value, so only the first caller for a given flag
    // logs, even when two threads race.
    if (!said.exchange(true))
        logMessage(text);
}

bool queryServerVersion(Display* display, int* major, int* minor)
{
    return glXQueryVersion(display, major, minor) != False;
}

// The query hasUsableGLX calls; it is atomic so that setVersionQuery can swap it while another
// thread reads it.
std::atomic<GLXWindowContext::VersionQuery> versionQuery { &queryServerVersion };

bool hasUsableGLX(Display* display)
{
    int errorBase = 0;
    int eventBase = 0;
    int major = 0;
    int minor = 0;
    if (!glXQueryExtension(display, &errorBase, &eventBase) || !versionQuery.load()(display, &major, &minor))
    {
        // Each failure reason has its own flag, so a missing GLX and a too old GLX are each logged
        // once.
        static std::atomic<bool> said { false };
        sayOncePerProcess(said, "GLX: the X server offers no GLX; windows present in software");
        return false;
    }
    // For example, 1.2 fails, while 1.3, 1.4 and 2.0 pass.
    if (major < 1 || (major == 1 && minor < 3))
    {
        static std::atomic<bool> said { false };
        sayOncePerProcess(said, "GLX: version 1.3 or later is needed; windows present in software");
        return false;
    }
    return true;
}

// The configurations fit for our drawing, best first: double-buffered ones ahead of
// single-buffered ones. visualId 0 accepts any visual.
GLXFBConfig findConfig(Display* display, int screen, VisualID visualId, bool& doubleBufferedOut)
{
    // The single-buffered pass runs only when no double-buffered configuration qualifies, and
    // doubleBufferedOut tells which pass matched; it is left unwritten when neither does.
    for (const int doubleBuffer : { True, False })
    {
        const int attributes[] = { GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE,
                                   GLX_RGBA_BIT, GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8,
                                   GLX_BLUE_SIZE, 8, GLX_DEPTH_SIZE, 24, GLX_DOUBLEBUFFER, doubleBuffer, None };
        int numConfigs = 0;
        // The first acceptable entry in glXChooseFBConfig's sorted result is taken; the array must
        // be freed with XFree.
        GLXFBConfig* configs = glXChooseFBConfig(display, screen, attributes, &numConfigs);
        GLXFBConfig found = nullptr;
        for (int i = 0; configs != nullptr && i < numConfigs && found == nullptr; ++i)
        {
            int configVisual = 0;
            // Configurations with no X visual (id 0), or whose id cannot be read, cannot back a
            // window and are skipped.
            if (glXGetFBConfigAttrib(display, configs[i], GLX_VISUAL_ID, &configVisual) != Success || configVisual == 0)
                continue;
            if (visualId == 0 || static_cast<VisualID>(configVisual) == visualId)
                found = configs[i];
        }
        if (configs != nullptr)
            XFree(configs);
        if (found != nullptr)
        {
            doubleBufferedOut = doubleBuffer == True;
            return found;
        }
    }
    return nullptr;
}
} // namespace

void GLXWindowContext::setVersionQuery(VersionQuery query) noexcept
{
    // Null puts back the wrapper around glXQueryVersion.
    versionQuery = query != nullptr ? query : &queryServerVersion;
}

unsigned long GLXWindowContext::chooseVisualId(_XDisplay* display, int screen)
{
    if (display == nullptr)
        return 0;
    // The trap lives until return and catches errors of the GLX queries below.
    const X11ErrorTrap trap(display);
    if (!hasUsableGLX(display))
        return 0;
    bool doubleBuffered = false;
    GLXFBConfig config = findConfig(display, screen, 0, doubleBuffered);
    int visualId = 0;
    if (config == nullptr || glXGetFBConfigAttrib(display, config, GLX_VISUAL_ID, &visualId) != Success)
    {
        logMessage("GLX: no RGBA configuration with a 24-bit depth buffer");
        return 0;
    }
    // The id is read as an int and returned as unsigned long, the type of X's VisualID.
    return static_cast<unsigned long>(visualId);
}

bool GLXWindowContext::onlyRendersInSoftware(_XDisplay* display)
{
    if (display == nullptr)
        return false;
    // Any non-empty value other than "0" forces software: "1" or "true" do, while "" and "0" do
    // not.
    const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    if (forced != nullptr && *forced != '\0' && std::strcmp(forced, "0") != 0)
        return true;
    int opcode = 0, event = 0, error = 0;
    // Without DRI3 or DRI2 on the server a client cannot render directly, so only a software
    // rasteriser remains. These calls only ask the server about its extensions.
    return !XQueryExtension(display, "DRI3", &opcode, &event, &error)
        && !XQueryExtension(display, "DRI2", &opcode, &event, &error);
}

bool GLXWindowContext::isSoftwareRendererName(const char* renderer)
{
    if (renderer == nullptr)
        return false;
    // This is a substring match, so a renderer string that merely contains one of these names,
    // such as "llvmpipe (LLVM ...)", counts.
    for (const char* name : { "llvmpipe", "softpipe", "swrast", "Software Rasterizer" })
        if (std::strstr(renderer, name) != nullptr)
            return true;
    return false;
}

std::unique_ptr<GLXWindowContext> GLXWindowContext::create(X11WindowTarget target)
{
    if (!target.isValid())
    {
        logMessage("GLX: no window to draw into");
        return nullptr;
    }
    Display* display = target.display;
    // One trap serves the whole of create. hasFailed waits for the server, so an error from any
    // earlier request shows up at the next check.
    X11ErrorTrap trap(display);
    if (!hasUsableGLX(display))
        return nullptr;

    XWindowAttributes attributes {};
    if (!XGetWindowAttributes(display, target.window, &attributes) || trap.hasFailed() || attributes.visual == nullptr)
    {
        logMessage("GLX: the window cannot be inspected (is it gone?)");
        return nullptr;
    }
    const int screen = XScreenNumberOfScreen(attributes.screen);
    bool doubleBuffered = false;
    // The configuration must carry the window's own visual, so that the context can be made
    // current on that window.
    GLXFBConfig config = findConfig(display, screen, XVisualIDFromVisual(attributes.visual), doubleBuffered);
    if (config == nullptr)
    {
        logMessage("GLX: the window's visual has no RGBA configuration with a 24-bit depth buffer");
        return nullptr;
    }

    std::unique_ptr<GLXWindowContext> result(new GLXWindowContext());
    result->target = target;
    result->doubleBuffered = doubleBuffered;
    // Requests direct rendering (True) and shares objects with no other context.
    result->context = glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, True);
    if (result->context == nullptr || trap.hasFailed())
    {
        logMessage("GLX: the server refused to create a context");
        // The context is destroyed here and then cleared, so that result's destructor, which runs
        // on return, does not destroy it a second time.
        if (result->context != nullptr)
            glXDestroyContext(display, static_cast<GLXContext>(result->context));
        result->context = nullptr;
        return nullptr;
    }
    {
        // disableSwapWait needs the context current. The scope puts the caller's context back when
        // the block ends. If making the context current fails, returning null runs the destructor,
        // which destroys the context.
        ScopedCurrentGLContext current(result.get());
        if (!current.isActive())
            return nullptr;
        result->disableSwapWait();
    }
    return result;
}

GLXWindowContext::~GLXWindowContext()
{
    if (context == nullptr)
        return;
    const X11ErrorTrap trap(target.display);
    // Releasing first keeps the thread from holding a destroyed context. The trap covers a window
    // that is already gone.
    if (isCurrent())
        glXMakeCurrent(target.display, None, nullptr);
    glXDestroyContext(target.display, static_cast<GLXContext>(context));
}

bool GLXWindowContext::makeCurrent()
{
    if (context == nullptr)
        return false;
    // GLVND lets a thread hold a current context of only one interface at a time, so a current EGL
    // context is released first.
    releaseOtherGLApi(Api::glx);
    X11ErrorTrap trap(target.display);
    // The window serves as both the draw and the read drawable. The trap's check also catches an
    // asynchronous error, such as a vanished window, that the call's own result would not show.
    const bool made = glXMakeContextCurrent(target.display, target.window, target.window,
                                            static_cast<GLXContext>(context))
                   && !trap.hasFailed();
    if (!made)
        logMessage("GLX: making the context current failed");
    return made;
}

bool GLXWindowContext::isCurrent() const
{
    // Matching the drawable as well means the context counts as not current when it is bound to
    // another drawable, so makeCurrent would rebind it to the window.
    return context != nullptr && glXGetCurrentContext() == static_cast<GLXContext>(context)
        && glXGetCurrentDrawable() == target.window;
}

void GLXWindowContext::present()
{
    // The host may destroy its window (and ours with it) at any moment: a failing swap
    // must not reach the default X error handler.
    const X11ErrorTrap trap(target.display);
    if (doubleBuffered)
        glXSwapBuffers(target.display, target.window);
    else
        glFlush();
}

void* GLXWindowContext::getProcAddress(const char* name) const
{
    return reinterpret_cast<void*>(glXGetProcAddress(reinterpret_cast<const GLubyte*>(name)));
}

Size<int32_t> GLXWindowContext::getDrawableSize() const
{
    X11ErrorTrap trap(target.display);
    XWindowAttributes attributes {};
    // A window that is gone yields a zero size rather than an X error.
    if (!XGetWindowAttributes(target.display, target.window, &attributes) || trap.hasFailed())
        return {};
    return { attributes.width, attributes.height };
}

void GLXWindowContext::disableSwapWait()
{
    // Once the wait is disabled, later calls do nothing; when neither extension worked the flag
    // stays false and a later call tries again.
    if (swapWaitDisabled)
        return;
    const char* extensions = glXQueryExtensionsString(target.display, DefaultScreen(target.display));
    // The EXT variant sets the interval for a given drawable. The MESA variant is tried only when
    // EXT is not listed at all.
    if (hasExtension(extensions, "GLX_EXT_swap_control"))
    {
        auto setInterval = reinterpret_cast<PFNGLXSWAPINTERVALEXTPROC>(getProcAddress("glXSwapIntervalEXT"));
        if (setInterval != nullptr)
        {
            // An interval of 0 means swaps no longer wait for the vertical blank.
            setInterval(target.display, target.window, 0);
            swapWaitDisabled = true;
        }
    }
    else if (hasExtension(extensions, "GLX_MESA_swap_control"))
    {
        auto setInterval = reinterpret_cast<PFNGLXSWAPINTERVALMESAPROC>(getProcAddress("glXSwapIntervalMESA"));
        if (setInterval != nullptr)
            swapWaitDisabled = setInterval(0) == 0;
    }
}
} // namespace d1framework
