#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace picturegen
{
/** 8-bit RGBA pixels, rows top first, straight alpha. A value type. */
struct RgbaPicture
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // width * height * 4
};

/** Writes an RGBA PNG that is the same byte for byte on every run: fixed
    zlib and filter settings, no time, text or gamma chunks. False with a
    message on failure (nothing half-written is left under the name). */
bool writePng(const std::string& path, const RgbaPicture& picture, std::string& error);

/** Reads any PNG as 8-bit RGBA. False with a message on failure. */
bool readPng(const std::string& path, RgbaPicture& picture, std::string& error);
} // namespace picturegen
