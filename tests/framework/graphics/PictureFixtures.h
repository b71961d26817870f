#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace d1framework
{
// Small PNG and JPEG files made in memory by libpng and libjpeg, for the decoding tests and
// the fuzz corpus.

/** A palette entry with its alpha (the tRNS entry; 255 when opaque). */
struct PaletteEntry
{
    uint8_t red, green, blue, alpha;
};

/** How a PNG fixture is stored. */
struct PngLayout
{
    int colourType; // a PNG_COLOR_TYPE_ value
    int bitDepth;
    int numColours = 0; // palette pictures only
    std::array<PaletteEntry, 4> palette {};
    bool withTransparentColour = false; // a tRNS chunk for grey or RGB pictures
    uint16_t transparentGrey = 0;
    uint16_t transparentRed = 0, transparentGreen = 0, transparentBlue = 0;
};

/** A PNG of the given layout; rows holds each line's samples as PNG stores them (16-bit
    samples big-endian, sub-byte samples packed). Empty when libpng refuses. */
std::vector<uint8_t> makePng(const PngLayout& layout, int width, int height, const std::vector<uint8_t>& rows);

/** An 8-bit RGBA PNG of straight (r, g, b, a) pixels. */
std::vector<uint8_t> makeRgbaPng(int width, int height, const std::vector<uint8_t>& rgba);

/** A baseline JPEG of quality 95: components is 1 (grey samples) or 3 (r, g, b). */
std::vector<uint8_t> makeJpeg(int width, int height, int components, const std::vector<uint8_t>& samples,
                              bool progressive = false);
} // namespace d1framework
