/*
 * Times presenting a 900 x 500 frame in two ways. One goes through a headless OpenGL context,
 * which uploads the surface's dirty rectangle and draws it as a quad. The other goes through an
 * X11 software surface in a private Xvfb at depths 24, 16 and 30. Each way is measured for the
 * whole frame and for a 140 x 140 rectangle, and bytes are counted at 4 per dirty pixel. The
 * context or server, the window, the surface and its pattern fill are all set up before the timing
 * loop and torn down after it.
 */
#include "framework/graphics/OpenGLContext.h"
#include "framework/graphics/OpenGLSurface.h"
#include "framework/graphics/linux/ScopedCurrentGLContext.h"
#include "framework/graphics/linux/X11SoftwareSurface.h"
#include "XvfbServer.h"

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace d1framework
{
namespace
{
// The editor at half size.
constexpr int32_t frameWidth = 900;
constexpr int32_t frameHeight = 500;

// One presented frame as a window draws it: the dirty rectangles uploaded, the frame state
// set, the surface drawn as a textured quad, and the GPU waited for.
void presentFrames(benchmark::State& state, Rectangle<int32_t> dirty)
{
    // With no context the run is skipped. The context is declared outside the inner scope, so it
    // outlives the surface.
    std::unique_ptr<OpenGLContext> context = createHeadlessOpenGLContext(frameWidth, frameHeight);
    if (context == nullptr)
    {
        state.SkipWithError("EGL gives no OpenGL context on this machine");
        return;
    }
    {
        // Declared before the surface, so the surface is destroyed while the context is still
        // current.
        const ScopedCurrentGLContext current(context->getNative());
        std::unique_ptr<Surface> surface = createSurface(context.get(), 1, { frameWidth, frameHeight });
        int32_t stride = 0;
        // lockPixels writes the stride, which is then used in bytes to step from row to row.
        auto* pixels = reinterpret_cast<uint8_t*>(surface->lockPixels(&stride));
        for (int32_t y = 0; y < frameHeight; ++y)
            for (int32_t x = 0; x < frameWidth; ++x)
                reinterpret_cast<uint32_t*>(pixels + static_cast<intptr_t>(y) * stride)[x] =
                    0xFF000000u | static_cast<uint32_t>((x * 7) ^ (y * 13));
        context->setSize(frameWidth, frameHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Orthographic projection in pixel units with the origin at the top left and y growing
        // downward.
        glOrtho(0.0, frameWidth, frameHeight, 0.0, 0.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glViewport(0, 0, frameWidth, frameHeight);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_DEPTH_TEST);
        for (auto _ : state)
        {
            // Each iteration uploads the same rectangle again, clears, draws and then waits with
            // glFinish, so the GPU work falls inside the timed iteration.
            surface->flush(&dirty, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            surface->draw();
            context->flush();
            glFinish();
        }
        state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(dirty.width) * dirty.height * 4);
    }
}

void BM_PresentWholeFrame(benchmark::State& state)
{
    // The whole 900 x 500 frame is dirty.
    presentFrames(state, { 0, 0, frameWidth, frameHeight });
}
BENCHMARK(BM_PresentWholeFrame)->Unit(benchmark::kMicrosecond);

void BM_PresentKnobSizedDirtyRect(benchmark::State& state)
{
    // Spans 380 to 520 across and 180 to 320 down, inside the frame.
    presentFrames(state, { 380, 180, 140, 140 });
}
BENCHMARK(BM_PresentKnobSizedDirtyRect)->Unit(benchmark::kMicrosecond);

// One frame of the software surface put into a window of a private Xvfb of the given depth:
// at depth 24 the pixels go as they are (through shared memory), at 16 and 30 they are
// converted to the window's channel masks first. Each flush waits for the server.
void presentInSoftware(benchmark::State& state, Rectangle<int32_t> dirty)
{
    // The depth argument picks the screen: 16 gives "1280x1024x16".
    const std::string screen = "1280x1024x" + std::to_string(state.range(0));
    XvfbServer server(screen.c_str());
    if (!server.isRunning())
    {
        // The server's failure text becomes part of the skip message.
        state.SkipWithError(("no X server: " + server.getFailure()).c_str());
        return;
    }
    Display* display = XOpenDisplay(server.getDisplayName().c_str());
    if (display == nullptr)
    {
        state.SkipWithError("no connection to the X server");
        return;
    }
    const ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, frameWidth, frameHeight, 0,
                                                0, 0);
    XMapWindow(display, window);
    // Waits until the server has handled the window's creation and mapping before the surface uses
    // the window.
    XSync(display, False);
    {
        X11SoftwareSurface surface({ frameWidth, frameHeight }, X11WindowTarget { display, window });
        int32_t stride = 0;
        auto* pixels = reinterpret_cast<uint8_t*>(surface.lockPixels(&stride));
        for (int32_t y = 0; y < frameHeight; ++y)
            for (int32_t x = 0; x < frameWidth; ++x)
                reinterpret_cast<uint32_t*>(pixels + static_cast<intptr_t>(y) * stride)[x] =
                    0xFF000000u | static_cast<uint32_t>((x * 7) ^ (y * 13));
        // One untimed flush, so the first present stays out of the measurement.
        surface.flush(&dirty, 1);
        for (auto _ : state)
            surface.flush(&dirty, 1);
        state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(dirty.width) * dirty.height * 4);
    }
    // The surface's scope has already ended, so the surface is gone before the window and the
    // display are released.
    XDestroyWindow(display, window);
    XCloseDisplay(display);
}

void BM_PresentWholeFrameInSoftware(benchmark::State& state)
{
    presentInSoftware(state, { 0, 0, frameWidth, frameHeight });
}
BENCHMARK(BM_PresentWholeFrameInSoftware)->ArgName("depth")->Arg(24)->Arg(16)->Arg(30)->Unit(benchmark::kMicrosecond);

void BM_PresentKnobSizedDirtyRectInSoftware(benchmark::State& state)
{
    presentInSoftware(state, { 380, 180, 140, 140 });
}
BENCHMARK(BM_PresentKnobSizedDirtyRectInSoftware)->ArgName("depth")->Arg(24)->Arg(16)->Arg(30)->Unit(benchmark::kMicrosecond);
} // namespace
} // namespace d1framework
