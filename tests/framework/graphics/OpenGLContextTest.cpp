/*
 * Tests OpenGLContext on a headless context that the HeadlessGLTest fixture provides as context.
 * The tests cover the limits and version read at set-up, how clip rectangles become GL scissor
 * boxes, the circle shader's attribute locations, drawing results read back from the framebuffer,
 * the order of release callbacks, and textures that outlive their context. The last test makes its
 * own context and skips when none can be created, then checks how a failed GLSLProgram build is
 * logged.
 */
#include "framework/graphics/OpenGLContext.h"

#include "framework/graphics/GLSLProgram.h"
#include "framework/graphics/Texture.h"
#include "framework/graphics/linux/GLFunctions.h"
#include "GLTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace d1framework
{
namespace
{
using OpenGLContextTest = HeadlessGLTest<100, 100>;

TEST_F(OpenGLContextTest, SetUpReadsTheLimitsAndVersion)
{
    EXPECT_GE(context->getMaxTextureSize(), 1024);
    int major = 0;
    int minor = -1;
    const char* version = context->getGLVersion(&major, &minor);
    ASSERT_NE(version, nullptr);
    EXPECT_GE(major, 2) << version;
    EXPECT_GE(minor, 0) << version;
    EXPECT_FALSE(context->isDoubleBuffered());
    EXPECT_EQ(OpenGLContext::getCurrent(), context.get());
}

TEST_F(OpenGLContextTest, ClipTurnsTopDownRectanglesIntoGLScissorBoxes)
{
    struct Case
    {
        Rectangle<int32_t> clip;
        bool enabled;
        GLint box[4];
    };
    // A zero width or height turns scissoring off. Otherwise y becomes bottom-up, 100 - y -
    // height: 100 - 20 - 40 = 40 and 100 - 90 - 10 = 0.
    const Case cases[] = {
        { { 0, 0, 0, 5 }, false, {} },
        { { 3, 4, 5, 0 }, false, {} },
        { { 10, 20, 30, 40 }, true, { 10, 40, 30, 40 } },
        { { 0, 0, 100, 100 }, true, { 0, 0, 100, 100 } },
        { { 0, 90, 10, 10 }, true, { 0, 0, 10, 10 } },
    };
    // The height set here is what the top-down y values are flipped against.
    context->setSize(100, 100);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.clip.y);
        // Scissoring is switched on before each case, so a case that should disable it is actually
        // seen doing so.
        glEnable(GL_SCISSOR_TEST);
        context->setClip(c.clip);
        EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE, c.enabled);
        if (!c.enabled)
            continue;
        GLint box[4] = {};
        glGetIntegerv(GL_SCISSOR_BOX, box);
        EXPECT_EQ(std::vector<GLint>(box, box + 4), std::vector<GLint>(c.box, c.box + 4));
        // getClip gives back the top-down rectangle as it was passed, not the GL box.
        EXPECT_EQ(context->getClip(), c.clip);
    }
}

TEST_F(OpenGLContextTest, CircleShaderAttributesHaveTheirOwnLocations)
{
    // Location 0 would alias the vertex position: the disc would take its radius from x.
    ASSERT_NE(context->getCircleProgram(), nullptr);
    EXPECT_EQ(context->getRadiusAttribute(), 1);
    EXPECT_EQ(context->getCentreAttribute(), 2);
}

