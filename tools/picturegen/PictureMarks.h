#pragma once

/*  The editor's pictures as the picture generator draws them: their sizes, and
    the marks a test reads to tell which knob frame or which background is on
    screen. Header only, no dependencies, so any test can include it.

    Coordinates are in each picture's own pixels (the editor shows the
    backgrounds at half size by default: halve them there). Colours are
    straight 8-bit RGB; a mark's pixel matches its colour within a few levels
    in the picture file, and stays clearly nearer to it than to the other
    mark's colour after the editor scales the picture. */

namespace picturegen
{
/** Files written by the generator into the folder it is given. */
inline constexpr const char* backgroundFile = "background.png";
inline constexpr const char* background2File = "background2.png";
inline constexpr const char* knobFilmstripFile = "knobAnim.png";
inline constexpr const char* switchOnFile = "switchON.png";
inline constexpr const char* switchOffFile = "switchOFF.png";
inline constexpr const char* resizeCursorFile = "diagonal-resize-cursor.png";

struct Rgb
{
    int red, green, blue;
};

// ---- Backgrounds --------------------------------------------------------------

inline constexpr int backgroundWidth = 1800;
inline constexpr int backgroundHeight = 1000;

/** The logo dot left of the title: a filled disc whose centre pixel, and every
    pixel within logoDotMarkRadius of it, is logoDotNormal in background.png
    and logoDotSpindlewarp in background2.png. */
inline constexpr int logoDotX = 84;
inline constexpr int logoDotY = 126;
inline constexpr int logoDotMarkRadius = 10;
inline constexpr Rgb logoDotNormal { 62, 214, 206 };
inline constexpr Rgb logoDotSpindlewarp { 255, 150, 52 };

/** The ribbed grip sits inside the square whose top-left corner is
    (backgroundWidth - gripSize, backgroundHeight - gripSize). */
inline constexpr int gripSize = 120;

// ---- Knob filmstrip -----------------------------------------------------------

/** knobAnim.png: knobFrameCount square frames of knobFrameSize, stacked
    vertically (frame i occupies rows i * knobFrameSize .. + knobFrameSize). */
inline constexpr int knobFrameSize = 140;
inline constexpr int knobFrameCount = 129;
inline constexpr int knobFilmstripHeight = knobFrameSize * knobFrameCount;

/** Angles are in degrees, clockwise from 12 o'clock. Frame 0 points at 7
    o'clock (-135), the last frame at 5 o'clock (+135), in equal steps. */
inline constexpr double knobStartAngle = -135.0;
inline constexpr double knobSweepAngle = 270.0;
inline constexpr double knobPointerAngle(int frame)
{
    return knobStartAngle + knobSweepAngle * frame / (knobFrameCount - 1);
}

/** The frame whose pointer is nearest to angle (clamped to the sweep): how a
    test reads the shown value back from a pointer it has located. */
inline constexpr int knobFrameForAngle(double angle)
{
    const double steps = (angle - knobStartAngle) / knobSweepAngle * (knobFrameCount - 1);
    return steps <= 0.0 ? 0 : steps >= knobFrameCount - 1 ? knobFrameCount - 1 : int(steps + 0.5);
}

/** Every pixel on the pointer's centre line from knobPointerInnerRadius to
    knobPointerOuterRadius from the frame's centre is knobPointer; along any
    direction at least 20 degrees away from the pointer, the pixels at those
    radii are the darker face of the knob (each channel below 150). The
    frame's centre is (knobFrameSize / 2, knobFrameSize / 2) within it. */
inline constexpr double knobPointerInnerRadius = 16.0;
inline constexpr double knobPointerOuterRadius = 35.0;
inline constexpr Rgb knobPointer { 244, 247, 250 };

/** The value arc: on the circle of radius knobArcRadius, pixels from the
    start angle up to the pointer's angle are knobArcLit (the accent), and
    pixels more than 15 degrees beyond it are dark (each channel below 60).
    Frame 0 has no lit arc. */
inline constexpr double knobArcRadius = 59.0;
inline constexpr Rgb knobArcLit { 62, 214, 206 };

/** Every pixel farther than knobOuterRadius from the frame's centre is fully
    transparent (the frame's corners show the background). */
inline constexpr double knobOuterRadius = 68.0;

// ---- Mode switch --------------------------------------------------------------

/** switchOFF.png and switchON.png, each switchWidth x switchHeight; the
    editor stacks them into a two-frame filmstrip placed at (252, 761). */
inline constexpr int switchWidth = 120;
inline constexpr int switchHeight = 56;

/** A point on the track between the thumb and the label: switchTrackOff on the
    off face, switchTrackOn on the on face. */
inline constexpr int switchMarkX = switchWidth / 2;
inline constexpr int switchMarkY = 9;
inline constexpr Rgb switchTrackOff { 30, 36, 46 };
inline constexpr Rgb switchTrackOn { 255, 150, 52 };

// ---- Resize cursor ------------------------------------------------------------

/** A double arrow from top-left to bottom-right; the editor takes the hot spot
    at the picture's centre, where the arrow's shaft crosses. */
inline constexpr int cursorSize = 32;
} // namespace picturegen
