/*
 * Checks the default widget drawing policy: its metric and text-colour tables, the lifetime of the
 * shared default instance, and the pixels its standard shapes leave in an image. Two subclasses
 * observe it from outside. One counts its own destruction through an integer the caller owns. The
 * other records how many menu-bar items reach the layout step before handing over to the base
 * class. Drawing tests render into an Image through a PaintContext, then read pixels back with
 * helpers that compare packed 32-bit words byte by byte or take the brightest red near a point.
 */
#include "framework/gui/LookAndFeel.h"

#include "framework/graphics/Image.h"
#include "framework/graphics/PaintContext.h"
#include "framework/gui/FrameworkLifecycle.h"
#include "framework/gui/Knob.h"

#include "framework/graphics/ImagePixels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace d1framework
{
namespace
{
// Raises a counter that the test owns when it is destroyed, so a test can see the moment the
// default holder deletes it; the counter must outlive the object.
class CountedLookAndFeel final : public LookAndFeel
{
public:
    explicit CountedLookAndFeel(int& newDeletions) : deletions(newDeletions) {}
    ~CountedLookAndFeel() override { ++deletions; }

private:
    int& deletions;
};

// Logs the item count that each layout call receives, then lays the items out as the base class
// does, so the count that drawMenuBarItems passes on becomes visible.
class MenuBarRecorder final : public LookAndFeel
{
public:
    void layoutMenuBarItems(const Font& itemFont, Rect* rectsOut, const String* texts, int32_t numTexts,
                            int32_t spacing) override
    {
        laidOut.push_back(numTexts);
        LookAndFeel::layoutMenuBarItems(itemFont, rectsOut, texts, numTexts, spacing);
    }

    std::vector<int32_t> laidOut;
};

// True when each of the four bytes of a and b differs by at most tolerance; e.g. 0xfffefdff
// against 0xffffffff passes with tolerance 2, because the byte gaps are 0, 2, 1 and 0.
bool bytesWithin(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > tolerance)
            return false;
    return true;
}

int32_t redAt(const Image& image, int x, int y)
{
    // Takes bits 16 to 23 of the packed pixel word, the byte that the red probes elsewhere set, as
    // in 0xffff0000.
    return static_cast<int32_t>((pixelAt(image, x, y) >> 16) & 0xff);
}

// The brightest red channel of the 3 x 3 pixels around a point.
int32_t brightestRedAround(const Image& image, int x, int y)
{
    int32_t brightest = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            brightest = std::max(brightest, redAt(image, x + dx, y + dy));
    return brightest;
}
} // namespace

// Ids 0 to 6 have metrics, and every other id tried, including negatives and INT32_MIN, answers
// -1. Text colour is black for state 0, a default-constructed Colour for state 3, and white for
// every other state tried, out-of-range ones included.
TEST(LookAndFeel, MetricsAndTextColoursByIdWithEveryOtherIdAnswered)
{
    LookAndFeel lookAndFeel;
    const struct
    {
        int32_t id;
        int32_t metric;
    } metrics[] = { { 0, 24 }, { 1, 20 }, { 2, 30 }, { 3, 20 }, { 4, 30 }, { 5, 20 }, { 6, 20 },
                    { 7, -1 }, { -1, -1 }, { 1000, -1 }, { INT32_MIN, -1 } };
    for (const auto& c : metrics)
    {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(lookAndFeel.getMetric(c.id), c.metric);
    }

    const Colour white(255, 255, 255, 255);
    const struct
    {
        int32_t state;
        Colour colour;
    } colours[] = { { 0, Colour(0, 0, 0, 255) }, { 1, white }, { 2, white }, { 3, Colour() },
                    { 4, white }, { -1, white }, { INT32_MAX, white } };
    for (const auto& c : colours)
    {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(lookAndFeel.getTextColour(c.state), c.colour);
    }
}

TEST(LookAndFeel, SettingNoDefaultDeletesItAndTheNextDefaultIsFresh)
{
    int deletions = 0;
    auto* custom = new CountedLookAndFeel(deletions);
    // setDefault takes ownership: passing nullptr deletes the installed instance, and the next
    // getDefault builds a new one that repeat calls then return.
    LookAndFeel::setDefault(custom);
    EXPECT_EQ(LookAndFeel::getDefault(), custom);

    LookAndFeel::setDefault(nullptr);
    EXPECT_EQ(deletions, 1);
    LookAndFeel* fresh = LookAndFeel::getDefault();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(LookAndFeel::getDefault(), fresh);
    // The rebuilt default answers metric 0 with 24, like a plain LookAndFeel.
    EXPECT_EQ(fresh->getMetric(0), 24);
}

