/*
 * Checks OpenGL textures made on a headless 32 × 32 context, reading every texel back with
 * readTexture and comparing it word by word. The cases are unpremultiplying on upload, uploads cut
 * to the listed rectangles, the image and the texture, and the upload path without a pixel buffer.
 * They also cover a buffer mapping that fails, keeping the caller's current context while another
 * context makes, fills or releases textures, and textures cut from part of an image. Expected
 * texels are written as B, G, R, A bytes and packed with pixelOf.
 */
#include "framework/graphics/OpenGLTexture.h"

#include "framework/graphics/Image.h"
#include "framework/graphics/linux/EGLHeadlessContext.h"
#include "GLTestSupport.h"

#include <gtest/gtest.h>

#include <EGL/egl.h>

#include <cstring>
#include <memory>
#include <vector>

namespace d1framework
{
namespace
{
using OpenGLTextureTest = HeadlessGLTest<32, 32>;

// The bytes are copied in memory order, so the word has the same layout as a texel read back from
// the texture and the two compare byte for byte.
uint32_t pixelOf(const uint8_t bgra[4])
{
    uint32_t value = 0;
    std::memcpy(&value, bgra, 4);
    return value;
}

TEST_F(OpenGLTextureTest, UnpremultipliesOnUpload)
{
    struct Case
    {
        uint8_t in[4];  // B, G, R, A
        uint8_t out[4]; // B, G, R, A
    };
    // Worked values: 64 × 255 / 128 = 127.5 is truncated to 127; 100 × 255 / 50 = 510 is held at
    // 255, and 10 × 255 / 50 = 51.
    const Case cases[] = {
        { { 64, 64, 64, 128 }, { 127, 127, 127, 128 } },
        { { 0, 0, 0, 0 }, { 0, 0, 0, 0 } },
        { { 9, 9, 9, 0 }, { 0, 0, 0, 0 } }, // not premultiplied: no colour without alpha
        { { 200, 100, 1, 255 }, { 200, 100, 1, 255 } },
        { { 100, 50, 10, 50 }, { 255, 255, 51, 50 } }, // above the alpha: held at 255
    };
    // One row with one pixel per case.
    Image image(static_cast<int32_t>(std::size(cases)), 1, true);
    for (size_t i = 0; i < std::size(cases); ++i)
        std::memcpy(image.getPixelPointer(static_cast<int32_t>(i), 0), cases[i].in, 4);
    // With unpremultiply false, every case must come back exactly as written, including colour
    // under zero alpha.
    for (const bool unpremultiply : { true, false })
    {
        SCOPED_TRACE(unpremultiply);
        std::unique_ptr<Texture> texture(context->createTextureFromWholeImage(image, 0, unpremultiply));
        ASSERT_NE(texture, nullptr);
        const std::vector<uint32_t> texels = readTexture(texture->getNativeName(), image.getWidth(), 1);
        for (size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(texels[i], pixelOf(unpremultiply ? cases[i].out : cases[i].in)) << i;
    }
}

TEST_F(OpenGLTextureTest, UploadsOnlyTheListedRectanglesCutToImageAndTexture)
{
    std::unique_ptr<Texture> texture(context->createTexture(16, 8, 0, 0));
    ASSERT_NE(texture, nullptr);
    Image old(16, 8, true);
    old.fill(0x77, 0x77, 0x77, 0x77);
    const Rectangle<int32_t> everything { 0, 0, 16, 8 };
    // Filling the whole texture with 0x77 first makes any texel that the second upload touches by
    // mistake visible.
    texture->upload(old, &everything, 1, false);
    Image image(12, 12, true);
    image.fill(10, 20, 30, 255);
    // One rectangle inside, one running past the image's right edge and the texture's
    // bottom edge, one wholly outside both.
    const Rectangle<int32_t> rects[] = { { 1, 1, 2, 2 }, { 8, 5, 20, 20 }, { 40, 40, 4, 4 } };
    // The second rectangle is cut to the image's width of 12 and the texture's height of 8, which
    // leaves columns 8..11 of rows 5..7; the third one leaves nothing.
    texture->upload(image, rects, 3, false);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<uint32_t> texels = readTexture(texture->getNativeName(), 16, 8);
    const auto inside = [](int x, int y) {
        return (x >= 1 && x < 3 && y >= 1 && y < 3) || (x >= 8 && x < 12 && y >= 5 && y < 8);
    };
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(texels[static_cast<size_t>(y) * 16 + x], inside(x, y) ? 0xFF0A141Eu : 0x77777777u) << x << "," << y;
}

TEST_F(OpenGLTextureTest, ClientBlockPathUploadsTheSameWay)
{
    // Built directly with the last argument false; usesPixelBuffer being false confirms that the
    // upload goes through the other path.
    OpenGLTexture texture(context.get(), 16, 8, 0, false);
    ASSERT_TRUE(texture.isUsable());
    EXPECT_FALSE(texture.usesPixelBuffer());
    texture.clear();
    Image image(12, 12, true);
    image.fill(10, 20, 30, 255);
    const Rectangle<int32_t> rect { 8, 5, 20, 20 };
    texture.upload(image, &rect, 1, false);
    const std::vector<uint32_t> texels = readTexture(texture.getNativeName(), 16, 8);
    // Texel (11, 7) is the last one of the cut rectangle; (12, 7) lies just past the image's edge
    // and (11, 4) just above the rectangle, so both keep the cleared 0.
    EXPECT_EQ(texels[7 * 16 + 11], 0xFF0A141Eu);
    EXPECT_EQ(texels[7 * 16 + 12], 0u);
    EXPECT_EQ(texels[4 * 16 + 11], 0u);
}

// Stands in for a driver whose buffer mapping fails, by returning null as the mapping result.
void* failingMap(GLenum, GLenum)
{
    return nullptr;
}

TEST_F(OpenGLTextureTest, AFailedMappingSkipsTheUpload)
{
    std::unique_ptr<Texture> texture(context->createTexture(4, 4, 0, 0));
    ASSERT_NE(texture, nullptr);
    texture->clear();
    // The table is the context's own; its mapping entry is made to fail as a driver may.
    auto& functions = const_cast<GLFunctions&>(context->getFunctions());
    const PFNGLMAPBUFFERPROC realMap = functions.mapBuffer;
    functions.mapBuffer = &failingMap;
    Image image(4, 4, true);
    image.fill(1, 2, 3, 255);
    const Rectangle<int32_t> whole { 0, 0, 4, 4 };
    // stderr is captured so that the test can check that the failure was reported with the word
    // "mapping".
    testing::internal::CaptureStderr();
    texture->upload(image, &whole, 1, false);
    const std::string log = testing::internal::GetCapturedStderr();
    // The real entry is put back before the second upload, which must then go through.
    functions.mapBuffer = realMap;
    EXPECT_NE(log.find("mapping"), std::string::npos) << log;
    // The cleared texture is still all zero: a failed mapping skips the whole upload rather than
    // writing part of it.
    EXPECT_EQ(readTexture(texture->getNativeName(), 4, 4), std::vector<uint32_t>(16, 0u));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The next upload goes through.
    texture->upload(image, &whole, 1, false);
    EXPECT_EQ(readTexture(texture->getNativeName(), 4, 4), std::vector<uint32_t>(16, 0xFF010203u));
}

TEST_F(OpenGLTextureTest, TexturesMadeWhileAnotherContextIsCurrentLeaveItCurrent)
{
    // The texture calls below go to this second context, while the fixture's context is made
    // current and recorded as the one that must stay current.
    std::unique_ptr<OpenGLContext> other = createHeadlessOpenGLContext(16, 16);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(context->makeCurrent());
    const EGLContext before = eglGetCurrentContext();
    const EGLSurface drawBefore = eglGetCurrentSurface(EGL_DRAW);
    std::unique_ptr<Texture> first(other->createTexture(8, 8, 0, 0));
    std::unique_ptr<Texture> second(other->createTexture(8, 8, 0, 0));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(OpenGLContext::getCurrent(), context.get());
    EXPECT_EQ(eglGetCurrentContext(), before);
    // Both the EGL draw surface and the framework's notion of the current context must be
    // unchanged.
    EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), drawBefore);
    // So do uploads and releases on the other context.
    Image image(8, 8, true);
    const Rectangle<int32_t> whole { 0, 0, 8, 8 };
    first->upload(image, &whole, 1, false);
    first->release();
    EXPECT_EQ(OpenGLContext::getCurrent(), context.get());
    // With nothing current, nothing is current afterwards.
    eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    std::unique_ptr<Texture> third(other->createTexture(8, 8, 0, 0));
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    EXPECT_EQ(OpenGLContext::getCurrent(), nullptr);
}

TEST_F(OpenGLTextureTest, TexturesFromPartsOfImages)
{
    Image image(10, 6, true);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 10; ++x)
        {
            // Each pixel is opaque with green = y and blue = x, so 0xFF000407 is pixel (7, 4).
            const uint32_t value = 0xFF000000u | static_cast<uint32_t>(y << 8 | x);
            std::memcpy(image.getPixelPointer(x, y), &value, 4);
        }
    // A rectangle starting at column 10 of a 10-wide image has no part inside it, so no texture is
    // made; the same holds for a rectangle wholly above and to the left, and for an empty image.
    EXPECT_EQ(context->createTextureFromImage(image, { 10, 0, 5, 5 }, 0, false), nullptr);
    EXPECT_EQ(context->createTextureFromImage(image, { -8, -8, 8, 8 }, 0, false), nullptr);
    EXPECT_EQ(context->createTextureFromWholeImage(Image(), 0, false), nullptr);

    // The part of (7, 4, 6, 6) inside the image is 3 × 2 pixels, placed at (0, 0).
    std::unique_ptr<Texture> texture(context->createTextureFromImage(image, { 7, 4, 6, 6 }, 3, false));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getSize(), Size<int32_t>(3, 2));
    EXPECT_EQ(texture->getWidth(1), 3);
    EXPECT_EQ(texture->getWidth(0), 0);
    EXPECT_EQ(texture->getFlags(), 3u);
    // Row by row: (7, 4), (8, 4), (9, 4), then (7, 5), (8, 5), (9, 5).
    const std::vector<uint32_t> texels = readTexture(texture->getNativeName(), 3, 2);
    EXPECT_EQ(texels, (std::vector<uint32_t> { 0xFF000407u, 0xFF000408u, 0xFF000409u, 0xFF000507u, 0xFF000508u,
                                               0xFF000509u }));
}
} // namespace
} // namespace d1framework
