#include "framework/gui/linux/CursorPeer.h"

#include "framework/graphics/linux/X11ErrorTrap.h"
#include "framework/gui/Mouse.h"
#include "framework/gui/MouseCursor.h"
#include "framework/gui/linux/X11Display.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace d1framework
{
namespace
{
int numUntrappedErrors = 0;

int countUntrappedError(Display*, XErrorEvent*)
{
    ++numUntrappedErrors;
    return 0;
}

/** A private Xvfb that DISPLAY names, the shared connection acquired on it, and the
    standard cursors; everything is released again, the connection last. Errors that reach
    Xlib's handler (no trap of ours caught them) are counted. */
// On Linux every native cursor is a CursorPeer.
CursorPeer* peerOf(NativeCursor* native)
{
    return static_cast<CursorPeer*>(native);
}

class CursorPeerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<XvfbServer>();
        if (!server->isRunning())
            GTEST_SKIP() << "no X server for the cursor tests: " << server->getFailure();
        if (const char* old = std::getenv("DISPLAY"))
            savedDisplay = std::make_unique<std::string>(old);
        setenv("DISPLAY", server->getDisplayName().c_str(), 1);
        previousHandler = XSetErrorHandler(&countUntrappedError);
        numUntrappedErrors = 0;
        Mouse::Cursor::initStandardCursors();
        display = X11Display::acquire();
        ASSERT_NE(display, nullptr);
    }

    void TearDown() override
    {
        if (display != nullptr)
        {
            Mouse::setCursorVisible(true);
            Mouse::Cursor::freeStandardCursors();
            while (X11Display::getNumUsers() > 0)
                X11Display::release();
            XSetErrorHandler(previousHandler);
        }
        if (savedDisplay != nullptr)
            setenv("DISPLAY", savedDisplay->c_str(), 1);
        else
            unsetenv("DISPLAY");
        server.reset();
    }

    Window makeWindow()
    {
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 64, 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);
        return window;
    }

    /** The image of the cursor the server shows at a point of the window: hot spot, size
        and ARGB pixels. */
    struct ShownCursor
    {
        int hotX = -1;
        int hotY = -1;
        int width = 0;
        int height = 0;
        std::vector<unsigned long> pixels;

        bool operator==(const ShownCursor& other) const
        {
            return hotX == other.hotX && hotY == other.hotY && width == other.width && height == other.height
                   && pixels == other.pixels;
        }
    };

    ShownCursor shownCursorAt(Point<int32_t> position)
    {
        Mouse::setScreenPosition(position);
        XSync(display, False);
        ShownCursor shown;
        XFixesCursorImage* image = XFixesGetCursorImage(display);
        if (image == nullptr)
            return shown;
        shown = { image->xhot, image->yhot, image->width, image->height, {} };
        // 32-bit ARGB words in longs, sign-extended by Xlib.
        for (int i = 0; i < image->width * image->height; ++i)
            shown.pixels.push_back(image->pixels[i] & 0xFFFFFFFFul);
        XFree(image);
        return shown;
    }

    std::unique_ptr<XvfbServer> server;
    std::unique_ptr<std::string> savedDisplay;
    XErrorHandler previousHandler = nullptr;
    Display* display = nullptr;
};

/** A premultiplied picture: an opaque red square with a half-transparent white border. */
Image makePicture(int32_t size)
{
    Image picture(size, size);
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x)
        {
            const bool edge = x == 0 || y == 0 || x == size - 1 || y == size - 1;
            *reinterpret_cast<uint32_t*>(picture.getPixelPointer(x, y)) = edge ? 0x80808080u : 0xFFFF0000u;
        }
    return picture;
}
} // namespace

TEST_F(CursorPeerTest, CursorsAreMadeOnFirstUseAndFreedBeforeTheDisplayCloses)
{
    const Window window = makeWindow();
    CursorPeer::attachWindow(display, window);

    // Every standard shape, a picture (hot spot outside: moved inside) and the blank cursor.
    const Mouse::Cursor picture = Mouse::Cursor::fromImage(makePicture(24), 40, -3);
    EXPECT_EQ(CursorPeer::getNumXCursors(), 0);
    for (int type = 0; type < Mouse::Cursor::numStandardTypes; ++type)
    {
        Mouse::setCurrentCursor(Mouse::Cursor::fromStandardType(type));
        EXPECT_NE(peerOf(Mouse::Cursor::fromStandardType(type).getNative())->getXCursor(display), 0u) << type;
    }
    Mouse::setCurrentCursor(picture);
    EXPECT_NE(peerOf(picture.getNative())->getXCursor(display), 0u);
    Mouse::setCursorVisible(false);
    EXPECT_NE(peerOf(Mouse::getShownNativeCursor())->getXCursor(display), 0u);
    // Ten shapes, the picture and the blank cursor; asking again makes nothing new.
    EXPECT_EQ(CursorPeer::getNumXCursors(), 12);
    EXPECT_EQ(peerOf(picture.getNative())->getXCursor(display), peerOf(picture.getNative())->getXCursor(display));
    EXPECT_EQ(CursorPeer::getNumXCursors(), 12);
    XSync(display, False);
    EXPECT_EQ(numUntrappedErrors, 0);

    // The last user closes the connection: the cursors go first, without an X error.
    CursorPeer::detachWindow(display, window);
    XDestroyWindow(display, window);
    X11Display::release();
    EXPECT_EQ(X11Display::get(), nullptr);
    EXPECT_EQ(CursorPeer::getNumXCursors(), 0);
    EXPECT_EQ(numUntrappedErrors, 0);

    // A later connection makes them again; deleting the peers frees them on it.
    display = X11Display::acquire();
    ASSERT_NE(display, nullptr);
    EXPECT_NE(peerOf(Mouse::Cursor::fromStandardType(1).getNative())->getXCursor(display), 0u);
    EXPECT_NE(peerOf(picture.getNative())->getXCursor(display), 0u);
    EXPECT_EQ(CursorPeer::getNumXCursors(), 2);
    Mouse::Cursor::freeStandardCursors();
    EXPECT_EQ(CursorPeer::getNumXCursors(), 1); // the picture cursor is still held here
    XSync(display, False);
    EXPECT_EQ(numUntrappedErrors, 0);
}