TEST(LookAndFeel, FrameworkShutdownDeletesTheDefaultFirst)
{
    initialiseFramework();
    int deletions = 0;
    LookAndFeel::setDefault(new CountedLookAndFeel(deletions));
    // shutdownFramework deletes the installed default exactly once.
    shutdownFramework();
    EXPECT_EQ(deletions, 1);
    // The shutdown left no default behind: the next one is made anew.
    EXPECT_NE(LookAndFeel::getDefault(), nullptr);
}

// For each value only that value's own probe may show the white pointer (red at least 200); the
// other two probes and the point (20, 35) below the centre keep the disc's red of 128.
TEST(LookAndFeel, KnobPointsDownLeftAtZeroUpAtHalfAndDownRightAtOne)
{
    // Probes halfway along each pointer direction of a 40 x 40 knob; the disc is (128, 245, 255)
    // and the pointer white, so the red channel tells them apart.
    const struct
    {
        int x;
        int y;
    } probes[] = { { 13, 27 }, { 20, 10 }, { 27, 27 } };
    const double values[] = { 0.0, 0.5, 1.0 };
    for (int v = 0; v < 3; ++v)
    {
        SCOPED_TRACE(values[v]);
        Knob knob;
        knob.setBounds(0, 0, 40, 40, false);
        knob.setValue(values[v], false);
        const Image picture = knob.renderToImage();
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(redAt(picture, 20, 35), 128);
        for (int p = 0; p < 3; ++p)
        {
            SCOPED_TRACE(p);
            // The 3 x 3 brightest search lets an antialiased line, or one that lands a pixel off
            // the probe, still count as a hit.
            if (p == v)
                EXPECT_GE(brightestRedAround(picture, probes[p].x, probes[p].y), 200);
            else
                EXPECT_EQ(brightestRedAround(picture, probes[p].x, probes[p].y), 128);
        }
    }
}

