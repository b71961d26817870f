#pragma once

#include "framework/graphics/Image.h"
#include "framework/graphics/OpenGLContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace d1framework
{
/** A fixture holding an off-screen GL context of width × height, made current for the test
    (and released afterwards), or skipping with the reason when EGL gives none. */
template <int32_t width, int32_t height>
class HeadlessGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        context = createHeadlessOpenGLContext(width, height);
        if (context == nullptr)
            GTEST_SKIP() << "EGL gives no OpenGL context on this machine (no Mesa EGL driver?); GPU test skipped";
        ASSERT_TRUE(context->makeCurrent());
    }
    void TearDown() override { context.reset(); }

    std::unique_ptr<OpenGLContext> context;
};

/** The state a window's frame sets: pixels with a top-left origin, blending of premultiplied
    pictures over an opaque black clear. The context must be current. */
inline void beginFrame(OpenGLContext& context, int32_t width, int32_t height)
{
    context.setSize(width, height);
    glEnable(GL_SCISSOR_TEST);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, width, height, 0.0, 0.0, 1.0);
    glViewport(0, 0, width, height);
    glScissor(0, 0, width, height);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

/** The current read framebuffer as top-down 32-bit pixels (bytes B, G, R, A). */
inline std::vector<uint32_t> readFramebuffer(int32_t width, int32_t height)
{
    glFinish();
    std::vector<uint32_t> bottomUp(static_cast<size_t>(width) * static_cast<size_t>(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, bottomUp.data());
    std::vector<uint32_t> topDown(bottomUp.size());
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(&topDown[static_cast<size_t>(y) * width], &bottomUp[static_cast<size_t>(height - 1 - y) * width],
                    static_cast<size_t>(width) * 4);
    return topDown;
}

/** The texels of a texture, top line first (bytes B, G, R, A). The context must be current. */
inline std::vector<uint32_t> readTexture(uint32_t textureName, int32_t width, int32_t height)
{
    std::vector<uint32_t> texels(static_cast<size_t>(width) * static_cast<size_t>(height));
    glBindTexture(GL_TEXTURE_2D, textureName);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texels;
}

/** Where two top-down pictures first differ, or -1 (mask picks the bytes compared). */
inline int64_t firstDifference(const Image& image, const std::vector<uint32_t>& pixels, uint32_t mask = 0xFFFFFFFFu)
{
    const int32_t width = image.getWidth();
    for (int32_t y = 0; y < image.getHeight(); ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            uint32_t expected = 0;
            std::memcpy(&expected, image.getPixelPointer(x, y), 4);
            if (((expected ^ pixels[static_cast<size_t>(y) * width + x]) & mask) != 0)
                return static_cast<int64_t>(y) * width + x;
        }
    return -1;
}
} // namespace d1framework
