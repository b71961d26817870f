/*
 * Checks an OpenGL-backed surface on a headless 90 × 50 context by comparing what reaches the GPU
 * with the surface's own CPU image. In each test, pixels are locked and painted in software
 * through PaintContext, then flushed for the listed rectangles into the surface's texture. The
 * surface is then drawn into the framebuffer that beginFrame prepares, and the result is read
 * back. Further tests cover scrolling, the GPU-side copyRect, and the two framebuffers copyRect
 * creates, which must be freed whether the surface or the context goes first. The order the tests
 * keep is lock, paint, flush, then beginFrame and draw.
 */
#include "framework/graphics/OpenGLSurface.h"

#include "framework/graphics/PaintContext.h"
#include "framework/graphics/Texture.h"
#include "GLTestSupport.h"

#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace d1framework
{
namespace
{
constexpr int32_t width = 90;
constexpr int32_t height = 50;

using OpenGLSurfaceTest = HeadlessGLTest<width, height>;

// An opaque picture with soft edges and a gradient, painted in software.
void paintPicture(PaintContext& painter, int32_t variant)
{
    painter.fillAll(Colour(30, 40, 50, 255), false);
    painter.fillVerticalGradient({ 0, 0, width, height }, Colour(200, 10, 90, 255), Colour(10, 180, 240, 255), 1);
    // The circle's centre moves 7 pixels per variant: x is 20 for variant 0 and 34 for variant 2,
    // so the second frame differs inside the dirty rectangle.
    painter.fillCircle(Colour(250, 250, 20, 200), 20.0f + static_cast<float>(variant) * 7.0f, 25.0f, 14.5f);
    painter.drawLineAntialiased(Colour(255, 255, 255, 160), 2.0, 3.0, 87.0, 46.0);
    painter.fillRoundedRect({ 50, 8, 30, 14 }, 5, Colour(0, 0, 0, 190));
}

// Uploads only the listed rectangles, draws the whole surface into a fresh frame, and flushes the
// context so that readFramebuffer sees the finished picture.
void present(OpenGLContext& context, Surface& surface, const Rectangle<int32_t>* rects, int32_t numRects)
{
    surface.flush(rects, numRects);
    beginFrame(context, width, height);
    surface.draw();
    context.flush();
}

// How many of the first framebuffer names are in use (names are handed out from 1).
int32_t liveFramebuffers()
{
    // glIsFramebuffer is fetched through EGL at run time rather than called directly.
    const auto isFramebuffer = reinterpret_cast<PFNGLISFRAMEBUFFERPROC>(eglGetProcAddress("glIsFramebuffer"));
    int32_t live = 0;
    // Only names 1 to 64 are probed, so a framebuffer given a higher name would not be counted.
    for (GLuint name = 1; name <= 64; ++name)
        live += isFramebuffer(name) ? 1 : 0;
    return live;
}

TEST_F(OpenGLSurfaceTest, PresentsThePaintedPixelsExactly)
{
    const std::unique_ptr<Surface> surface = createSurface(context.get(), 1, { width, height });
    // The cast reaches getImage and getTexture; the assertion stops the test if the factory made
    // some other kind of surface.
    auto* glSurface = dynamic_cast<OpenGLSurface*>(surface.get());
    ASSERT_NE(glSurface, nullptr);
    int32_t stride = 0;
    uint32_t* pixels = surface->lockPixels(&stride);
    ASSERT_NE(pixels, nullptr);
    // The locked rows are 32 pixels wider than the picture: with width 90 the stride is 122 × 4 =
    // 488 bytes.
    EXPECT_EQ(stride, (width + 32) * 4);
    {
        PaintContext painter(pixels, { width, height }, stride);
        paintPicture(painter, 0);
    }
    const Rectangle<int32_t> whole { 0, 0, width, height };
    present(*context, *surface, &whole, 1);
    // -1 means no pixel differs between the surface's CPU image and what the framebuffer shows.
    EXPECT_EQ(firstDifference(glSurface->getImage(), readFramebuffer(width, height)), -1);

    // A second frame repaints and flushes one part only: the screen holds the new part and
    // keeps the rest.
    const Rectangle<int32_t> dirty { 17, 9, 33, 30 };
    {
        PaintContext painter(pixels, { width, height }, stride);
        // The clip keeps the repaint inside the dirty rectangle, so pixels outside still hold
        // frame one; the texture outside must therefore still match even though only the dirty
        // part was flushed.
        painter.setClipRect(dirty, false);
        paintPicture(painter, 2);
    }
    present(*context, *surface, &dirty, 1);
    EXPECT_EQ(firstDifference(glSurface->getImage(), readFramebuffer(width, height)), -1);
    // None of the flushes, draws or reads may leave a GL error behind.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(OpenGLSurfaceTest, ScrollingMovesPixelsInTheImageAndOnScreen)
{
    const std::unique_ptr<Surface> surface = createSurface(context.get(), 1, { width, height });
    auto* glSurface = dynamic_cast<OpenGLSurface*>(surface.get());
    ASSERT_NE(glSurface, nullptr);
    int32_t stride = 0;
    uint32_t* pixels = surface->lockPixels(&stride);
    {
        PaintContext painter(pixels, { width, height }, stride);
        paintPicture(painter, 0);
    }
    const Rectangle<int32_t> whole { 0, 0, width, height };
    surface->flush(&whole, 1);
    // The copy is taken before scrolling, which changes the image this one is compared with.
    const Image before = glSurface->getImage().createCopy();

    surface->scroll({ 10, 10, 40, 30 }, { 30, 15 });
    beginFrame(*context, width, height);
    surface->draw();
    // No flush comes between scroll and draw, so the match shows that scroll moved the texture's
    // pixels as well as the image's.
    const std::vector<uint32_t> shown = readFramebuffer(width, height);
    EXPECT_EQ(firstDifference(glSurface->getImage(), shown), -1);
    uint32_t moved = 0;
    // Offset (5, 7) inside the scrolled rectangle: destination pixel (35, 22) must now hold what
    // source pixel (15, 17) held before.
    std::memcpy(&moved, glSurface->getImage().getPixelPointer(30 + 5, 15 + 7), 4);
    uint32_t original = 0;
    std::memcpy(&original, before.getPixelPointer(10 + 5, 10 + 7), 4);
    EXPECT_EQ(moved, original);
}

TEST_F(OpenGLSurfaceTest, CopyRectCopiesWithinTheTextureOnTheGPU)
{
    const std::unique_ptr<Surface> surface = createSurface(context.get(), 3, { width, height });
    auto* glSurface = dynamic_cast<OpenGLSurface*>(surface.get());
    ASSERT_NE(glSurface, nullptr);
    int32_t stride = 0;
    uint32_t* pixels = surface->lockPixels(&stride);
    {
        PaintContext painter(pixels, { width, height }, stride);
        paintPicture(painter, 0);
    }
    const Rectangle<int32_t> whole { 0, 0, width, height };
    surface->flush(&whole, 1);
    // Overlapping source and destination.
    surface->copyRect({ 5, 5, 40, 30 }, { 20, 12 });
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // The expected picture is the flushed image with the same move done on the CPU; the texture is
    // read directly, so the check covers the GPU copy on its own.
    Image expected = glSurface->getImage().createCopy();
    expected.moveRect({ 5, 5, 40, 30 }, { 20, 12 });
    const std::vector<uint32_t> texels = readTexture(glSurface->getTexture()->getNativeName(), width, height);
    EXPECT_EQ(firstDifference(expected, texels), -1);
    // Drawing still works with the caller's framebuffer (the window's) bound again.
    beginFrame(*context, width, height);
    surface->draw();
    EXPECT_EQ(firstDifference(expected, readFramebuffer(width, height)), -1);
}

// The two framebuffers of the GPU copy are deleted with the surface, also when the context
// released everything first.
TEST_F(OpenGLSurfaceTest, CopyRectFramebuffersAreDeletedWithTheSurface)
{
    // Taken as a baseline because the fixture may already hold framebuffer names.
    const int32_t before = liveFramebuffers();
    for (const bool releaseFirst : { false, true })
    {
        SCOPED_TRACE(releaseFirst ? "context released first" : "surface alone");
        std::unique_ptr<Surface> surface = createSurface(context.get(), 1, { width, height });
        // The first copyRect creates two framebuffers, counted as the baseline plus 2.
        surface->copyRect({ 0, 0, 10, 10 }, { 5, 5 });
        EXPECT_EQ(liveFramebuffers(), before + 2);
        if (releaseFirst)
            context->releaseAll();
        surface.reset();
        EXPECT_EQ(liveFramebuffers(), before);
    }
}

// A surface outliving its context loses its texture (and framebuffers) with the context: it
// stays in one piece, can still be painted, and presents, copies or deletes nothing more.
TEST_F(OpenGLSurfaceTest, ASurfaceOutlivingItsContextLetsGoOfItsGPUSideWithIt)
{
    const int32_t before = liveFramebuffers();
    std::unique_ptr<Surface> orphan = createSurface(context.get(), 1, { width, height });
    auto* glSurface = dynamic_cast<OpenGLSurface*>(orphan.get());
    ASSERT_NE(glSurface, nullptr);
    ASSERT_TRUE(glSurface->isUsable());
    orphan->copyRect({ 0, 0, 10, 10 }, { 5, 5 });
    EXPECT_EQ(liveFramebuffers(), before + 2);
    const Texture* texture = glSurface->getTexture();
    ASSERT_NE(texture, nullptr);

    // Destroying the context must mark the texture released, while the surface and its texture
    // object stay valid for the calls below.
    context.reset();
    EXPECT_TRUE(texture->isReleased());
    EXPECT_FALSE(glSurface->isUsable());

    int32_t stride = 0;
    // The locked buffer lives in main memory, so it can still be painted after the GPU side is
    // gone.
    uint32_t* pixels = orphan->lockPixels(&stride);
    ASSERT_NE(pixels, nullptr);
    {
        PaintContext painter(pixels, { width, height }, stride);
        paintPicture(painter, 0);
    }
    const Rectangle<int32_t> whole { 0, 0, width, height };
    // With no context left, flush, copyRect, draw and destruction are only required to finish;
    // there is no GL state left to check.
    orphan->flush(&whole, 1);
    orphan->copyRect({ 0, 0, 10, 10 }, { 5, 5 });
    orphan->draw();
    orphan.reset();
}
} // namespace
} // namespace d1framework
