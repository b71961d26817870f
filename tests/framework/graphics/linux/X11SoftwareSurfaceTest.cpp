#include "framework/graphics/linux/X11SoftwareSurface.h"

#include "framework/graphics/linux/X11WindowTarget.h"
#include "ChildProcess.h"
#include "X11TestWindow.h"

#include <gtest/gtest.h>

#include <X11/extensions/XShm.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
// While it names a window, every shared-memory put into that window meets a real X error: the
// server is first told to let go of the segment the put reads from. Counted.
::Window failSharedPutsInto = 0;
int numFailedSharedPuts = 0;
} // namespace

// Stands in for Xlib's own (which it calls) for the whole test program.
extern "C" Bool XShmPutImage(Display* display, Drawable drawable, GC gc, XImage* image, int sourceX, int sourceY,
                             int destinationX, int destinationY, unsigned int width, unsigned int height,
                             Bool sendEvent)
{
    using Put = Bool (*)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned int, unsigned int, Bool);
    static const auto xlibPut = reinterpret_cast<Put>(dlsym(RTLD_NEXT, "XShmPutImage"));
    if (failSharedPutsInto != 0 && drawable == failSharedPutsInto && image != nullptr && image->obdata != nullptr)
    {
        XShmDetach(display, reinterpret_cast<XShmSegmentInfo*>(image->obdata));
        ++numFailedSharedPuts;
    }
    return xlibPut(display, drawable, gc, image, sourceX, sourceY, destinationX, destinationY, width, height,
                   sendEvent);
}