// Each case draws one shape into a new image and checks a few pixels; a probe of 0u is a pixel the
// shape must leave untouched.
TEST(LookAndFeel, StandardShapesLandOnTheirPixels)
{
    struct Probe
    {
        int x;
        int y;
        uint32_t word;
    };
    const uint32_t white = 0xffffffffu;
    const uint32_t red = 0xffff0000u;
    const struct
    {
        const char* name;
        Size<int32_t> size;
        std::function<void(LookAndFeel&, PaintContext&)> draw;
        std::vector<Probe> probes;
    } cases[] = {
        { "horizontal slider at 0.5", { 100, 20 },
          [](LookAndFeel& l, PaintContext& c) { l.drawSlider(c, { 0, 0, 100, 20 }, 0.5); },
          { { 50, 10, white }, { 85, 10, red }, { 85, 2, 0u } } },
        { "vertical slider at 1", { 20, 100 },
          [](LookAndFeel& l, PaintContext& c) { l.drawSlider(c, { 0, 0, 20, 100 }, 1.0); },
          { { 10, 10, white }, { 10, 80, red }, { 2, 80, 0u } } },
        { "menu item, plain", { 10, 10 },
          [](LookAndFeel& l, PaintContext& c) { l.drawMenuItemBackground(c, { 0, 0, 10, 10 }, "", false, false); },
          { { 5, 5, 0u } } },
        { "menu item, highlighted", { 10, 10 },
          [](LookAndFeel& l, PaintContext& c) { l.drawMenuItemBackground(c, { 0, 0, 10, 10 }, "", true, false); },
          { { 5, 5, 0xff0a246au } } },
        { "menu item, active", { 10, 10 },
          [](LookAndFeel& l, PaintContext& c) { l.drawMenuItemBackground(c, { 0, 0, 10, 10 }, "", false, true); },
          { { 5, 5, 0xff0a0a0au } } },
        { "menu item, highlighted and active", { 10, 10 },
          [](LookAndFeel& l, PaintContext& c) { l.drawMenuItemBackground(c, { 0, 0, 10, 10 }, "", true, true); },
          { { 5, 5, 0xff0c2b7fu } } },
        { "tab bar body", { 60, 40 },
          [](LookAndFeel& l, PaintContext& c) { l.drawTabBar(c, { 0, 0, 60, 40 }, nullptr, nullptr, 0, -1, Colour()); },
          { { 30, 30, 0xffcc8400u }, { 30, 19, 0xff000000u }, { 0, 30, 0xff000000u }, { 30, 10, 0u } } },
        { "progress bar at a quarter", { 100, 10 },
          [](LookAndFeel& l, PaintContext& c) {
              // At 0.25 of 100 pixels the second colour fills x 0 to 24 and the first colour
              // begins at x 25, so the two probes straddle the boundary.
              l.drawProgressBar(c, { 0, 0, 100, 10 }, "", Colour(0, 0, 255, 255), Colour(0, 255, 0, 255), 0.25);
          },
          { { 24, 5, 0xff00ff00u }, { 25, 5, 0xff0000ffu } } },
        { "focus frame", { 10, 10 },
          [](LookAndFeel& l, PaintContext& c) { l.drawFocusFrame(c, { 0, 0, 10, 10 }); },
          { { 0, 0, red }, { 1, 1, red }, { 9, 9, red }, { 2, 2, 0u } } },
        { "plus box", { 9, 9 },
          [](LookAndFeel& l, PaintContext& c) { l.drawPlusMinusBox(c, { 0, 0, 9, 9 }, false); },
          { { 3, 4, 0xff000000u }, { 4, 3, 0xff000000u }, { 2, 2, white } } },
        { "minus box", { 9, 9 },
          [](LookAndFeel& l, PaintContext& c) { l.drawPlusMinusBox(c, { 0, 0, 9, 9 }, true); },
          { { 3, 4, 0xff000000u }, { 4, 3, white } } },
    };
    LookAndFeel lookAndFeel;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Image picture(c.size);
        PaintContext context(picture);
        c.draw(lookAndFeel, context);
        // Lines blend even opaque colours, which may leave a byte one or two below full.
        for (const Probe& p : c.probes)
            EXPECT_TRUE(bytesWithin(pixelAt(picture, p.x, p.y), p.word, 2))
                << p.x << "," << p.y << ": " << std::hex << pixelAt(picture, p.x, p.y) << " for " << p.word;
    }
}

TEST(LookAndFeel, MenuBarDrawsAtMostItsCapOfItems)
{
    MenuBarRecorder lookAndFeel;
    std::vector<String> texts(LookAndFeel::maxMenuBarItems + 50, String("Item"));
    Image picture(200, 20);
    PaintContext context(picture);

    // drawMenuBarItems caps the count at maxMenuBarItems, so the 50 extra texts never reach
    // layout.
    lookAndFeel.drawMenuBarItems(context, { 0, 0, 200, 20 }, texts.data(), static_cast<int32_t>(texts.size()));
    lookAndFeel.drawMenuBarItems(context, { 0, 0, 200, 20 }, texts.data(), 3);
    // A negative count reaches layout as 0 items.
    lookAndFeel.drawMenuBarItems(context, { 0, 0, 200, 20 }, texts.data(), -4);

    EXPECT_EQ(lookAndFeel.laidOut, (std::vector<int32_t> { LookAndFeel::maxMenuBarItems, 3, 0 }));
}

TEST(LookAndFeel, MenuBarItemsLieSideBySideBelowATwoPixelMargin)
{
    LookAndFeel lookAndFeel;
    const String texts[] = { "File", "Edit" };
    LookAndFeel::Rect rects[2];
    // With two texts and spacing 24, the items abut from x 0. Each rect starts 2 pixels down, is
    // 20 high and is at least as wide as the spacing.
    lookAndFeel.layoutMenuBarItems(lookAndFeel.getFont(), rects, texts, 2, 24);
    EXPECT_EQ(rects[0].x, 0);
    EXPECT_EQ(rects[1].x, rects[0].width);
    for (const auto& r : rects)
    {
        EXPECT_EQ(r.y, 2);
        EXPECT_EQ(r.height, 20);
        EXPECT_GE(r.width, 24);
    }
}
} // namespace d1framework
