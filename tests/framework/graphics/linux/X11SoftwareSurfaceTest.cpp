#include "framework/graphics/linux/X11SoftwareSurface.h"

#include "framework/graphics/linux/X11WindowTarget.h"
#include "X11TestWindow.h"

#include <gtest/gtest.h>

namespace d1framework
{
namespace
{
constexpr int32_t width = 120;
constexpr int32_t height = 80;

using X11SoftwareSurfaceTest = X11Test;

TEST_F(X11SoftwareSurfaceTest, PutsTheDirtyRectanglesIntoTheWindow)
{
    const Window window = makeWindow(width, height);
    const X11WindowTarget target { display, window };
    const std::unique_ptr<Surface> surface = createSurface(nullptr, 2, { width, height }, &target);
    auto* software = dynamic_cast<X11SoftwareSurface*>(surface.get());
    ASSERT_NE(software, nullptr);
    int32_t stride = 0;
    uint32_t* pixels = surface->lockPixels(&stride);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(stride, (width + 32) * 4);

    const Rectangle<int32_t> whole { 0, 0, width, height };
    paintTestPicture(pixels, { width, height }, stride, 0, whole);
    surface->flush(&whole, 1);
    EXPECT_EQ(firstDifferenceOnScreen(window, software->getImage()), -1);

    // Two dirty rectangles, one running past the edge.
    const Rectangle<int32_t> dirty[] = { { 10, 10, 30, 30 }, { 90, 50, 100, 100 } };
    paintTestPicture(pixels, { width, height }, stride, 4, dirty[0]);
    paintTestPicture(pixels, { width, height }, stride, 4, { 90, 50, 30, 30 });
    surface->flush(dirty, 2);
    EXPECT_EQ(firstDifferenceOnScreen(window, software->getImage()), -1);
}

bool hostHandlerCalled = false;
int hostHandler(Display*, XErrorEvent*)
{
    hostHandlerCalled = true;
    return 0;
}

TEST_F(X11SoftwareSurfaceTest, AWindowThatIsGoneIsReportedToUsNotToTheHost)
{
    const Window window = makeWindow(width, height);
    const X11WindowTarget target { display, window };
    X11SoftwareSurface surface({ width, height }, target);
    const Rectangle<int32_t> whole { 0, 0, width, height };
    surface.flush(&whole, 1);

    const auto previous = XSetErrorHandler(&hostHandler);
    XDestroyWindow(display, window);
    XSync(display, False);
    testing::internal::CaptureStderr();
    surface.flush(&whole, 1);
    surface.flush(&whole, 1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(hostHandlerCalled);
    EXPECT_EQ(XSetErrorHandler(previous), &hostHandler);
    EXPECT_NE(log.find("is the window gone?"), std::string::npos) << log;
}
} // namespace
} // namespace d1framework