namespace d1framework
{
namespace
{
constexpr int32_t width = 120;
constexpr int32_t height = 80;
// The surface's segment: its pixels with 16 more all round.
constexpr size_t segmentBytes = size_t { width + 32 } * (height + 32) * 4;

// The state of every segment this process made of the surface's size, with its id.
std::vector<std::pair<int, shmid_ds>> surfaceSegmentsWithIds()
{
    std::vector<std::pair<int, shmid_ds>> found;
    shm_info info {};
    const int last = shmctl(0, SHM_INFO, reinterpret_cast<shmid_ds*>(&info));
    for (int index = 0; index <= last; ++index)
    {
        shmid_ds segment {};
        const int id = shmctl(index, SHM_STAT, &segment);
        if (id >= 0 && segment.shm_cpid == getpid() && segment.shm_segsz == segmentBytes)
            found.emplace_back(id, segment);
    }
    return found;
}

std::vector<shmid_ds> surfaceSegments()
{
    std::vector<shmid_ds> found;
    for (const auto& segment : surfaceSegmentsWithIds())
        found.push_back(segment.second);
    return found;
}

// The whole picture, then a second one in two dirty rectangles (one running past the edge),
// as the surface's test paints and flushes them.
void paintAndFlushTwice(Surface& surface)
{
    int32_t stride = 0;
    uint32_t* pixels = surface.lockPixels(&stride);
    const Rectangle<int32_t> whole { 0, 0, width, height };
    paintTestPicture(pixels, { width, height }, stride, 0, whole);
    surface.flush(&whole, 1);
    const Rectangle<int32_t> dirty[] = { { 10, 10, 30, 30 }, { 90, 50, 100, 100 } };
    paintTestPicture(pixels, { width, height }, stride, 4, dirty[0]);
    paintTestPicture(pixels, { width, height }, stride, 4, { 90, 50, 30, 30 });
    surface.flush(dirty, 2);
}

Image paintedTwice()
{
    Image expected({ width, height }, true);
    const int32_t stride = expected.getStride();
    auto* pixels = reinterpret_cast<uint32_t*>(expected.getLinePointer(0));
    paintTestPicture(pixels, { width, height }, stride, 0, { 0, 0, width, height });
    paintTestPicture(pixels, { width, height }, stride, 4, { 10, 10, 30, 30 });
    paintTestPicture(pixels, { width, height }, stride, 4, { 90, 50, 30, 30 });
    return expected;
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

// An X server in an IPC namespace of its own, holding another program's segment made there
// before it started; stopped (with the segment and the namespace) when the object goes.
// isRunning() is false, with the reason, when no namespace or no server could be had.
class XvfbInItsOwnIPCNamespace final
{
public:
    XvfbInItsOwnIPCNamespace(size_t otherSegmentBytes, uint32_t otherSegmentFill)
    {
        int toUs[2] = { -1, -1 };
        int toIt[2] = { -1, -1 };
        if (pipe2(toUs, O_CLOEXEC) != 0 || pipe2(toIt, O_CLOEXEC) != 0)
        {
            failure = "no pipe";
            return;
        }
        keeper = fork();
        if (keeper == 0)
        {
            close(toUs[0]);
            close(toIt[1]);
            std::string report;
            if (unshare(CLONE_NEWIPC) != 0)
                report = "Uno IPC namespace of its own for the X server here (unshare refused)";
            else
            {
                const int id = shmget(IPC_PRIVATE, otherSegmentBytes, IPC_CREAT | 0600);
                void* other = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
                if (other == reinterpret_cast<void*>(-1))
                    report = "Fno segment in the new namespace";
                else
                {
                    std::fill_n(static_cast<uint32_t*>(other), otherSegmentBytes / 4, otherSegmentFill);
                    XvfbServer server;
                    if (!server.isRunning())
                        report = "Xno X server: " + server.getFailure();
                    else
                        report = "D" + std::to_string(id) + " " + server.getDisplayName();
                    report += '\n';
                    if (write(toUs[1], report.data(), report.size()) == static_cast<ssize_t>(report.size())
                        && server.isRunning())
                    {
                        char end = 0;
                        (void) read(toIt[0], &end, 1); // until our side closes
                    }
                    _exit(0);
                }
            }
            report += '\n';
            (void) write(toUs[1], report.data(), report.size());
            _exit(0);
        }
        close(toUs[1]);
        close(toIt[0]);
        hold = toIt[1];
        std::string report;
        char c = 0;
        while (read(toUs[0], &c, 1) == 1 && c != '\n')
            report += c;
        close(toUs[0]);
        if (keeper < 0 || report.empty())
            failure = "the keeper of the X server's namespace ended unannounced";
        else if (report[0] != 'D')
        {
            skippable = report[0] == 'U' || report[0] == 'X';
            failure = report.substr(1);
        }
        else
        {
            const size_t space = report.find(' ');
            otherSegmentId = std::stoi(report.substr(1, space - 1));
            displayName = report.substr(space + 1);
        }
    }

    ~XvfbInItsOwnIPCNamespace()
    {
        if (hold >= 0)
            close(hold);
        if (keeper > 0)
            waitpid(keeper, nullptr, 0);
    }

    XvfbInItsOwnIPCNamespace(const XvfbInItsOwnIPCNamespace&) = delete;
    XvfbInItsOwnIPCNamespace& operator=(const XvfbInItsOwnIPCNamespace&) = delete;

    bool isRunning() const { return !displayName.empty(); }
    bool canBeSkipped() const { return skippable; }
    const std::string& getFailure() const { return failure; }
    const std::string& getDisplayName() const { return displayName; }
    int getOtherSegmentId() const { return otherSegmentId; }

private:
    pid_t keeper = -1;
    int hold = -1;
    bool skippable = false;
    std::string failure;
    std::string displayName;
    int otherSegmentId = -1;
};

// Its X server comes from the test itself, in a namespace of its own.
class X11SoftwareSurfaceSandboxTest : public X11Test
{
protected:
    void SetUp() override {}
    void TearDown() override
    {
        if (display != nullptr)
            XCloseDisplay(display);
        display = nullptr;
    }
};

// A sandboxed host (an IPC namespace of its own) and an X server in another: the id of the
// surface's segment names another segment where the server looks, another program's memory or
// one too small to draw from. The server must be seen to read our segment, or the pixels go
// through the connection; either way the window shows what was painted.
TEST_F(X11SoftwareSurfaceSandboxTest, AServerInAnotherIPCNamespaceShowsWhatWasPaintedNotTheSegmentOfTheSameId)
{
    const struct
    {
        const char* what;
        size_t bytes;
    } collisions[] = { { "another program's 8 MB of magenta", size_t { 8 } << 20 }, { "a 4 KB segment", 4096 } };
    const Image expected = paintedTwice();
    for (const auto& collision : collisions)
    {
        SCOPED_TRACE(collision.what);
        XvfbInItsOwnIPCNamespace sandboxedServer(collision.bytes, 0xFFFF00FFu);
        if (!sandboxedServer.isRunning() && sandboxedServer.canBeSkipped())
            GTEST_SKIP() << sandboxedServer.getFailure();
        ASSERT_TRUE(sandboxedServer.isRunning()) << sandboxedServer.getFailure();
        display = XOpenDisplay(sandboxedServer.getDisplayName().c_str());
        ASSERT_NE(display, nullptr) << sandboxedServer.getDisplayName();
        const Window window = makeWindow(width, height);
        XSync(display, False);
        const std::string displayName = sandboxedServer.getDisplayName();
        const int otherId = sandboxedServer.getOtherSegmentId();
        char outcome = 0;
        d1test::exchangeWithChildProcess(
            [&](int fd) {
                // The host's side: a namespace of its own, whose first segment takes the other's
                // id (asked for where the kernel lets us choose; a new namespace numbers from
                // the same start anyway). The file belongs to the namespace it is opened in.
                char answer = 'D';
                if (unshare(CLONE_NEWIPC) != 0)
                    answer = 'U';
                else
                {
                    const std::string id = std::to_string(otherId);
                    const int next = open("/proc/sys/kernel/shm_next_id", O_WRONLY);
                    if (next >= 0)
                    {
                        (void) write(next, id.data(), id.size());
                        close(next);
                    }
                }
                if (answer == 'D')
                {
                    Display* host = XOpenDisplay(displayName.c_str());
                    if (host == nullptr)
                        return false;
                    {
                        X11SoftwareSurface surface({ width, height }, X11WindowTarget { host, window });
                        const auto segments = surfaceSegmentsWithIds();
                        if (segments.size() != 1 || segments[0].first != otherId)
                            answer = 'C';
                        paintAndFlushTwice(surface);
                        XSync(host, False);
                    }
                    XCloseDisplay(host);
                }
                return write(fd, &answer, 1) == 1;
            },
            [&](int fd) {
                if (read(fd, &outcome, 1) != 1)
                    outcome = 0;
            });
        if (outcome == 'U')
            GTEST_SKIP() << "no IPC namespace of its own for the host here (unshare refused)";
        ASSERT_NE(outcome, 'C') << "the host's segment did not take the other's id";
        ASSERT_EQ(outcome, 'D');
        EXPECT_EQ(firstDifferenceOnScreen(window, expected), -1);
        XCloseDisplay(display);
        display = nullptr;
    }
}

// Windows whose pixels are laid out differently from ours get them converted to their
// channel masks: each channel shows the painted channel to the window's precision.
class X11SoftwareSurfaceDepthTest : public X11Test, public testing::WithParamInterface<const char*>
{
protected:
    void SetUp() override
    {
        server = std::make_unique<XvfbServer>(GetParam());
        if (!server->isRunning())
            GTEST_SKIP() << "no X server of that depth: " << server->getFailure();
        display = XOpenDisplay(server->getDisplayName().c_str());
        ASSERT_NE(display, nullptr) << server->getDisplayName();
    }

    // Where the window first differs from the image, each channel compared in the bits both have.
    int64_t firstDifferenceInPrecision(Window window, const Image& image)
    {
        XSync(display, False);
        XWindowAttributes attributes {};
        XGetWindowAttributes(display, window, &attributes);
        const Visual* visual = attributes.visual;
        XImage* shown = XGetImage(display, window, 0, 0, static_cast<unsigned>(image.getWidth()),
                                  static_cast<unsigned>(image.getHeight()), AllPlanes, ZPixmap);
        if (shown == nullptr)
            return -2;
        const unsigned long masks[3] = { visual->blue_mask, visual->green_mask, visual->red_mask };
        int64_t found = -1;
        for (int32_t y = 0; y < image.getHeight() && found < 0; ++y)
            for (int32_t x = 0; x < image.getWidth() && found < 0; ++x)
            {
                const unsigned long pixel = XGetPixel(shown, x, y);
                for (int channel = 0; channel < 3; ++channel)
                {
                    unsigned long mask = masks[channel];
                    int shift = 0;
                    while (((mask >> shift) & 1) == 0)
                        ++shift;
                    int bits = 0;
                    while (((mask >> (shift + bits)) & 1) != 0)
                        ++bits;
                    const int kept = std::min(bits, 8);
                    const unsigned long value = ((pixel & mask) >> shift) >> (bits - kept);
                    const unsigned long painted = image.getPixelPointer(x, y)[channel] >> (8 - kept);
                    if (value != painted)
                        found = static_cast<int64_t>(y) * image.getWidth() + x;
                }
            }
        XDestroyImage(shown);
        return found;
    }
};

TEST_P(X11SoftwareSurfaceDepthTest, ShowsThePaintedPictureToTheWindowsPrecision)
{
    ASSERT_EQ(DefaultVisual(display, DefaultScreen(display))->c_class, TrueColor);
    const Window window = makeWindow(width, height);
    X11SoftwareSurface surface({ width, height }, X11WindowTarget { display, window });
    testing::internal::CaptureStderr();
    paintAndFlushTwice(surface);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(firstDifferenceInPrecision(window, paintedTwice()), -1) << log;
    // Full channels stay full: white is white at every depth.
    int32_t stride = 0;
    uint32_t* pixels = surface.lockPixels(&stride);
    pixels[0] = 0xFFFFFFFFu;
    const Rectangle<int32_t> corner { 0, 0, 1, 1 };
    surface.flush(&corner, 1);
    XSync(display, False);
    XImage* shown = XGetImage(display, window, 0, 0, 1, 1, AllPlanes, ZPixmap);
    ASSERT_NE(shown, nullptr);
    const Visual* visual = DefaultVisual(display, DefaultScreen(display));
    EXPECT_EQ(XGetPixel(shown, 0, 0), visual->red_mask | visual->green_mask | visual->blue_mask);
    XDestroyImage(shown);
}

INSTANTIATE_TEST_SUITE_P(Depths, X11SoftwareSurfaceDepthTest,
                         testing::Values("1280x1024x16", "1280x1024x30", "1280x1024x24"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string("Depth") + std::string(info.param).substr(10);
                         });

// The frame whose shared put fails is put through the connection at once: the window shows it,
// not only the frames after it.
TEST_F(X11SoftwareSurfaceTest, AFrameWhoseSharedPutFailsIsShownThroughTheConnection)
{
    const Window window = makeWindow(width, height);
    X11SoftwareSurface surface({ width, height }, X11WindowTarget { display, window });
    int32_t stride = 0;
    uint32_t* pixels = surface.lockPixels(&stride);
    const Rectangle<int32_t> whole { 0, 0, width, height };
    paintTestPicture(pixels, { width, height }, stride, 0, whole);
    surface.flush(&whole, 1);
    ASSERT_EQ(firstDifferenceOnScreen(window, surface.getImage()), -1);
    ASSERT_EQ(surfaceSegments().size(), 1u);
    ASSERT_EQ(surfaceSegments()[0].shm_nattch, 2u) << "the server does not read the segment: nothing to fail";

    const Rectangle<int32_t> dirty[] = { { 10, 10, 30, 30 }, { 90, 50, 100, 100 } };
    paintTestPicture(pixels, { width, height }, stride, 4, dirty[0]);
    paintTestPicture(pixels, { width, height }, stride, 4, { 90, 50, 30, 30 });
    numFailedSharedPuts = 0;
    failSharedPutsInto = window;
    testing::internal::CaptureStderr();
    surface.flush(dirty, 2);
    const std::string log = testing::internal::GetCapturedStderr();
    failSharedPutsInto = 0;
    ASSERT_GT(numFailedSharedPuts, 0) << "no shared put was tried";
    EXPECT_NE(log.find("shared memory failed"), std::string::npos) << log;
    EXPECT_EQ(firstDifferenceOnScreen(window, paintedTwice()), -1) << "the frame of the failed put is not shown";
    EXPECT_EQ(surfaceSegments()[0].shm_nattch, 1u) << "the server still holds the segment";

    // Later frames go through the connection too.
    paintTestPicture(pixels, { width, height }, stride, 8, whole);
    surface.flush(&whole, 1);
    EXPECT_EQ(firstDifferenceOnScreen(window, surface.getImage()), -1);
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
