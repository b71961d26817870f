/*
 * Tests OpenGL presenting on X. A host keeps its own GLX context current on its own window, while
 * our context draws an OpenGL surface into another window. Each frame, each creation and each
 * destruction must hand the host's context and drawable back. The screen comparison must show
 * exactly what was painted. The tests also cover a window destroyed before its context is made,
 * and the recognition of software rasterisers by renderer name, DRI extensions and
 * LIBGL_ALWAYS_SOFTWARE.
 */
#include "framework/graphics/linux/GLXWindowContext.h"

#include "framework/graphics/OpenGLContext.h"
#include "framework/graphics/OpenGLSurface.h"
#include "framework/graphics/Texture.h"
#include "framework/graphics/linux/ScopedCurrentGLContext.h"
#include "framework/graphics/linux/X11WindowTarget.h"
#include "framework/graphics/GLTestSupport.h"
#include "X11TestWindow.h"

#include <gtest/gtest.h>

#include <GL/glx.h>

#include <cstdlib>
#include <string>

namespace d1framework
{
namespace
{
// The window and the surface share this size, so the screen comparison covers the whole picture.
constexpr int32_t width = 120;
constexpr int32_t height = 80;

class GLXWindowContextTest : public X11Test
{
protected:
    // A window with the visual GLX contexts are made for; skips when the server has no GLX.
    Window makeGLWindow()
    {
        // A visual id of 0 means GLX offers none. makeGLWindow then returns 0, which the tests
        // take as a reason to skip.
        const unsigned long visualId = GLXWindowContext::chooseVisualId(display, DefaultScreen(display));
        if (visualId == 0)
            return 0;
        XVisualInfo wanted {};
        wanted.visualid = visualId;
        int count = 0;
        // VisualIDMask matches on the id alone. The window is made with that visual's depth, since
        // a GLX context can be made current only on a drawable with a compatible visual. The list
        // is freed once the window exists.
        XVisualInfo* info = XGetVisualInfo(display, VisualIDMask, &wanted, &count);
        if (info == nullptr)
            return 0;
        const Window window = makeWindow(width, height, info->visual, info->depth);
        XFree(info);
        return window;
    }
};

TEST_F(GLXWindowContextTest, PresentsAPictureIntoTheWindowAndGivesTheHostsContextBack)
{
    const Window hostWindow = makeGLWindow();
    if (hostWindow == 0)
        GTEST_SKIP() << "the X server offers no GLX";
    // A second window, so our context never draws into the host's.
    const Window window = makeGLWindow();

    // The host draws with a GL context of its own, current on its own window.
    std::unique_ptr<GLXWindowContext> host = GLXWindowContext::create({ display, hostWindow });
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(host->makeCurrent());
    // The host's context is recorded so each later step can be checked for leaving it current.
    const GLXContext hostContext = glXGetCurrentContext();

    std::unique_ptr<OpenGLContext> context = createOpenGLContext({ display, window });
    ASSERT_NE(context, nullptr);
    std::unique_ptr<Surface> surface = createSurface(context.get(), 1, { width, height });
    auto* glSurface = dynamic_cast<OpenGLSurface*>(surface.get());
    ASSERT_NE(glSurface, nullptr);
    EXPECT_EQ(glXGetCurrentContext(), hostContext);
    EXPECT_EQ(glXGetCurrentDrawable(), hostWindow);

    int32_t stride = 0;
    uint32_t* pixels = surface->lockPixels(&stride);
    const Rectangle<int32_t> whole { 0, 0, width, height };
    paintTestPicture(pixels, { width, height }, stride, 0, whole);
    // ScopedCurrentGLContext makes our context current only for the frame and then restores the
    // host's. An ASSERT inside the lambda returns from the lambda alone. The dirty rectangle is
    // uploaded before the frame is drawn, and glFinish waits for the drawing to finish so the
    // screen can be read afterwards.
    const auto frame = [&](const Rectangle<int32_t>& dirty) {
        const ScopedCurrentGLContext current(context->getNative());
        ASSERT_TRUE(current.isActive());
        surface->flush(&dirty, 1);
        beginFrame(*context, width, height);
        surface->draw();
        context->flush();
        glFinish();
    };
    frame(whole);
    EXPECT_EQ(glXGetCurrentContext(), hostContext);
    EXPECT_EQ(glXGetCurrentDrawable(), hostWindow);
    // −1 means no pixel of the window differs from the surface's image.
    EXPECT_EQ(firstDifferenceOnScreen(window, glSurface->getImage()), -1);

    const Rectangle<int32_t> dirty { 20, 10, 50, 45 };
    // Only the 50 × 45 rectangle at (20, 10) is repainted and flushed, so the rest must survive
    // from the first frame.
    paintTestPicture(pixels, { width, height }, stride, 3, dirty);
    frame(dirty);
    EXPECT_EQ(firstDifferenceOnScreen(window, glSurface->getImage()), -1);
    EXPECT_EQ(glXGetCurrentContext(), hostContext);

    // The surface goes before its context, and neither destruction may leave our context current.
    surface.reset();
    context.reset();
    EXPECT_EQ(glXGetCurrentContext(), hostContext);

    // Off-screen EGL work in the middle of the host's GLX drawing gives GLX back as well.
    std::unique_ptr<OpenGLContext> offScreen = createHeadlessOpenGLContext(16, 16);
    // The headless context may be null, and then this part is skipped.
    if (offScreen != nullptr)
    {
        std::unique_ptr<Texture> texture(offScreen->createTexture(8, 8, 0, 0));
        EXPECT_NE(texture, nullptr);
        EXPECT_EQ(glXGetCurrentContext(), hostContext);
        EXPECT_EQ(glXGetCurrentDrawable(), hostWindow);
        texture.reset();
        offScreen.reset();
        EXPECT_EQ(glXGetCurrentContext(), hostContext);
    }
    host.reset();
}

TEST_F(GLXWindowContextTest, AWindowThatIsGoneGivesNoContextAndNoExit)
{
    const Window window = makeGLWindow();
    if (window == 0)
        GTEST_SKIP() << "the X server offers no GLX";
    XDestroyWindow(display, window);
    XSync(display, False);
    testing::internal::CaptureStderr();
    // XSync above made the window's destruction reach the server first. Both a missing window and
    // a null display must give no context and log the software fallback, without ending the
    // process.
    EXPECT_EQ(createOpenGLContext({ display, window }), nullptr);
    EXPECT_EQ(createOpenGLContext({ nullptr, 0 }), nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("present in software"), std::string::npos) << log;
}
} // namespace
// Mesa's software rasterisers are told by their renderer names; Xvfb offers no direct
// rendering, and LIBGL_ALWAYS_SOFTWARE (unless "0") makes any server count as software.
TEST_F(GLXWindowContextTest, SoftwareRasterisersAreRecognised)
{
    struct Case { const char* renderer; bool software; };
    // The empty name and null are not software renderers.
    const Case cases[] = {
        { "llvmpipe (LLVM 15.0.6, 256 bits)", true }, { "softpipe", true }, { "Mesa X11 swrast", true },
        { "Software Rasterizer", true }, { "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)", false },
        { "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false }, { "", false }, { nullptr, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(GLXWindowContext::isSoftwareRendererName(c.renderer), c.software) << (c.renderer ? c.renderer : "null");

    int opcode = 0, event = 0, error = 0;
    // Direct rendering is taken to be available when the server offers DRI3 or DRI2, so without
    // either every renderer counts as software.
    const bool direct = XQueryExtension(display, "DRI3", &opcode, &event, &error)
                     || XQueryExtension(display, "DRI2", &opcode, &event, &error);
    const char* before = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    // The value is copied, since setenv may invalidate the pointer getenv returned, and it is
    // restored at the end.
    const std::string saved = before != nullptr ? before : "";
    unsetenv("LIBGL_ALWAYS_SOFTWARE");
    EXPECT_EQ(GLXWindowContext::onlyRendersInSoftware(display), !direct);
    // The value "0" counts the same as unset.
    setenv("LIBGL_ALWAYS_SOFTWARE", "0", 1);
    EXPECT_EQ(GLXWindowContext::onlyRendersInSoftware(display), !direct);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    EXPECT_TRUE(GLXWindowContext::onlyRendersInSoftware(display));
    if (before != nullptr)
        setenv("LIBGL_ALWAYS_SOFTWARE", saved.c_str(), 1);
    else
        unsetenv("LIBGL_ALWAYS_SOFTWARE");
    // A null display never counts as rendering only in software.
    EXPECT_FALSE(GLXWindowContext::onlyRendersInSoftware(nullptr));
}
} // namespace d1framework
