#pragma once

#include "framework/foundation/Colour.h"
#include "framework/foundation/GrowableArray.h"
#include "framework/foundation/Rectangle.h"
#include "framework/foundation/Size.h"
#include "framework/graphics/Font.h"

#include <cstdint>

namespace d1framework
{
class GlyphRecord;
class Image;

/** What PaintContext::saveState pushes. */
struct PaintState
{
    int32_t originX;
    int32_t originY;
    uint32_t* pixels;
    int32_t width;
    int32_t height;
    int32_t stride;
    Rectangle<int32_t> clip;
};

/** One entry of PaintContext::plotPoints: a position and the 32-bit word stored there. */
struct PlotPoint
{
    uint16_t x;
    uint16_t y;
    uint32_t colour;
};

/** Where text drawing takes its glyphs from: the context's current font, or any other set of
    glyph images. Used for the duration of one drawing call. */
class GlyphSource
{
public:
    virtual ~GlyphSource() = default;
    /** The glyph of a code point, or null when there is none (it is skipped). */
    virtual const GlyphRecord* getGlyph(uint32_t code) = 0;
    /** Line height in pixels. */
    virtual double getHeight() = 0;
    /** Sum of the advances of every code point of a UTF-8 text. */
    virtual float getStringWidth(const char* utf8) = 0;
};

/** Draws into one buffer of premultiplied 32-bit pixels (0xAARRGGBB, bytes blue, green, red,
    alpha in memory) through a drawing origin, a clip rectangle, a stack of saved states and a
    current font. Whoever paints owns it, for one painting pass; it does not own the pixels,
    which must outlive it. Main thread only.
    Every drawing operation takes coordinates relative to the origin and changes only pixels
    inside the clip, which always lies inside the buffer. */
class PaintContext final
{
public:
    /** No buffer: an empty clip, every drawing is a no-op. The process's default font. */
    PaintContext();
    /** Over the visible pixels of an image (which must outlive the context); clip = the image. */
    explicit PaintContext(const Image& image);
    /** Over raw pixels: pixel (0, 0), the size, and the stride in bytes (a multiple of 4,
        negative for a bottom-up buffer); clip = the whole buffer. */
    PaintContext(uint32_t* pixels, Size<int32_t> size, int32_t stride);
    ~PaintContext();

    PaintContext(const PaintContext&) = delete;
    PaintContext& operator=(const PaintContext&) = delete;

    // State.
    /** Replaces the buffer; the origin stays, the clip is kept as far as it lies inside the
        new buffer. */
    void setPixels(uint32_t* newPixels, int32_t newWidth, int32_t newHeight, int32_t newStride) noexcept;
    /** Pixel (0, 0), or with atOrigin the pixel at the origin; strideOut receives the stride. */
    uint32_t* getPixels(int32_t& strideOut, bool atOrigin) const noexcept;
    Size<int32_t> getSize() const noexcept { return { width, height }; }
    void getOrigin(int32_t& x, int32_t& y) const noexcept
    {
        x = originX;
        y = originY;
    }
    void translate(int32_t dx, int32_t dy) noexcept
    {
        originX += dx;
        originY += dy;
    }
    void resetOrigin() noexcept { originX = originY = 0; }
    /** Replaces the clip (no intersection with the old one); relative: the rectangle is
        moved by the origin first. The part outside the buffer is dropped. */
    void setClipRect(Rectangle<int32_t> rect, bool relative) noexcept;
    /** The clip, relative: with the origin subtracted. */
    Rectangle<int32_t> getClipRect(bool relative) const noexcept;
    /** Narrows the clip to its intersection with the rectangle (moved by the origin when
        relative) and returns the clip from before (relative when the flag is set). */
    Rectangle<int32_t> intersectClipRect(Rectangle<int32_t> rect, bool relative) noexcept;
    /** Pushes origin, buffer and clip. When memory runs out nothing is pushed. */
    void saveState();
    /** Restores from the top record, removing it only with pop; nothing on an empty stack. */
    void restoreState(bool pop) noexcept;
    int32_t getNumSavedStates() const noexcept { return savedStates.size(); }

