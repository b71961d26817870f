/*
 * Draws the editor's six pictures from code: two background variants, a knob filmstrip, two switch
 * faces and a resize cursor. drawEditorPicture picks the drawing routine by file name and converts
 * the finished Canvas to 8-bit RGBA. Only the backgrounds and switch faces letter text, so only
 * they open a Fonts. Most shapes go through Canvas::fillShape with one lambda giving a signed
 * distance and one giving the colour. Layers are painted back to front, so each later call blends
 * over what is already there. Positions come from the PictureMarks.h constants and the knob table
 * below.
 */
#include "Pictures.h"

#include "Canvas.h"
#include "PictureMarks.h"
#include "TextRenderer.h"

#include <array>
#include <cmath>

namespace picturegen
{
namespace
{
// Scales 0–255 channels to the 0–1 range Colour works in, so red 255 becomes 1.0. Alpha defaults
// to opaque.
Colour toColour(Rgb rgb, float alpha = 1.0f)
{
    return { float(rgb.red) / 255.0f, float(rgb.green) / 255.0f, float(rgb.blue) / 255.0f, alpha };
}

// Shadows and highlights throughout take these two colours and change only their alpha through
// withAlpha.
const Colour black = Colour::fromRgb(0x000000);
const Colour white = Colour::fromRgb(0xffffff);

/** The colours of one background: the normal one is cool, the Spindlewarp
    mode's is warm. */
struct Palette
{
    // The gradient's ends run from the top of the panel to its bottom.
    Colour top, bottom;
    // The accent tints the logo and the wave ribbons.
    Colour accent;
    // Colours for the name, the maker line, the knob and mode labels, and the scale dots.
    Colour title, maker, label, tick;
};

// Each palette's accent is the logo dot colour constant for its mode.
const Palette coolPalette { Colour::fromRgb(0x232b38), Colour::fromRgb(0x0f131a), toColour(logoDotNormal),
    Colour::fromRgb(0xeef3f8), Colour::fromRgb(0x8f9cad), Colour::fromRgb(0xdde5ee), Colour::fromRgb(0x627083) };
const Palette warmPalette { Colour::fromRgb(0x4a2a17), Colour::fromRgb(0x1a0e08), toColour(logoDotSpindlewarp),
    Colour::fromRgb(0xfbf0e4), Colour::fromRgb(0xbb9a82), Colour::fromRgb(0xf7e9db), Colour::fromRgb(0x937058) };

// One knob's label text and its centre on the background.
struct KnobPlace
{
    const char* name;
    int cx, cy;
};

// Where the editor puts each knob, in background pixels.
const std::array<KnobPlace, 10> knobPlaces { {
    { "Size", 643, 403 },
    { "Wrath", 847, 403 },
    { "Motion", 1089, 403 },
    { "High Pass Freq", 1332, 403 },
    { "Widen", 1574, 403 },
    { "Agility", 643, 601 },
    { "Strength", 847, 601 },
    { "Speed", 1089, 601 },
    { "Low Pass Freq", 1332, 601 },
    { "Dry/Wet", 1574, 601 },
} };
// Top-left corner of the mode switch on the background, which draws the switch's plate and recess
// around this spot.
constexpr int switchX = 252;
constexpr int switchY = 761;

/** The fonts every picture letters with. */
struct Fonts
{
    // One renderer per text style, because each TextRenderer holds a single size.
    TextRenderer title, maker, label, modeLabel, switchText;