TEST_F(CursorPeerTest, WindowsShowTheCurrentCursorTheArrowForNoneAndNothingWhileHidden)
{
    int eventBase = 0;
    int errorBase = 0;
    if (!XFixesQueryExtension(display, &eventBase, &errorBase))
        GTEST_SKIP() << "the X server cannot show its cursor image (no XFIXES)";
    const Window window = makeWindow();
    CursorPeer::attachWindow(display, window);
    const Point<int32_t> inside { 20, 30 };

    const Image picture = makePicture(24);
    Mouse::setCurrentCursor(Mouse::Cursor::fromImage(picture, 5, 7));
    const ShownCursor shownPicture = shownCursorAt(inside);
    EXPECT_EQ(shownPicture.width, 24);
    EXPECT_EQ(shownPicture.height, 24);
    EXPECT_EQ(shownPicture.hotX, 5);
    EXPECT_EQ(shownPicture.hotY, 7);
    // Premultiplied pixels reach the server unchanged as ARGB32.
    ASSERT_EQ(shownPicture.pixels.size(), 24u * 24u);
    EXPECT_EQ(shownPicture.pixels[0], 0x80808080u);
    EXPECT_EQ(shownPicture.pixels[24 * 3 + 4], 0xFFFF0000u);

    Mouse::setCurrentCursor(Mouse::Cursor::fromStandardType(0));
    const ShownCursor arrow = shownCursorAt(inside);
    Mouse::setCurrentCursor(Mouse::Cursor::fromStandardType(1));
    const ShownCursor hand = shownCursorAt(inside);
    EXPECT_FALSE(hand == arrow);
    Mouse::setCurrentCursor(Mouse::Cursor(nullptr, false));
    EXPECT_TRUE(shownCursorAt(inside) == arrow);

    Mouse::setCursorVisible(false);
    const ShownCursor hidden = shownCursorAt(inside);
    for (const unsigned long pixel : hidden.pixels)
        EXPECT_EQ(pixel >> 24, 0u);
    Mouse::setCursorVisible(true);
    EXPECT_TRUE(shownCursorAt(inside) == arrow);

    // A window peer that changed the cursor itself attaches again to get ours back.
    XUndefineCursor(display, window);
    CursorPeer::attachWindow(display, window);
    EXPECT_TRUE(shownCursorAt(inside) == arrow);
    CursorPeer::detachWindow(display, window);
}

TEST_F(CursorPeerTest, AWindowDestroyedByItsHostEndsNothing)
{
    const Window window = makeWindow();
    CursorPeer::attachWindow(display, window);
    Mouse::setCurrentCursor(Mouse::Cursor::fromStandardType(1));

    // The host's connection destroys it, as a host destroys its own window with ours inside.
    Display* host = XOpenDisplay(server->getDisplayName().c_str());
    ASSERT_NE(host, nullptr);
    XDestroyWindow(host, window);
    XSync(host, False);
    XCloseDisplay(host);

    Mouse::setCurrentCursor(Mouse::Cursor::fromStandardType(12));
    Mouse::setCursorVisible(false);
    XSync(display, False);
    EXPECT_EQ(numUntrappedErrors, 0);
    CursorPeer::detachWindow(display, window);
}

TEST_F(CursorPeerTest, PointerPositionIsReadAndMovedOnTheRootWindow)
{
    struct Case
    {
        int32_t x;
        int32_t y;
    };
    for (const Case c : { Case { 100, 50 }, Case { 0, 0 }, Case { 1023, 767 } })
    {
        Mouse::setScreenPosition({ c.x, c.y });
        const Point<int32_t> position = Mouse::getScreenPosition();
        EXPECT_EQ(position.x, c.x);
        EXPECT_EQ(position.y, c.y);
    }
}
} // namespace d1framework