    Font& getFont() noexcept { return font; }
    const Font& getFont() const noexcept { return font; }
    void setFont(const Font& newFont) { font = newFont; }
    double getFontHeight() const noexcept { return font.getHeight(); }
    void setFontHeight(float newHeight) { font.setHeight(static_cast<double>(newHeight)); }

    /** The border in pixels that the framework's buffers carry around their visible area. */
    static constexpr int32_t getBorderSize() noexcept { return 16; }

    // Pixels, lines and spans. Colours are straight (not premultiplied).
    /** One pixel with the colour blend (alpha 255 stores the opaque colour). */
    void blendPixel(int32_t x, int32_t y, Colour colour) noexcept;
    /** The colour's alpha becomes trunc(alpha × coverage) & 255, then blendPixel. */
    void blendPixelWithCoverage(int32_t x, int32_t y, Colour colour, float coverage) noexcept;
    /** Pixels min(x1, x2) up to max(x1, x2), the last excluded, with the colour blend. */
    void drawHorizontalLine(int32_t y, int32_t x1, int32_t x2, Colour colour) noexcept;
    /** Pixels min(y1, y2) up to max(y1, y2), the last excluded, with the premultiplied blend. */
    void drawVerticalLine(int32_t x, int32_t y1, int32_t y2, Colour colour) noexcept;
    /** colour1 at y1 and colour2 at y2, every channel interpolated row by row. */
    void drawVerticalGradientLine(int32_t x, int32_t y1, int32_t y2, Colour colour1, Colour colour2) noexcept;
    /** Fractional coverage at both ends. */
    void drawVerticalSpanAntialiased(int32_t x, Colour colour, float y1, float y2) noexcept;
    void drawHorizontalSpanAntialiased(int32_t y, Colour colour, float x1, float x2) noexcept;
    /** A column whose alpha rises to the middle of [y1, y2) and falls again. */
    void drawVerticalSoftSpan(int32_t x, Colour colour, float y1, float y2) noexcept;
    /** A thick line with round ends from (x, y1) to (x + 1, y2). */
    void drawVerticalCapsule(int32_t x, Colour colour, float y1, float y2, float radius) noexcept;
    /** An anti-aliased line one pixel wide. Non-finite coordinates draw nothing. */
    void drawLineAntialiased(Colour colour, double x1, double y1, double x2, double y2) noexcept;

    // Shapes (float coordinates are pixel positions without a half-pixel offset). Non-finite
    // arguments draw nothing.
    /** An anti-aliased disc; nothing below radius 1. */
    void fillCircle(Colour colour, float cx, float cy, float radius) noexcept;
    /** An anti-aliased circle outline. */
    void drawRing(Colour colour, float cx, float cy, float radius, float thickness) noexcept;
    /** An anti-aliased part of a ring, from startAngle to endAngle (radians, any value: taken
        modulo 2π; 0 lies left of the centre, π/2 above it). */
    void drawArc(Colour colour, float cx, float cy, float radius, float thickness, float startAngle,
                 float endAngle) noexcept;

