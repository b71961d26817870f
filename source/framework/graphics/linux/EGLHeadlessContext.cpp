/*
 * Creates offscreen desktop OpenGL contexts on one EGL display that is opened on first use and
 * never terminated. openDisplay tries the Mesa surfaceless platform first, then each device from
 * the device platform, then the default display. create prefers an 8-bit RGBA configuration with
 * 24-bit depth and a pbuffer of the requested size. Failing that, it needs
 * EGL_KHR_surfaceless_context and makes a context with no surface. The destructor unbinds the
 * context if it is current on the calling thread, then destroys the context and pbuffer but leaves
 * the display.
 */
#include "framework/graphics/linux/EGLHeadlessContext.h"

#include "framework/foundation/Logging.h"
#include "framework/graphics/linux/ScopedCurrentGLContext.h"

#define EGL_NO_X11
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace d1framework
{
namespace
{
// EGL displays are process-wide and eglTerminate would destroy every context on them
// (anyone's), so the display is initialised once and kept: terminating it also unloads the
// driver, only for the next context to load it again.
EGLDisplay sharedDisplay = EGL_NO_DISPLAY;

// eglGetError reports the calling thread's last EGL error. Longer messages are truncated to fit
// the buffer.
void logEGLFailure(const char* step)
{
    char line[160];
    std::snprintf(line, sizeof(line), "EGL: %s failed (error 0x%x)", step, static_cast<unsigned>(eglGetError()));
    logMessage(line);
}

bool hasExtension(const char* list, const char* name)
{
    if (list == nullptr)
        return false;
    const size_t length = std::strlen(name);
    // Only whole space-separated names match. For example, looking for EGL_EXT_platform in a list
    // starting EGL_EXT_platform_device first hits a prefix followed by '_', which is rejected, and
    // the search resumes one byte later.
    for (const char* p = std::strstr(list, name); p != nullptr; p = std::strstr(p + 1, name))
        if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0'))
            return true;
    return false;
}

EGLDisplay openDisplay()
{
    // Client extensions are queried on EGL_NO_DISPLAY. A null list makes every hasExtension check
    // false, leaving only eglGetDisplay.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay != nullptr && hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless"))
    {
        // This is tried first because it needs neither a window system nor a device.
        EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr))
            return display;
    }
    if (getPlatformDisplay != nullptr && hasExtension(clientExtensions, "EGL_EXT_platform_device"))
    {
        auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
        // At most eight devices are asked for, and the first one that initialises is used.
        EGLDeviceEXT devices[8];
        EGLint numDevices = 0;
        if (queryDevices != nullptr && queryDevices(8, devices, &numDevices))
        {
            for (EGLint i = 0; i < numDevices; ++i)
            {
                EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
                if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr))
                    return display;
            }
        }
    }
    // The default display is the last resort.
    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr))
        return display;
    logEGLFailure("opening a display");
    return EGL_NO_DISPLAY;
}

} // namespace

std::unique_ptr<EGLHeadlessContext> EGLHeadlessContext::create(int32_t width, int32_t height)
{
    if (width < 1 || height < 1)
    {
        logMessage("EGL: a context needs a size of at least 1 x 1");
        return nullptr;
    }
    // The display is opened lazily, once. A failed open leaves sharedDisplay unset, so the next
    // create tries again.
    if (sharedDisplay == EGL_NO_DISPLAY)
        sharedDisplay = openDisplay();
    if (sharedDisplay == EGL_NO_DISPLAY)
        return nullptr;
    std::unique_ptr<EGLHeadlessContext> result(new EGLHeadlessContext());
    // display is set before anything can fail, so the destructor of a discarded result frees
    // whatever was made.
    result->display = sharedDisplay;
    result->size = { width, height };

    // The API binding is per thread and decides which kind of context eglCreateContext makes.
    if (!eglBindAPI(EGL_OPENGL_API))
    {
        logEGLFailure("choosing desktop OpenGL");
        return nullptr;
    }
    const EGLint pbufferAttributes[] = { EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                         EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                         EGL_DEPTH_SIZE, 24, EGL_NONE };
    // A surface type of 0 asks for no surface support, and this configuration is used only when
    // the display can make a context current without a surface.
    const EGLint anyAttributes[] = { EGL_SURFACE_TYPE, 0, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE };
    EGLConfig config = nullptr;
    EGLint numConfigs = 0;
    bool withPbuffer = eglChooseConfig(sharedDisplay, pbufferAttributes, &config, 1, &numConfigs) && numConfigs > 0;
    if (!withPbuffer)
    {
        const char* extensions = eglQueryString(sharedDisplay, EGL_EXTENSIONS);
        if (!hasExtension(extensions, "EGL_KHR_surfaceless_context")
            || !eglChooseConfig(sharedDisplay, anyAttributes, &config, 1, &numConfigs) || numConfigs < 1)
        {
            logEGLFailure("choosing a desktop OpenGL configuration");
            return nullptr;
        }
    }
    if (withPbuffer)
    {
        const EGLint sizeAttributes[] = { EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE };
        // The pbuffer takes the requested size. Without one, the context runs surfaceless.
        result->surface = eglCreatePbufferSurface(sharedDisplay, config, sizeAttributes);
        if (result->surface == EGL_NO_SURFACE)
        {
            logEGLFailure("creating a pbuffer");
            // The destructor tests surface against nullptr, so a failed pbuffer is stored as
            // nullptr.
            result->surface = nullptr;
            return nullptr;
        }
    }
    result->context = eglCreateContext(sharedDisplay, config, EGL_NO_CONTEXT, nullptr);
    if (result->context == EGL_NO_CONTEXT)
    {
        logEGLFailure("creating a context");
        result->context = nullptr;
        return nullptr;
    }
    return result;
}

EGLHeadlessContext::~EGLHeadlessContext()
{
    if (display == nullptr)
        return;
    if (context != nullptr)
    {
        // A context that is current would only be destroyed once released.
        if (isCurrent())
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
    }
    if (surface != nullptr)
        eglDestroySurface(display, surface);
}

bool EGLHeadlessContext::makeCurrent()
{
    releaseOtherGLApi(Api::glx);
    // eglMakeCurrent acts on the thread's bound API, so desktop OpenGL is bound again if something
    // switched it.
    if (eglQueryAPI() != EGL_OPENGL_API)
        eglBindAPI(EGL_OPENGL_API);
    // Without a pbuffer, the context is made current with no surface.
    EGLSurface drawable = surface != nullptr ? surface : EGL_NO_SURFACE;
    if (eglMakeCurrent(display, drawable, drawable, context))
        return true;
    logEGLFailure("making a context current");
    return false;
}

bool EGLHeadlessContext::isCurrent() const
{
    return context != nullptr && eglGetCurrentContext() == context;
}

void EGLHeadlessContext::present()
{
    // There is no window to swap, so presenting only flushes the queued commands.
    glFlush();
}

void* EGLHeadlessContext::getProcAddress(const char* name) const
{
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}
} // namespace d1framework