    // Opens the bold face at 104, 26, 30 and 17 px and the regular face at 28 px. The && chain
    // stops at the first failure, leaving that renderer's message in error.
    bool open(const std::string& folder, std::string& error)
    {
        const std::string regular = folder + "/DejaVuSans.ttf";
        const std::string bold = folder + "/DejaVuSans-Bold.ttf";
        return title.open(bold, 104, error) && maker.open(regular, 28, error) && label.open(bold, 26, error)
            && modeLabel.open(bold, 30, error) && switchText.open(bold, 17, error);
    }
};

/** Signed distance to a convex polygon given clockwise or counter-clockwise:
    exact inside and along the edges, slightly short near sharp corners. */
template <size_t n>
float convexDistance(float px, float py, const std::array<float, n * 2>& points)
{
    // The result is the largest of the per-edge signed distances; starting far below zero means
    // the first edge always replaces it.
    float distance = -1.0e9f;
    // Shoelace sum: twice the polygon's signed area, whose sign tells its winding.
    float orientation = 0.0f;
    for (size_t i = 0; i < n; ++i)
    {
        const size_t j = (i + 1) % n;
        orientation += points[i * 2] * points[j * 2 + 1] - points[j * 2] * points[i * 2 + 1];
    }
    // side flips the normals so they point outward whichever way the points run.
    const float side = orientation > 0.0f ? 1.0f : -1.0f;
    for (size_t i = 0; i < n; ++i)
    {
        const size_t j = (i + 1) % n;
        const float ex = points[j * 2] - points[i * 2], ey = points[j * 2 + 1] - points[i * 2 + 1];
        const float length = std::hypot(ex, ey);
        // Outward normal of the edge for the polygon's winding.
        const float nx = side * ey / length, ny = -side * ex / length;
        // For the square (0,0),(10,0),(10,10),(0,10) the orientation is 200, so side is 1. The
        // first edge's normal is (0,-1), giving -5 at (5,5). The other edges also give -5, so the
        // centre lies 5 inside.
        distance = std::max(distance, (px - points[i * 2]) * nx + (py - points[i * 2 + 1]) * ny);
    }
    return distance;
}

// ---- Background -------------------------------------------------------------------

void drawWaves(Canvas& canvas, const Palette& palette)
{
    // Two drifting ribbons of sine strokes: one sinking from the left of the
    // panel to its bottom right, one through the header right of the title.
    // Faint enough never to fight the text.
    struct Ribbon
    {
        // leftY and rightY are the ribbon's centre line at x = 0 and x = width. spread is the gap
        // between strokes, and alpha is the strength of the centre stroke.
        float leftY, rightY, amplitude, wavelength, phase, spread, alpha;
        int count;
        float fadeFrom, fadeTo; // x range over which the ribbon fades in
    };
    // The first ribbon sinks 240 px across the panel; the second rises 50 px and is fainter.
    const Ribbon ribbons[] = {
        { 640.0f, 880.0f, 44.0f, 1020.0f, 0.4f, 10.0f, 0.10f, 9, -500.0f, 500.0f },
        { 170.0f, 120.0f, 28.0f, 760.0f, 2.2f, 8.0f, 0.06f, 7, 900.0f, 1400.0f },
    };
    const float twoPi = 6.2831853f;
    const float width = float(canvas.getWidth());
    for (const Ribbon& ribbon : ribbons)
    {
        // Slope of the centre line per pixel, used both for the stroke's y and for its tangent.
        const float drift = (ribbon.rightY - ribbon.leftY) / width;
        for (int k = 0; k < ribbon.count; ++k)
        {
            // Offsets centre the strokes on the line. With 9 strokes and a spread of 10 they run
            // from -40 to 40.
            const float offset = (float(k) - float(ribbon.count - 1) / 2.0f) * ribbon.spread;
            // Each stroke is a little taller, longer and phase-shifted, so the strokes fan apart
            // rather than lying on top of one another. For k = 8 the amplitude is 68.64 and the
            // wavelength 1244.
            const float amplitude = ribbon.amplitude * (1.0f + 0.07f * float(k));
            const float wavelength = ribbon.wavelength + 28.0f * float(k);
            const float phase = ribbon.phase + 0.17f * float(k);
            // Strokes fade toward the ribbon's edges.
            const float edge = 1.0f - std::abs(offset) / (ribbon.spread * float(ribbon.count));
            const Colour colour = palette.accent.withAlpha(ribbon.alpha * edge);
            // The box covers the full swing of the stroke plus a 4 px margin, so the antialiased
            // edge is never clipped.
            const float top = std::min(ribbon.leftY, ribbon.rightY) + offset - amplitude - 4.0f;
            const float bottom = std::max(ribbon.leftY, ribbon.rightY) + offset + amplitude + 4.0f;
            canvas.fillShape(
                0.0f, top, width, bottom, 1.0f,
                [=](float px, float py)
                {
                    const float angle = twoPi * px / wavelength + phase;
                    const float y = ribbon.leftY + drift * px + offset + amplitude * std::sin(angle);
                    const float slope = drift + amplitude * twoPi / wavelength * std::cos(angle);
                    // Dividing the vertical gap by sqrt(1 + slope²) approximates the perpendicular
                    // distance, so the stroke keeps an even width of about 2.2 px on steep parts.
                    return std::abs(py - y) / std::sqrt(1.0f + slope * slope) - 1.1f;
                },
                [=](float px, float)
                {
                    // t ramps from 0 to 1 over fadeFrom..fadeTo. The first ribbon is at half
                    // strength at x = 0; the second is invisible left of x = 900.
                    const float t = std::clamp((px - ribbon.fadeFrom) / (ribbon.fadeTo - ribbon.fadeFrom), 0.0f, 1.0f);
                    return colour.withAlpha(colour.alpha * t);
                });
        }
    }
}

void drawKnobSeat(Canvas& canvas, const Palette& palette, const KnobPlace& place, const Fonts& fonts)
{
    // The hollow is a disc of radius 60, moved 3 px down. A softness of 16, against 1 for crisp
    // edges, blurs it.
    const float cx = float(place.cx), cy = float(place.cy);
    // A soft hollow under the knob, and the scale's dots from 7 to 5 o'clock.
    canvas.fillShape(cx - 80.0f, cy - 80.0f, cx + 80.0f, cy + 80.0f, 16.0f,
        [=](float px, float py) { return Canvas::discDistance(px, py, cx, cy + 3.0f, 60.0f); },
        [](float, float) { return black.withAlpha(0.42f); });
    // Eleven dots at equal steps across the sweep. The division is done in double before the cast,
    // so the fractions are kept. The two end dots are larger and fully opaque.
    for (int i = 0; i <= 10; ++i)
    {
        const float angle = float(knobStartAngle + knobSweepAngle * i / 10.0);
        float x, y;
        Canvas::polar(cx, cy, 77.0f, angle, x, y);
        const bool end = i == 0 || i == 10;
        canvas.fillDisc(x, y, end ? 3.2f : 2.3f, palette.tick.withAlpha(end ? 1.0f : 0.85f));
    }
    // The name sits 104 px below the knob centre. A dark copy 2 px lower goes first and acts as
    // its shadow.
    const float baseline = cy + 104.0f;
    fonts.label.drawCentred(canvas, place.name, cx, baseline + 2.0f, black.withAlpha(0.55f), 0.4f);
    fonts.label.drawCentred(canvas, place.name, cx, baseline, palette.label, 0.4f);
}

// The shadow's box reaches only 10 px below the plate and no further out at the sides, so the
// shadow shows as a band under it.
void drawPlate(Canvas& canvas, float x, float y, float w, float h, float radius)
{
    // The shadow falls only outside the plate, so the plate's glass stays clear.
    canvas.fillShape(x, y, x + w, y + h + 10.0f, 26.0f,
        [=](float px, float py) { return Canvas::roundedRectDistance(px, py, x, y + 8.0f, w, h, radius); },
        [=](float px, float py)
        {
            // outside is 0 anywhere within the plate and 1 from half a pixel beyond its edge. A
            // pixel 3 px out gets the full 0.4 shadow; one 2 px inside gets none.
            const float outside = std::clamp(0.5f + Canvas::roundedRectDistance(px, py, x, y, w, h, radius), 0.0f, 1.0f);
            return black.withAlpha(0.4f * outside);
        });
    canvas.fillShape(x, y, x + w, y + h, 1.0f,
        [=](float px, float py) { return Canvas::roundedRectDistance(px, py, x, y, w, h, radius); },
        [=](float, float py)
        {
            // Lit a touch more at the top, like brushed metal under a soft light.
            const float t = std::clamp((py - y) / h, 0.0f, 1.0f);
            // The glass fades from alpha 0.055 at the top to 0.025 at the bottom.
            return white.withAlpha(0.055f - 0.03f * t);
        });
    // The half-pixel inset keeps the 1.5 px outline inside the plate's edge.
    canvas.strokeRoundedRect(x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f, radius, 1.5f, white.withAlpha(0.075f));
    // A highlight along the top edge, stopping where the corners start to curve.
    canvas.strokeLine(x + radius, y + 1.5f, x + w - radius, y + 1.5f, 1.0f, white.withAlpha(0.07f));
}

// Five grooves, each lying on the diagonal x + y = w + h - c and cut off 14 px from the right and
// bottom edges.
void drawGrip(Canvas& canvas)
{
    const float w = float(canvas.getWidth()), h = float(canvas.getHeight());
    const float margin = 14.0f;
    for (int k = 0; k < 5; ++k)
    {
        // k = 0 gives c = 40: a groove from (w-14, h-26) to (w-26, h-14). k = 4 gives c = 128,
        // which reaches 114 px from the corner.
        const float c = 40.0f + 22.0f * float(k);
        const float sum = w + h - c;
        const float x0 = w - margin, y0 = sum - x0;
        const float y1 = h - margin, x1 = sum - y1;
        // A groove with a lit lower edge reads as cut into the panel.
        canvas.strokeLine(x0, y0, x1, y1, 5.0f, black.withAlpha(0.65f));
        // The lit line is shifted 2.2 px down and right onto the groove's lower edge.
        canvas.strokeLine(x0 + 2.2f, y0 + 2.2f, x1 + 2.2f, y1 + 2.2f, 2.5f, white.withAlpha(0.3f));
    }
}

Canvas drawBackground(const Palette& palette, const Fonts& fonts)
{
    // The canvas is the full background; every layer below paints onto it in order.
    Canvas canvas(backgroundWidth, backgroundHeight);
    const float w = float(backgroundWidth), h = float(backgroundHeight);
    // 4 x 4 ordered dither of half a level keeps the dark gradient free of bands.
    static const float bayer[16] = { 0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5 };
    canvas.paintAll(
        [&](float px, float py)
        {
            // Mixes 70 % smoothstep with 30 % linear. At t = 0.25 that is 0.109 + 0.075 ≈ 0.18 of
            // the way to the bottom colour.
            const float t = py / h;
            Colour colour = Colour::mix(palette.top, palette.bottom, t * t * (3.0f - 2.0f * t) * 0.7f + t * 0.3f);
            const float dx = (px - w * 0.42f) / w, dy = (py - h * 0.38f) / h;
            // A vignette centred at 42 % across and 38 % down. In the top-left corner it gives 1 -
            // 0.55 × 0.321 ≈ 0.82.
            const float light = 1.0f - 0.55f * (dx * dx + dy * dy);
            // The low two bits of y and x pick a threshold of 0–15. That maps to -0.47..+0.47 of
            // one 8-bit level, which is then scaled to the 0–1 range. Pixel (1,0) reads 8 and adds
            // 0.03 of a level.
            const float dither = (bayer[(int(py) & 3) * 4 + (int(px) & 3)] / 16.0f - 0.47f) / 255.0f;
            colour.red = colour.red * light + dither;
            colour.green = colour.green * light + dither;
            colour.blue = colour.blue * light + dither;
            return colour;
        });
    // The waves go on after the gradient and before the header, so text and plates cover them.
    drawWaves(canvas, palette);

    // Header: the logo, the name, the maker, and a hairline under them.
    const float logoX = float(logoDotX) + 0.5f, logoY = float(logoDotY) + 0.5f;
    // The +0.5 centres the logo on a pixel centre. A soft glow of radius 20 goes first, then a
    // ring at 25, then a solid dot of 15 on top.
    canvas.fillShape(logoX - 40.0f, logoY - 40.0f, logoX + 40.0f, logoY + 40.0f, 18.0f,
        [=](float px, float py) { return Canvas::discDistance(px, py, logoX, logoY, 20.0f); },
        [&](float, float) { return palette.accent.withAlpha(0.35f); });
    canvas.strokeCircle(logoX, logoY, 25.0f, 3.0f, palette.accent.withAlpha(0.7f));
    canvas.fillDisc(logoX, logoY, 15.0f, palette.accent);
    // The title's shadow copy sits 2 px right and 3 px down.
    fonts.title.draw(canvas, "Wavendrift", 122.0f, 163.0f, black.withAlpha(0.5f), 1.0f);
    fonts.title.draw(canvas, "Wavendrift", 120.0f, 160.0f, palette.title, 1.0f);
    fonts.maker.draw(canvas, "Pelmora Sound Laboratories", 126.0f, 208.0f, palette.maker, 1.6f);
    // A 1 px hairline at y = 253. It fades in over 300 px from each end, so at x = 210 it is at
    // half strength.
    canvas.fillShape(60.0f, 252.0f, w - 60.0f, 254.0f, 1.0f,
        [=](float px, float py) { return Canvas::segmentDistance(px, py, 60.0f, 253.0f, w - 60.0f, 253.0f) - 0.5f; },
        [=](float px, float)
        {
            const float fade = std::min(std::clamp((px - 60.0f) / 300.0f, 0.0f, 1.0f),
                std::clamp((w - 60.0f - px) / 300.0f, 0.0f, 1.0f));
            return white.withAlpha(0.10f * fade);
        });

    // The knobs' plate, each knob's seat and name.
    drawPlate(canvas, 528.0f, 290.0f, 1162.0f, 444.0f, 22.0f);
    // Every seat is drawn after the plate, so its hollow darkens the plate's glass.
    for (const KnobPlace& place : knobPlaces)
        drawKnobSeat(canvas, palette, place, fonts);

    // The mode switch's plate and its name beside it.
    const float labelX = float(switchX + switchWidth) + 26.0f;
    // The width is measured with the same 0.6 spacing used when drawing, so the plate fits the
    // label exactly.
    const float labelWidth = fonts.modeLabel.measure("Spindlewarp", 0.6f);
    // The plate runs from 28 px left of the switch to 30 px past the label's end. It is 22 px
    // taller than the switch above and below.
    drawPlate(canvas, float(switchX) - 28.0f, float(switchY) - 22.0f, labelX + labelWidth + 30.0f - float(switchX) + 28.0f,
        float(switchHeight) + 44.0f, 18.0f);
    // The recess is 3 px wider on each side and reaches 1 px above and 5 px below the switch, so
    // it reads as a sunken slot. The separate switch picture covers its middle.
    canvas.fillRoundedRect(float(switchX) - 3.0f, float(switchY) - 1.0f, float(switchWidth) + 6.0f,
        float(switchHeight) + 6.0f, float(switchHeight) / 2.0f + 3.0f, black.withAlpha(0.35f), 5.0f);
    // The label's baseline sits 11 px below the switch's vertical middle.
    const float labelBaseline = float(switchY) + float(switchHeight) / 2.0f + 11.0f;
    fonts.modeLabel.draw(canvas, "Spindlewarp", labelX, labelBaseline + 2.0f, black.withAlpha(0.55f), 0.6f);
    fonts.modeLabel.draw(canvas, "Spindlewarp", labelX, labelBaseline, palette.label, 0.6f);

    // The grip goes last so nothing covers it.
    drawGrip(canvas);
    return canvas;
}

// ---- Knob -------------------------------------------------------------------------

void drawKnobFrame(Canvas& canvas, int frame)
{
    // Frames are stacked vertically in squares of knobFrameSize; frame n is centred at y = (n +
    // 0.5) × knobFrameSize.
    const float cx = float(knobFrameSize) / 2.0f;
    const float cy = float(frame * knobFrameSize) + float(knobFrameSize) / 2.0f;
    const float start = float(knobStartAngle);
    const float end = float(knobStartAngle + knobSweepAngle);
    // The pointer angle comes from the shared knobPointerAngle, which also ends the lit arc.
    const float pointerAngle = float(knobPointerAngle(frame));
    const float arcRadius = float(knobArcRadius);
    const Colour accent = toColour(knobArcLit);

    // The value arc's groove, then its lit part with a faint glow.
    canvas.strokeArc(cx, cy, arcRadius, 7.0f, start, end, Colour::fromRgb(0x07090d, 0.92f));
    // Frame 0 draws only the empty groove. Other frames add a wide, faint glow under a 6 px lit
    // arc that fits inside the 7 px groove.
    if (frame > 0)
    {
        canvas.strokeArc(cx, cy, arcRadius, 12.0f, start, pointerAngle, accent.withAlpha(0.16f), 5.0f);
        canvas.strokeArc(cx, cy, arcRadius, 6.0f, start, pointerAngle, accent);
    }

    // Shadow, rim and face: a raised disc lit from above.
    canvas.fillShape(cx - 60.0f, cy - 60.0f, cx + 60.0f, cy + 60.0f, 9.0f,
        [=](float px, float py) { return Canvas::discDistance(px, py, cx, cy + 4.0f, 47.0f); },
        [](float, float) { return black.withAlpha(0.6f); });
    const Colour rimTop = Colour::fromRgb(0x6d7788), rimBottom = Colour::fromRgb(0x171a20);
    // The rim shades from light to dark over its 96 px diameter.
    canvas.fillShape(cx - 48.0f, cy - 48.0f, cx + 48.0f, cy + 48.0f, 1.0f,
        [=](float px, float py) { return Canvas::discDistance(px, py, cx, cy, 48.0f); },
        [=](float, float py) { return Colour::mix(rimTop, rimBottom, std::clamp((py - cy + 48.0f) / 96.0f, 0.0f, 1.0f)); });
    // A dark ring separates the rim from the slightly smaller face.
    canvas.strokeCircle(cx, cy, 41.5f, 1.5f, black.withAlpha(0.45f));
    const Colour faceTop = Colour::fromRgb(0x3d4654), faceBottom = Colour::fromRgb(0x262c35);
    canvas.fillShape(cx - 41.0f, cy - 41.0f, cx + 41.0f, cy + 41.0f, 1.0f,
        [=](float px, float py) { return Canvas::discDistance(px, py, cx, cy, 40.5f); },
        [=](float px, float py)
        {
            // d is the distance to a point 12 px left of and 16 px above the centre, measured in
            // 40 px units. The highlight is 7 % white there and fades to nothing at d = 1.
            Colour colour = Colour::mix(faceTop, faceBottom, std::clamp((py - cy + 41.0f) / 82.0f, 0.0f, 1.0f));
            // A broad, dim highlight toward the upper left.
            const float d = std::hypot(px - (cx - 12.0f), py - (cy - 16.0f)) / 40.0f;
            const float glow = 0.07f * std::max(0.0f, 1.0f - d * d);
            return Colour::mix(colour, white, glow);
        });

    // The pointer, with a shadow so it lifts off the face.
    float x0, y0, x1, y1;
    // The pointer runs between two radii along the frame's angle. Its shadow is 1.5 px lower and 1
    // px wider.
    Canvas::polar(cx, cy, float(knobPointerInnerRadius), pointerAngle, x0, y0);
    Canvas::polar(cx, cy, float(knobPointerOuterRadius), pointerAngle, x1, y1);
    canvas.strokeLine(x0, y0 + 1.5f, x1, y1 + 1.5f, 8.0f, black.withAlpha(0.45f));
    canvas.strokeLine(x0, y0, x1, y1, 7.0f, toColour(knobPointer));
}

Canvas drawKnobFilmstrip()
{
    // One tall canvas holds every frame, drawn in order from frame 0.
    Canvas canvas(knobFrameSize, knobFilmstripHeight);
    for (int frame = 0; frame < knobFrameCount; ++frame)
        drawKnobFrame(canvas, frame);
    return canvas;
}

// ---- Switch -----------------------------------------------------------------------

Canvas drawSwitchFace(bool on, const Fonts& fonts)
{
    Canvas canvas(switchWidth, switchHeight);
    const float w = float(switchWidth), h = float(switchHeight);
    // A radius of half the height makes the track a pill.
    const float radius = h / 2.0f;
    canvas.fillRoundedRect(0.0f, 0.0f, w, h, radius, toColour(on ? switchTrackOn : switchTrackOff));
    canvas.strokeRoundedRect(1.0f, 1.0f, w - 2.0f, h - 2.0f, radius - 1.0f, 2.0f,
        on ? Colour::fromRgb(0xffc58c) : Colour::fromRgb(0x4a5464));

    // The thumb sits 6 px inside the track, and its position picks the state: against the right
    // end for on, against the left for off.
    const float thumbRadius = radius - 6.0f;
    const float thumbX = on ? w - radius : radius;
    // The thumb's shadow is a blurred disc 2 px lower, boxed to the thumb's own column.
    canvas.fillShape(thumbX - radius, 0.0f, thumbX + radius, h, 5.0f,
        [=](float px, float py) { return Canvas::discDistance(px, py, thumbX, radius + 2.0f, thumbRadius); },
        [](float, float) { return black.withAlpha(0.45f); });
    const Colour thumbTop = on ? Colour::fromRgb(0xffffff) : Colour::fromRgb(0xc7ced8);
    const Colour thumbBottom = on ? Colour::fromRgb(0xf1e6dc) : Colour::fromRgb(0x8f98a5);
    canvas.fillShape(thumbX - thumbRadius, radius - thumbRadius, thumbX + thumbRadius, radius + thumbRadius, 1.0f,
        [=](float px, float py) { return Canvas::discDistance(px, py, thumbX, radius, thumbRadius); },
        [=](float, float py)
        { return Colour::mix(thumbTop, thumbBottom, std::clamp((py - radius + thumbRadius) / (2 * thumbRadius), 0.0f, 1.0f)); });

    // The state spelled out on the free side of the track.
    // The free side runs from the track's end to the thumb's edge; the text
    // sits a little toward the thumb, where the track is straight.
    const float freeCentre = (2.0f * radius - 6.0f + w) / 2.0f;
    // The on state mirrors the position and adds 2 px, giving 35 for that face.
    const float textX = on ? w - freeCentre + 2.0f : freeCentre;
    // A baseline 6 px below the middle roughly centres the capital letters.
    fonts.switchText.drawCentred(canvas, on ? "ON" : "OFF", textX, radius + 6.0f,
        on ? Colour::fromRgb(0x3a1c06) : Colour::fromRgb(0x97a3b3), 0.8f);
    return canvas;
}

// ---- Cursor -----------------------------------------------------------------------

Canvas drawResizeCursor()
{
    Canvas canvas(cursorSize, cursorSize);
    const float size = float(cursorSize);
    // A double arrow along the diagonal, white with a dark outline so it shows on any panel.
    const float tip = 3.5f, headLength = 10.0f, headHalfWidth = 6.0f;
    // d is 1/√2, which splits a length along or across the diagonal into equal x and y parts.
    const float d = 0.70710678f; // unit vector along the diagonal: (d, d); across it: (d, -d)
    const float far = size - tip;
    // Where each head meets the shaft: 10 px along the diagonal from its tip, about 7.07 px in x
    // and in y.
    const float base0 = tip + headLength * d, base1 = far - headLength * d;
    // Each head is a triangle: its tip, then two corners 6 px to either side of the diagonal at
    // the base point.
    const std::array<float, 6> head0 { tip, tip, base0 + headHalfWidth * d, base0 - headHalfWidth * d,
        base0 - headHalfWidth * d, base0 + headHalfWidth * d };
    const std::array<float, 6> head1 { far, far, base1 - headHalfWidth * d, base1 + headHalfWidth * d,
        base1 + headHalfWidth * d, base1 - headHalfWidth * d };
    const auto arrow = [=](float px, float py)
    {
        // The shaft is a capsule 1.6 px thick around the base-to-base segment, reaching 1 px into
        // each head so there is no seam.
        const float shaft = Canvas::segmentDistance(px, py, base0 - 1.0f, base0 - 1.0f, base1 + 1.0f, base1 + 1.0f) - 1.6f;
        // The minimum of the three distances unites the shaft and both heads into one shape.
        return std::min({ shaft, convexDistance<3>(px, py, head0), convexDistance<3>(px, py, head1) });
    };
    // The shape grown by 1.5 px is filled dark first; the white shape on top leaves a 1.5 px
    // outline.
    canvas.fillShape(0.0f, 0.0f, size, size, 1.0f, [=](float px, float py) { return arrow(px, py) - 1.5f; },
        [](float, float) { return Colour::fromRgb(0x101010); });
    canvas.fillShape(0.0f, 0.0f, size, size, 1.0f, arrow, [](float, float) { return white; });
    return canvas;
}

RgbaPicture toPicture(const Canvas& canvas)
{
    return { canvas.getWidth(), canvas.getHeight(), canvas.toRgba8() };
}
} // namespace

// Lists the six names that drawEditorPicture accepts.
std::vector<std::string> editorPictureFiles()
{
    return { backgroundFile, background2File, knobFilmstripFile, switchOffFile, switchOnFile, resizeCursorFile };
}

bool drawEditorPicture(const std::string& fileName, const std::string& fontFolder, RgbaPicture& picture,
    std::string& error)
{
    // The knob filmstrip and the cursor have no text, so no fonts are opened for them.
    if (fileName == knobFilmstripFile)
        picture = toPicture(drawKnobFilmstrip());
    else if (fileName == resizeCursorFile)
        picture = toPicture(drawResizeCursor());
    else
    {
        // FreeType faces are not shared between threads: each picture opens its own.
        Fonts fonts;
        // backgroundFile gets the cool palette and background2File the warm one.
        if (fileName == backgroundFile || fileName == background2File)
        {
            // A font failure returns false with the font's message and leaves picture unchanged.
            if (!fonts.open(fontFolder, error))
                return false;
            picture = toPicture(drawBackground(fileName == backgroundFile ? coolPalette : warmPalette, fonts));
        }
        else if (fileName == switchOffFile || fileName == switchOnFile)
        {
            if (!fonts.open(fontFolder, error))
                return false;
            // The file name alone decides which state the switch face shows.
            picture = toPicture(drawSwitchFace(fileName == switchOnFile, fonts));
        }
        else
        {
            // Any other name is rejected without drawing.
            error = "no picture is called " + fileName;
            return false;
        }
    }
    return true;
}
} // namespace picturegen