    // Rectangles.
    /** With blend, the colour blend (alpha 255 stores the opaque colour); without, every pixel
        becomes the premultiplied colour, alpha included. */
    void fillRect(Rectangle<int32_t> rect, Colour colour, bool blend) noexcept;
    /** fillRect over the whole clip. */
    void fillAll(Colour colour, bool blend) noexcept;
    /** A one-pixel outline. */
    void drawRect(Rectangle<int32_t> rect, Colour colour) noexcept;
    void fillRoundedRect(Rectangle<int32_t> rect, int32_t radius, Colour colour) noexcept;
    void fillRoundedRectCorners(Rectangle<int32_t> rect, int32_t topLeft, int32_t topRight, int32_t bottomLeft,
                                int32_t bottomRight, Colour colour) noexcept;
    /** Cells of cellSize pixels in buffer coordinates, colour1 where (x / cell xor y / cell) is
        even; premultiplied blend. A cell size below 1 draws nothing. */
    void fillCheckerboard(Rectangle<int32_t> rect, Colour colour1, Colour colour2, int32_t cellSize) noexcept;
    /** Mode 1 blends the colour of each row; any other mode multiplies it into the pixels. */
    void fillVerticalGradient(Rectangle<int32_t> rect, Colour top, Colour bottom, int32_t mode) noexcept;
    /** Stores each entry's word unblended at (trunc(x × scale), trunc(y × scale)) (16 bits each). */
    void plotPoints(const PlotPoint* points, int32_t numPoints, float scale) noexcept;

    // Text.
    /** One line of UTF-8 text in the current font, placed in the rectangle by justification
        (0 left-top, 1 right-top, 2 centre, 3 centre-top, 4 centre-bottom, 5 left-centre,
        6 right-centre, 7 left-bottom, 8 right-bottom, anything else left-top) and clipped to
        it. Null or empty text draws nothing; a malformed sequence ends the text. */
    void drawText(Rectangle<int32_t> rect, const char* utf8, Colour colour, int32_t justification);
    /** The same with glyphs from another source. */
    void drawText(Rectangle<int32_t> rect, const char* utf8, Colour colour, int32_t justification,
                  GlyphSource& glyphs);
    /** The text in the inverted colour with shadowAlpha, moved up by trunc(offset) rows, then the
        text itself. */
    void drawTextWithShadow(Rectangle<int32_t> rect, const char* utf8, Colour colour, int32_t justification,
                            uint8_t shadowAlpha, double offset);
    void drawTextWithShadow(Rectangle<int32_t> rect, const char* utf8, Colour colour, int32_t justification,
                            uint8_t shadowAlpha, double offset, GlyphSource& glyphs);
    /** Blends an LCD glyph image (bytes 0, 1, 2 of a pixel: coverage of its left, middle and
        right thirds) with its first sub-pixel on sub-pixel phase 0..2 of pixel (x, y). */
    void drawGlyph(const Image& glyph, int32_t x, int32_t y, Colour colour, int32_t phase) noexcept;

    // Pictures. A blend flag of 0 copies the premultiplied pixels; any other value blends them
    // over the buffer. A null picture, an empty source rectangle or a destination that clips
    // away draws nothing.
    /** drawImageRect of the whole picture. */
    void drawImage(const Image& image, int32_t x, int32_t y, uint32_t blendFlag, uint8_t alpha) noexcept;
    /** A 1:1 blit of the source rectangle (cut to the picture) with its corner at (x, y); when
        blending, the source is first scaled by the global alpha. */
    void drawImageRect(const Image& image, Rectangle<int32_t> source, int32_t x, int32_t y, uint32_t blendFlag,
                       uint8_t alpha) noexcept;
    /** drawImageRectScaled of the whole picture. */
    void drawImageScaled(const Image& image, Rectangle<int32_t> destination, uint32_t blendFlag, uint8_t alpha,
                         int32_t justification) noexcept;
    /** Equal sizes: drawImageRect at the destination's corner. Otherwise nearest-neighbour
        scaling of the source rectangle over the whole destination rectangle; justification and
        alpha then play no part. */
    void drawImageRectScaled(const Image& image, Rectangle<int32_t> source, Rectangle<int32_t> destination,
                             uint32_t blendFlag, uint8_t alpha, int32_t justification) noexcept;
    /** Repeats the source rectangle from the destination's top-left corner, cut to the
        destination. */
    void drawImageTiled(const Image& image, Rectangle<int32_t> source, Rectangle<int32_t> destination,
                        uint32_t blendFlag) noexcept;
    /** Left and right thirds of the picture 1:1, the middle tiled between them. */
    void drawThreePartHorizontal(const Image& image, Rectangle<int32_t> destination, uint32_t blendFlag) noexcept;
    /** Top and bottom thirds 1:1, the middle tiled between them, centred horizontally. */
    void drawThreePartVertical(const Image& image, Rectangle<int32_t> destination, uint32_t blendFlag) noexcept;
    /** Corners 1:1, edges and centre tiled. */
    void drawNinePart(const Image& image, Rectangle<int32_t> destination, uint32_t blendFlag) noexcept;

