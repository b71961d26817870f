#pragma once

#include "framework/graphics/Image.h"

#include <cstdint>
#include <string>

namespace d1framework
{
// Decoding of PNG and JPEG bytes into premultiplied pictures, through libpng's simplified
// API and libjpeg-turbo. Every failure gives the null image and one log line; the
// decoders never end the process. Any thread; each call works on its own data.

/** The decoder decodePicture runs. */
enum class PictureFormat
{
    png = 0,
    jpeg = 1,
    /** Decodes nothing. */
    none = 2,
};

/** At least 8 bytes: 0x89 "PNG" 0x0D 0x0A 0x1A 0x0A. */
bool isPngData(const void* bytes, int64_t numBytes) noexcept;
/** At least 2 bytes: 0xFF 0xD8. */
bool isJpegData(const void* bytes, int64_t numBytes) noexcept;
/** At least 2 bytes, the first two both "M" or both "I". */
bool isTiffData(const void* bytes, int64_t numBytes) noexcept;

/** A picture of border 16 with premultiplied pixels, or the null image. Sides must lie
    within 1..Image::maxSide, with at most Image::maxPixels in all. A JPEG that the decoder
    reports damaged (even one it could patch up, such as a truncated file) is refused, as
    is one that needs more than maxJpegWorkingBytes of working memory. Colour profiles are
    not applied. With refusal given, why the bytes are refused is said there ("PNG data
    refused: the end chunk is missing") instead of in the log line, so that a caller who
    knows where they came from can name it. */
Image decodePicture(const void* bytes, int64_t numBytes, PictureFormat format, std::string* refusal = nullptr);

/** The size of a PNG picture from its header alone, without decoding its pixels: empty
    when the bytes are no PNG, its header is refused, its sides lie outside what
    decodePicture accepts or its end chunk is missing; refusal (when given) then says why. */
Size<int32_t> readPngSize(const void* bytes, int64_t numBytes, std::string* refusal = nullptr);

/** Working memory the JPEG decoder may use beyond the picture itself (progressive
    pictures keep every coefficient). */
constexpr int64_t maxJpegWorkingBytes = int64_t { 512 } * 1024 * 1024;
} // namespace d1framework
