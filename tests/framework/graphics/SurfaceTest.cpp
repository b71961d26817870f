/*
 * Checks that createSurface picks the surface class from the kind number, and that OpenGL kinds
 * fall back to an X11 software surface when there is no usable context. kindOf tells the classes
 * apart with dynamic_cast.
 */
#include "framework/graphics/Surface.h"

#include "framework/graphics/MemorySurface.h"
#include "framework/graphics/OpenGLSurface.h"
#include "framework/graphics/linux/X11SoftwareSurface.h"
#include "GLTestSupport.h"

#include <gtest/gtest.h>

namespace d1framework
{
namespace
{
enum class Made
{
    none,
    memory,
    openGL,
    software
};

Made kindOf(const Surface* surface)
{
    if (surface == nullptr)
        return Made::none;
    if (dynamic_cast<const OpenGLSurface*>(surface) != nullptr)
        return Made::openGL;
    if (dynamic_cast<const MemorySurface*>(surface) != nullptr)
        return Made::memory;
    if (dynamic_cast<const X11SoftwareSurface*>(surface) != nullptr)
        return Made::software;
    // A null surface or an unrecognised class both count as none.
    return Made::none;
}

using CreateSurface = HeadlessGLTest<64, 64>;

TEST_F(CreateSurface, KindTable)
{
    struct Case
    {
        int32_t kind;
        Made made;
    };
    // Kinds 1 and 3 both give OpenGL. Kinds 4, 5 and −1 give no surface at all.
    const Case cases[] = { { 0, Made::memory }, { 1, Made::openGL }, { 2, Made::software }, { 3, Made::openGL },
                           { 4, Made::none },   { -1, Made::none },  { 5, Made::none } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        const std::unique_ptr<Surface> surface = createSurface(context.get(), c.kind, { 20, 10 });
        EXPECT_EQ(kindOf(surface.get()), c.made);
        if (surface != nullptr)
        {
            EXPECT_EQ(surface->getSize(), Size<int32_t>(20, 10));
        }
    }
}

TEST_F(CreateSurface, OpenGLKindsWithoutAUsableContextPresentInSoftware)
{
    // No context (GLX refused one), a context already released, a texture GL cannot make.
    EXPECT_EQ(kindOf(createSurface(nullptr, 1, { 20, 10 }).get()), Made::software);
    EXPECT_EQ(kindOf(createSurface(nullptr, 3, { 20, 10 }).get()), Made::software);
    // One texel wider than GL allows, so no texture can back the surface.
    const int32_t tooWide = context->getMaxTextureSize() + 1;
    EXPECT_EQ(kindOf(createSurface(context.get(), 1, { tooWide, 4 }).get()), Made::software);
    // Once the context's resources are released, it counts as unusable.
    context->releaseAll();
    EXPECT_EQ(kindOf(createSurface(context.get(), 1, { 20, 10 }).get()), Made::software);
}
} // namespace
} // namespace d1framework