    // Effects on a region of the buffer: the pixels inside the rectangle (cut to the clip) go
    // through the effect and the result is blended back over the same place.
    void applyOutline(Rectangle<int32_t> rect, int32_t radius, Colour colour);
    void applyDropShadow(Rectangle<int32_t> rect, int32_t size, Colour colour, int32_t dx, int32_t dy, float exponent);
    void applyInnerShadow(Rectangle<int32_t> rect, int32_t size, Colour colour, int32_t dx, int32_t dy, float exponent);
    void applyBoxBlur(Rectangle<int32_t> rect, int32_t window, bool horizontal);
    void applyRepeatedBoxBlur(Rectangle<int32_t> rect, int32_t window, int32_t passes);

private:
    // Address of a pixel in buffer coordinates (no test).
    uint32_t* pixelAt(int32_t x, int32_t y) const noexcept
    {
        return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + static_cast<intptr_t>(y) * stride)
             + x;
    }
    bool isInsideClip(int64_t x, int64_t y) const noexcept
    {
        return x >= clip.x && x < static_cast<int64_t>(clip.x) + clip.width && y >= clip.y
            && y < static_cast<int64_t>(clip.y) + clip.height;
    }
    // A rectangle given relative to the origin, moved to buffer coordinates and cut to the
    // clip; width and height 0 when nothing is left. Never overflows.
    Rectangle<int32_t> toClippedArea(Rectangle<int32_t> rect) const noexcept;
    // The same for a rectangle in 64-bit arithmetic, whose sums of position, size and radius
    // may leave the int range before they are cut.
    Rectangle<int32_t> toClippedArea(int64_t x, int64_t y, int64_t w, int64_t h) const noexcept;
    // The colour blend at the given alpha on one pixel (buffer coordinates, inside the clip);
    // with the shortcut, alpha 255 stores the opaque colour. A premultiplied colour word goes
    // through blendPixelSolid instead.
    static void blendColourPixel(uint32_t* pixel, Colour colour, uint32_t alpha, bool opaqueShortcut) noexcept;
    // A straight colour blended over a run of pixels of one row, opaque runs stored.
    static void blendColourRun(uint32_t* pixels, Colour colour, uint32_t alpha, int32_t count) noexcept;
    // An end pixel of an anti-aliased span (buffer coordinates, inside the clip): the colour
    // blend at alpha × coverage, without the shortcut.
    void blendAbsolute(int32_t x, int32_t y, Colour colour, float coverage) noexcept;
    // A ring, or with limited only the part from start (radians, 0..2π) over length.
    void drawRingSection(Colour colour, float cx, float cy, float radius, float thickness, bool limited, double start,
                         double length) noexcept;
    void drawTextLine(Rectangle<int32_t> rect, const char* utf8, Colour colour, int32_t justification,
                      GlyphSource& glyphs);

    int32_t originX = 0;
    int32_t originY = 0;
    Rectangle<int32_t> clip;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    uint32_t* pixels = nullptr;
    GrowableArray<PaintState> savedStates;
    Font font;
};

/** A rectangle of the given size placed in rect by justification: 0 left-top, 1 right-top,
    2 (and anything above 9) centre, 3 centre-top, 4 centre-bottom, 5 left-centre, 6 right-centre,
    7 left-bottom, 8 right-bottom; 9 gives rect itself. Centring truncates toward zero. */
Rectangle<int32_t> placeInRectangle(Rectangle<int32_t> rect, Size<int32_t> size, int32_t justification) noexcept;
} // namespace d1framework
