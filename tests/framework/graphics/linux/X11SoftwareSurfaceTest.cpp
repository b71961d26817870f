#include "framework/graphics/linux/X11SoftwareSurface.h"

#include "framework/graphics/linux/X11WindowTarget.h"
#include "X11TestWindow.h"

#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <vector>

namespace d1framework
{
namespace
{
constexpr int32_t width = 120;
constexpr int32_t height = 80;
// The surface's segment: its pixels with 16 more all round.
constexpr size_t segmentBytes = size_t { width + 32 } * (height + 32) * 4;

// The state of every segment this process made of the surface's size.
std::vector<shmid_ds> surfaceSegments()
{
    std::vector<shmid_ds> found;
    shm_info info {};
    const int last = shmctl(0, SHM_INFO, reinterpret_cast<shmid_ds*>(&info));
    for (int index = 0; index <= last; ++index)
    {
        shmid_ds segment {};
        if (shmctl(index, SHM_STAT, &segment) >= 0 && segment.shm_cpid == getpid()
            && segment.shm_segsz == segmentBytes)
            found.push_back(segment);
    }
    return found;
}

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

// A segment not yet removed would outlive a process that crashes (the host's) until the
// machine restarts: the surface's is marked for removal from the start, whether a server ever
// attaches it (no window yet, another machine's server, no MIT-SHM) or not, and the server
// still reads it.
TEST_F(X11SoftwareSurfaceTest, ItsSharedPixelsGoWithTheProcessWhateverHappens)
{
    {
        X11SoftwareSurface unattached({ width, height }, X11WindowTarget {});
        const std::vector<shmid_ds> segments = surfaceSegments();
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_NE(segments[0].shm_perm.mode & SHM_DEST, 0u);
    }
    EXPECT_TRUE(surfaceSegments().empty());

    const Window window = makeWindow(width, height);
    X11SoftwareSurface surface({ width, height }, X11WindowTarget { display, window });
    const Rectangle<int32_t> whole { 0, 0, width, height };
    paintTestPicture(reinterpret_cast<uint32_t*>(surface.lockPixels(nullptr)), { width, height },
                     surface.getImage().getStride(), 0, whole);
    surface.flush(&whole, 1);
    EXPECT_EQ(firstDifferenceOnScreen(window, surface.getImage()), -1);
    const std::vector<shmid_ds> segments = surfaceSegments();
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].shm_nattch, 2u) << "the server reads the pixels from the segment";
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