TEST_F(OpenGLContextTest, FillsGradientsRectanglesAndDiscs)
{
    beginFrame(*context, 100, 100);
    const Colour red(255, 0, 0, 255);
    const Colour blue(0, 0, 255, 255);
    context->fillRect({ 0, 0, 40, 40 }, red);
    const Colour corners[4] = { red, red, blue, blue };
    context->fillRectGradient({ 50, 0, 50, 40 }, corners);
    context->fillCircle({ 20, 50, 40, 40 }, Colour(0, 255, 0, 255));
    context->drawRect({ 60, 60, 30, 30 }, Colour(255, 255, 255, 255));
    const std::vector<uint32_t> pixels = readFramebuffer(100, 100);
    const auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * 100 + x]; };

    EXPECT_EQ(at(5, 5), 0xFFFF0000u);
    EXPECT_EQ(at(39, 39), 0xFFFF0000u);
    // The gap between the rectangle and the gradient reads as opaque black.
    EXPECT_EQ(at(45, 5), 0xFF000000u);
    // Red at the top of the gradient, blue at the bottom, a mix between.
    EXPECT_GT(at(75, 1) & 0xFF0000u, 0xF00000u);
    EXPECT_GT(at(75, 38) & 0xFFu, 0xF0u);
    EXPECT_NE(at(75, 20) & 0xFF0000u, 0u);
    EXPECT_NE(at(75, 20) & 0xFFu, 0u);
    // The disc covers its centre and leaves the rectangle's corners clear.
    EXPECT_EQ(at(40, 70), 0xFF00FF00u);
    // Both points lie just inside the disc's 40 x 40 bounds, near its top-left and bottom-right
    // corners, and must stay black.
    EXPECT_EQ(at(21, 51), 0xFF000000u);
    EXPECT_EQ(at(58, 88), 0xFF000000u);
    // The outline (lines through pixel corners may fall on either neighbour), nothing inside.
    EXPECT_TRUE(at(75, 60) == 0xFFFFFFFFu || at(75, 59) == 0xFFFFFFFFu);
    EXPECT_TRUE(at(60, 75) == 0xFFFFFFFFu || at(59, 75) == 0xFFFFFFFFu);
    EXPECT_EQ(at(75, 75), 0xFF000000u);
    // The program current before the disc is current again.
    EXPECT_EQ(context->getCurrentProgram(), nullptr);
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
}

// Appends its id to the shared vector when notified, so the test can see the order of the calls.
class RecordingCallback final : public RenderingContext::ReleaseCallback
{
public:
    RecordingCallback(std::vector<int>& newOrder, int newId) : order(newOrder), id(newId) {}
    void contextReleased(RenderingContext&) override { order.push_back(id); }

private:
    std::vector<int>& order;
    int id;
};

TEST_F(OpenGLContextTest, ReleaseAllFreesTexturesAndNotifiesLastFirst)
{
    std::vector<int> order;
    RecordingCallback first(order, 1);
    RecordingCallback second(order, 2);
    EXPECT_TRUE(context->addReleaseCallback(&first));
    // Adding the same callback a second time returns false.
    EXPECT_FALSE(context->addReleaseCallback(&first));
    EXPECT_TRUE(context->addReleaseCallback(&second));
    std::unique_ptr<Texture> texture(context->createTexture(8, 8, 0, 0));
    ASSERT_NE(texture, nullptr);
    const GLuint name = texture->getNativeName();
    EXPECT_EQ(glIsTexture(name), GL_TRUE);
    EXPECT_EQ(context->getNumTextures(), 1);

    context->releaseAll();
    // The callback added last is notified first.
    EXPECT_EQ(order, (std::vector<int> { 2, 1 }));
    EXPECT_TRUE(context->isReleased());
    EXPECT_EQ(context->getNumTextures(), 0);
    EXPECT_TRUE(texture->isReleased());
    // After releaseAll the context reports zero textures, and the texture's GL name no longer
    // names a texture.
    EXPECT_EQ(glIsTexture(name), GL_FALSE);
    // Nothing happens to a released texture.
    texture->clear();
    texture->drawAt(0, 0, 1.0, 1.0f, 0.0);
}

TEST_F(OpenGLContextTest, ATextureMayOutliveItsContext)
{
    // A window deletes its context before its surface (and the surface's texture).
    std::unique_ptr<Texture> texture(context->createTexture(8, 8, 0, 0));
    ASSERT_NE(texture, nullptr);
    // Destroying the context marks the texture released and clears its context pointer, so the
    // texture can still be destroyed afterwards.
    context.reset();
    EXPECT_TRUE(texture->isReleased());
    EXPECT_EQ(texture->getContext(), nullptr);
    texture.reset();
}

TEST(GLSLProgram, BuildFailuresAreLoggedAndLeaveItInvalid)
{
    std::unique_ptr<OpenGLContext> context = createHeadlessOpenGLContext(8, 8);
    // createHeadlessOpenGLContext returns nullptr when no context can be made, and the test is
    // then skipped.
    if (context == nullptr)
        GTEST_SKIP() << "EGL gives no OpenGL context on this machine; GPU test skipped";
    testing::internal::CaptureStderr();
    // The vertex shader uses an undeclared name, so the build fails. The log must carry both the
    // vertex shader tag and the program tag.
    const GLSLProgram broken(*context, "void main() { gl_Position = nonsense; }", "void main() {}", nullptr, 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(broken.isValid());
    EXPECT_NE(log.find("[VERTEX SHADER]: "), std::string::npos) << log;
    EXPECT_NE(log.find("[PROGRAM]: "), std::string::npos) << log;
}
} // namespace
} // namespace d1framework
