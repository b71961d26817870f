#pragma once

// Where the ink of lines of light text lies on a dark picture, for tests that check text on
// screen is drawn whole and legible: each line is given a band of rows, and its ink is the
// light pixels within that band.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace d1test
{
/** Rows [top, bottom) and columns [left, right) of a picture; empty when bottom <= top. */
struct TextBand
{
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;

    int height() const { return bottom - top; }
};

/** Whether a pixel, as 0x..RRGGBB, is light: its brightest channel reaches threshold (text on
    the plain face is light grey on near black; its smoothed edges are in between). */
inline bool isLight(uint32_t pixel, uint32_t threshold = 0x80)
{
    return std::max({ (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF }) >= threshold;
}

/** The rows and columns the light pixels span within rows [top, bottom) of a picture width
    pixels wide whose pixel at (x, y) is pixelAt(x, y); an empty band when none is light. */
inline TextBand findInk(int width, int top, int bottom, const std::function<uint32_t(int, int)>& pixelAt)
{
    TextBand ink { bottom, top, width, -1 };
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < width; ++x)
            if (isLight(pixelAt(x, y)))
            {
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y + 1);
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x + 1);
            }
    return ink.bottom > ink.top ? ink : TextBand {};
}

/** Expects each band of a picture of width x height (rows given, one per line of text) to
    hold ink at least minHeight rows high and kept 2 pixels from the picture's edges, and no
    light pixel in the rows outside every band: each line is drawn whole, legible, and none is
    lost. */
inline void expectLegibleLines(int width, int height, const std::function<uint32_t(int, int)>& pixelAt,
                               const std::vector<TextBand>& lines, int minHeight)
{
    std::vector<bool> inALine(static_cast<size_t>(height), false);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        SCOPED_TRACE("line " + std::to_string(i));
        const int top = std::max(0, lines[i].top);
        const int bottom = std::min(height, lines[i].bottom);
        for (int y = top; y < bottom; ++y)
            inALine[static_cast<size_t>(y)] = true;
        const TextBand ink = findInk(width, top, bottom, pixelAt);
        EXPECT_GE(ink.height(), minHeight) << "rows " << top << " to " << bottom;
        EXPECT_GE(ink.left, 2);
        EXPECT_LE(ink.right, width - 2);
        EXPECT_GE(ink.top, 2);
        EXPECT_LE(ink.bottom, height - 2);
    }
    for (int y = 0; y < height; ++y)
    {
        if (!inALine[static_cast<size_t>(y)])
        {
            EXPECT_EQ(findInk(width, y, y + 1, pixelAt).height(), 0) << "text in row " << y << ", in no line";
        }
    }
}
} // namespace d1test
