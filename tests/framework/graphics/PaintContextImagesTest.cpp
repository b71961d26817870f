/*
 * Checks PaintContext's image drawing. This covers placing a size in a rectangle by code, plain
 * and alpha-blended blits, cutting source rectangles to the picture and the clip, and a picture
 * drawn onto itself. It also covers nearest-pixel scaled blits, tiling, three-part and nine-part
 * drawing, and null or empty inputs. Most cases draw a picture whose pixels hold their own x in
 * red and y in green. sourceColumns and sourceRows turn a canvas row or column into a string of
 * source indices, so one string shows both where each pixel came from and which pixels were left
 * untouched.
 */
#include "framework/graphics/PaintContext.h"

#include "framework/graphics/Image.h"
#include "framework/graphics/ImagePixels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace d1framework
{
namespace
{
// A picture whose pixel (x, y) is opaque with red = x and green = y: every drawn pixel tells
// which source pixel it came from.
Image coordinatePicture(int width, int height)
{
    const Image picture(width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            setPixel(picture, x, y, 0xFF000000u | static_cast<uint32_t>(x) << 16 | static_cast<uint32_t>(y) << 8);
    return picture;
}

// One character per destination column of a row: the source column drawn there, '.' for an
// untouched pixel (the canvas is cleared to 0).
std::string sourceColumns(const Image& canvas, int y)
{
    std::string s;
    for (int x = 0; x < canvas.getWidth(); ++x)
    {
        const uint32_t p = pixelAt(canvas, x, y);
        // Indices 0..9 give the digits '0'..'9'; a zero word, which no opaque coordinate pixel can
        // be, gives '.'.
        s += p == 0 ? '.' : static_cast<char>('0' + (p >> 16 & 0xFF));
    }
    return s;
}

// Like sourceColumns, but walks down column x and reports the green byte, the source row.
std::string sourceRows(const Image& canvas, int x)
{
    std::string s;
    for (int y = 0; y < canvas.getHeight(); ++y)
    {
        const uint32_t p = pixelAt(canvas, x, y);
        s += p == 0 ? '.' : static_cast<char>('0' + (p >> 8 & 0xFF));
    }
    return s;
}

uint32_t sourceOver(uint32_t d, uint32_t s)
{
    // A factor of 256 - alpha instead of 255: alpha 255 gives 1, which wipes any destination
    // channel, and alpha 0 gives 256, which keeps it.
    const uint32_t inverse = 256 - (s >> 24);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= (((d >> shift & 0xFF) * inverse >> 8) + (s >> shift & 0xFF)) << shift;
    return out;
}
} // namespace

TEST(PaintContextImages, PlaceInRectangle)
{
    const Rectangle<int32_t> rect { 10, 20, 31, 40 };
    const Size<int32_t> size { 10, 10 };
    struct Case { int32_t code; int32_t x, y, width, height; };
    // The worked rectangle is { 10, 20, 31, 40 } with a 10 × 10 size. Code 0 is the top left, 1
    // the right edge at x = 10 + 31 - 10 = 31, and 2 the centre at (10 + 21 / 2, 20 + 30 / 2) =
    // (20, 35). Codes 3 to 8 are the other edge and corner positions, and code 9 fills the
    // rectangle. Both 10 and -3 give the centred placement.
    const Case cases[] = {
        { 0, 10, 20, 10, 10 }, { 1, 31, 20, 10, 10 }, { 2, 20, 35, 10, 10 }, { 3, 20, 20, 10, 10 },
        { 4, 20, 50, 10, 10 }, { 5, 10, 35, 10, 10 }, { 6, 31, 35, 10, 10 }, { 7, 10, 50, 10, 10 },
        { 8, 31, 50, 10, 10 }, { 9, 10, 20, 31, 40 }, { 10, 20, 35, 10, 10 }, { -3, 20, 35, 10, 10 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(placeInRectangle(rect, size, c.code), (Rectangle<int32_t> { c.x, c.y, c.width, c.height }));
    }
    // Centring a larger size truncates toward zero: (10 - 13) / 2 = -1.
    EXPECT_EQ(placeInRectangle({ 0, 0, 10, 10 }, { 13, 13 }, 2), (Rectangle<int32_t> { -1, -1, 13, 13 }));
}

TEST(PaintContextImages, BlitCopiesAndBlendsWithGlobalAlpha)
{
    // A fixed seed makes the alphas the same on every run.
    std::mt19937 random(5);
    const Image source(6, 4, false);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
        {
            const uint32_t a = random() % 256;
            // Each colour channel is a fraction of the alpha, so every pixel is a valid
            // premultiplied colour.
            setPixel(source, x, y, a << 24 | (a / 2) << 16 | (a / 3) << 8 | (a / 4));
        }
    Image canvas(10, 10, false);
    canvas.fill(200, 100, 50, 255);
    const Image before = canvas.createCopy();
    PaintContext context(canvas);

    context.drawImage(source, 2, 3, 1, 0); // alpha 0: unchanged
    // findDifferences with tolerance 0 must report no differing pixel.
    EXPECT_EQ(canvas.findDifferences(before, 0)->size(), 0);

    context.drawImage(source, 2, 3, 1, 255); // exactly source-over
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(pixelAt(canvas, x + 2, y + 3), sourceOver(pixelAt(before, x + 2, y + 3), pixelAt(source, x, y)));
    // The column just left of the blit is untouched.
    EXPECT_EQ(pixelAt(canvas, 1, 3), pixelAt(before, 1, 3));

    context.drawImage(source, 2, 3, 0, 17); // copy ignores alpha
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(pixelAt(canvas, x + 2, y + 3), pixelAt(source, x, y));
}

TEST(PaintContextImages, BlitCutsTheSourceToThePictureAndSkipsClippedColumns)
{
    const Image source = coordinatePicture(8, 4);
    {
        const Image canvas(12, 4, true);
        PaintContext context(canvas);
        // Source rectangle from column -2: cut to columns 0..3, drawn at the given point.
        context.drawImageRect(source, { -2, 0, 6, 1 }, 1, 0, 0, 255);
        // The cut rectangle's first column, source column 0, lands at x = 1.
        EXPECT_EQ(sourceColumns(canvas, 0), ".0123.......");
    }
    {
        const Image canvas(12, 4, true);
        PaintContext context(canvas);
        context.setClipRect({ 3, 0, 5, 4 }, false);
        context.translate(1, 0);
        // Drawn from x = 1 + 1 = 2; the clip starts at 3, so source column 1 comes first.
        context.drawImageRect(source, { 0, 1, 8, 2 }, 1, 0, 0, 255);
        EXPECT_EQ(sourceColumns(canvas, 0), "...12345....");
        // At canvas column 4, rows 0 and 1 hold source rows 1 and 2; rows 2 and 3 are untouched.
        EXPECT_EQ(sourceRows(canvas, 4), "12..");
    }
}

// A picture drawn onto itself at an offset in any direction, copied or blended, shows its
// original pixels there, not pixels it has already overwritten.
TEST(PaintContextImages, PictureDrawnOntoItselfIsNotSmeared)
{
    struct Case { int32_t dx, dy; };
    // The offsets cover up, down, left, right and diagonals with both signs, so any fixed copy
    // direction would smear at least one of them.
    const Case offsets[] = { { 0, 2 }, { 0, -2 }, { 3, 0 }, { -3, 0 }, { 1, 1 }, { 2, -1 }, { -1, 3 } };
    for (const uint32_t blendFlag : { 0u, 1u })
        for (const Case& c : offsets)
        {
            SCOPED_TRACE(testing::Message() << "blend " << blendFlag << " offset " << c.dx << ", " << c.dy);
            const Image picture = coordinatePicture(9, 7);
            PaintContext context(picture);
            // The picture is opaque, so blending at alpha 255 must give exactly the same pixels as
            // copying.
            context.drawImage(picture, c.dx, c.dy, blendFlag, 255);
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 9; ++x)
                {
                    // A pixel reached by the shifted picture shows source (x - dx, y - dy); the
                    // others keep their own coordinates.
                    const int sx = x - c.dx, sy = y - c.dy;
                    const bool drawn = sx >= 0 && sy >= 0 && sx < 9 && sy < 7;
                    const uint32_t expected = 0xFF000000u | static_cast<uint32_t>(drawn ? sx : x) << 16
                                              | static_cast<uint32_t>(drawn ? sy : y) << 8;
                    EXPECT_EQ(pixelAt(picture, x, y), expected) << x << ", " << y;
                }
        }
}

TEST(PaintContextImages, ScaledBlitMapsNearestSourcePixels)
{
    const Image source = coordinatePicture(4, 4);
    struct Case { Rectangle<int32_t> source, destination; const char* columns; };
    const Case cases[] = {
        { { 0, 0, 4, 4 }, { 0, 0, 8, 2 }, "00112233...." },
        { { 0, 0, 4, 4 }, { 2, 0, 2, 2 }, "..02........" },
        { { 1, 0, 3, 4 }, { 0, 0, 6, 2 }, "112233......" },
        // The 16.16 step (4 << 16) / 12 is truncated: output 3 still reads column 0.
        { { 0, 0, 4, 4 }, { 0, 0, 12, 2 }, "000011122233" },
    };
    for (const Case& c : cases)
    {
        const Image canvas(12, 2, true);
        PaintContext context(canvas);
        context.drawImageRectScaled(source, c.source, c.destination, 0, 255, 2);
        // Four columns drawn eight wide repeat each column twice; drawn two wide, they take every
        // second column, 0 and 2.
        EXPECT_EQ(sourceColumns(canvas, 0), c.columns);
    }

    // A clipped destination keeps the mapping of the whole one.
    const Image canvas(12, 2, true);
    PaintContext context(canvas);
    context.setClipRect({ 3, 0, 4, 2 }, false);
    context.drawImageRectScaled(source, { 0, 0, 4, 4 }, { 0, 0, 8, 2 }, 0, 255, 2);
    // Clip columns 3..6 of the eight-wide mapping "00112233" show "1223".
    EXPECT_EQ(sourceColumns(canvas, 0), "...1223.....");
    // Four source rows squeezed into two give rows 0 and 2.
    EXPECT_EQ(sourceRows(canvas, 3), "02");
}

TEST(PaintContextImages, ScaledBlitOfEqualSizeIgnoresJustificationAndKeepsAlpha)
{
    Image source(2, 2, false);
    source.fill(255, 255, 255, 255);
    const Image canvas(6, 6, true);
    PaintContext context(canvas);
    context.drawImageRectScaled(source, { 0, 0, 2, 2 }, { 3, 3, 2, 2 }, 1, 127, 8);
    EXPECT_EQ(pixelAt(canvas, 3, 3), 0x7F7F7F7Fu); // 255 × 128 >> 8
    EXPECT_EQ(pixelAt(canvas, 2, 2), 0u);
    // Different sizes: the alpha plays no part.
    context.drawImageRectScaled(source, { 0, 0, 2, 2 }, { 0, 0, 3, 1 }, 1, 1, 8);
    EXPECT_EQ(pixelAt(canvas, 0, 0), 0xFFFFFFFFu);
}

TEST(PaintContextImages, TilingRepeatsFromTheCornerAndRestoresTheClip)
{
    const Image source = coordinatePicture(10, 3);
    const Image canvas(30, 8, true);
    PaintContext context(canvas);
    const Rectangle<int32_t> clipBefore = context.getClipRect(false);
    context.drawImageTiled(source, { 0, 0, 10, 3 }, { 1, 1, 25, 5 }, 0);
    // Tiles start at the destination's corner (1, 1); the 25-column span ends mid-tile at source
    // column 4, and rows run 0, 1, 2, 0, 1.
    EXPECT_EQ(sourceColumns(canvas, 1), ".0123456789012345678901234....");
    EXPECT_EQ(sourceRows(canvas, 1), ".01201..");
    // Tiling clips to the destination itself but puts the caller's clip back afterwards.
    EXPECT_EQ(context.getClipRect(false), clipBefore);

    // An empty source draws nothing and still leaves the clip as it was.
    context.drawImageTiled(source, { 20, 0, 5, 5 }, { 0, 0, 5, 5 }, 0);
    EXPECT_EQ(context.getClipRect(false), clipBefore);
}

// The middle third spans everything between the outer ones: with thirds of 3 pixels of a
// 10-pixel picture, source column 6 is drawn too.
TEST(PaintContextImages, ThreePartHorizontalDrawsTheWholeMiddle)
{
    const Image source = coordinatePicture(10, 2);
    const Image canvas(16, 2, true);
    PaintContext context(canvas);
    context.drawThreePartHorizontal(source, { 0, 0, 16, 2 }, 0);
    // The outer thirds are 10 / 3 = 3 columns (0..2 and 7..9), and the middle is columns 3..6. The
    // 10 columns between the outer parts tile it as 3456 3456 34.
    EXPECT_EQ(sourceColumns(canvas, 0), "0123456345634789");
}

TEST(PaintContextImages, ThreePartVerticalCentresAndDrawsTheWholeMiddle)
{
    const Image source = coordinatePicture(2, 10);
    const Image canvas(6, 16, true);
    PaintContext context(canvas);
    context.drawThreePartVertical(source, { 0, 0, 6, 16 }, 0);
    EXPECT_EQ(sourceRows(canvas, 2), "0123456345634789");
    // The two-wide source is centred in the six-wide destination at (6 - 2) / 2 = 2.
    EXPECT_EQ(sourceColumns(canvas, 0), "..01..");
}

TEST(PaintContextImages, NinePartPlacesCornersAndTilesEdges)
{
    const Image source = coordinatePicture(7, 7); // thirds of 2, middles of 3
    const Image canvas(10, 10, true);
    PaintContext context(canvas);
    context.drawNinePart(source, { 0, 0, 10, 10 }, 0);
    // 2 corner pixels, the middle 2..4 tiled over the 6 pixels between, then 2 corner pixels. The
    // same sequence shows on the top row, the left column, the bottom row and the middle column.
    EXPECT_EQ(sourceColumns(canvas, 0), "0123423456");
    EXPECT_EQ(sourceRows(canvas, 0), "0123423456");
    EXPECT_EQ(sourceColumns(canvas, 9), "0123423456");
    EXPECT_EQ(sourceRows(canvas, 5), "0123423456");
}

TEST(PaintContextImages, NothingIsDrawnFromANullPictureOrIntoNoBuffer)
{
    const Image canvas(4, 4, true);
    PaintContext context(canvas);
    context.drawImage(Image(), 0, 0, 0, 255);
    context.drawNinePart(Image(), { 0, 0, 4, 4 }, 0);
    // A destination of zero width draws nothing.
    context.drawImageRectScaled(coordinatePicture(2, 2), { 0, 0, 2, 2 }, { 0, 0, 0, 3 }, 0, 255, 0);
    EXPECT_EQ(pixelAt(canvas, 0, 0), 0u);
    // A default PaintContext has no buffer; drawing into it is only required to return without
    // touching memory.
    PaintContext empty;
    empty.drawImage(coordinatePicture(2, 2), 0, 0, 1, 255);
}
} // namespace d1framework
