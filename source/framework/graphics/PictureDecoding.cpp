#include "framework/graphics/PictureDecoding.h"

#include "framework/foundation/Logging.h"

// jpeglib.h expects size_t and FILE to be declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

namespace d1framework
{
namespace
{
// Straight colour to premultiplied, rounded to nearest: (c × a + 127) / 255.
void premultiplyRounded(Image& image) noexcept
{
    for (int32_t y = 0; y < image.getHeight(); ++y)
    {
        uint8_t* p = image.getLinePointer(y);
        for (int32_t x = 0; x < image.getWidth(); ++x, p += 4)
        {
            const unsigned alpha = p[3];
            if (alpha == 255)
                continue;
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<uint8_t>((p[c] * alpha + 127) / 255);
        }
    }
}

// The IEND chunk: zero length, its type and its fixed checksum, somewhere after the header.
bool endsWithEndChunk(const void* bytes, int64_t numBytes) noexcept
{
    static const uint8_t endChunk[12] = { 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82 };
    const auto* b = static_cast<const uint8_t*>(bytes);
    for (int64_t at = numBytes - 12; at >= 8; --at)
        if (std::memcmp(b + at, endChunk, 12) == 0)
            return true;
    return false;
}

/** Says why a picture is refused: into refusal when the caller takes it, else in a log line. */
void refuse(std::string* refusal, const std::string& reason)
{
    if (refusal != nullptr)
        *refusal = reason;
    else
        logMessage(("Image: " + reason).c_str());
}

std::string sizeText(png_uint_32 width, png_uint_32 height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

Image decodePng(const void* bytes, int64_t numBytes, std::string* refusal)
{
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;

    // The simplified API catches libpng's errors itself and answers 0 with a message.
    if (png_image_begin_read_from_memory(&png, bytes, static_cast<size_t>(numBytes)) == 0)
    {
        refuse(refusal, std::string("PNG data refused: ") + png.message);
        png_image_free(&png);
        return {};
    }
    if (!Image::sidesAllowed(png.width, png.height))
    {
        refuse(refusal, "PNG of " + sizeText(png.width, png.height) + " pixels refused");
        png_image_free(&png);
        return {};
    }

    // The simplified API reads no further than the pixels: a file cut short after them is
    // refused here, so a damaged file never passes for a good one.
    if (!endsWithEndChunk(bytes, numBytes))
    {
        refuse(refusal, "PNG data refused: the end chunk is missing");
        png_image_free(&png);
        return {};
    }

    // Every source format (palette, grey, 16-bit, tRNS) arrives as 8-bit straight B, G, R, A.
    png.format = PNG_FORMAT_BGRA;
    // Without a gAMA or sRGB chunk libpng would take 16-bit samples for linear light and
    // brighten them; they are sRGB-encoded like 8-bit ones, as other viewers show them.
    png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    Image result(static_cast<int32_t>(png.width), static_cast<int32_t>(png.height), false, Image::defaultBorder);
    if (result.isNull())
    {
        refuse(refusal, "no memory for a PNG of " + sizeText(png.width, png.height) + " pixels");
        png_image_free(&png);
        return {};
    }
    // For 8-bit components the row stride in components is the stride in bytes.
    if (png_image_finish_read(&png, nullptr, result.getLinePointer(0), result.getStride(), nullptr) == 0)
    {
        refuse(refusal, std::string("PNG decoding failed: ") + png.message);
        png_image_free(&png);
        return {};
    }
    png_image_free(&png);
    premultiplyRounded(result);
    return result;
}

// libjpeg reports errors by calling error_exit, whose default ends the process; this one
// jumps back into decodeJpegInto instead.
struct JpegErrorManager
{
    jpeg_error_mgr base;
    jmp_buf returnPoint;
    char message[JMSG_LENGTH_MAX];
};

void jpegErrorExit(j_common_ptr info)
{
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    manager->base.format_message(info, manager->message);
    std::longjmp(manager->returnPoint, 1);
}

// A warning means damaged data the decoder would patch over (a truncated file comes out
// grey at the bottom); such a picture is refused at once, and nothing is printed from inside
// the decoder.
void jpegEmitMessage(j_common_ptr info, int level)
{
    if (level < 0)
        jpegErrorExit(info);
}

// A progressive picture may hold any number of scans, each a pass over every coefficient;
// past this many the data is taken for hostile.
constexpr int maxJpegScans = 500;

void jpegProgress(j_common_ptr info)
{
    if (info->is_decompressor)
    {
        auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
        if (decompress->input_scan_number > maxJpegScans)
        {
            std::snprintf(reinterpret_cast<JpegErrorManager*>(info->err)->message, JMSG_LENGTH_MAX,
                          "more than %d scans", maxJpegScans);
            std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->returnPoint, 1);
        }
    }
}

// Runs the decoder into result. Only plain C data lives in this frame, so a jump back from
// the error handler skips no destructor; result belongs to the caller.
bool decodeJpegInto(const void* bytes, int64_t numBytes, Image& result, JpegErrorManager& errors)
{
    jpeg_decompress_struct info;
    jpeg_progress_mgr progress;
    std::memset(&info, 0, sizeof(info));
    std::memset(&progress, 0, sizeof(progress));
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegErrorExit;
    errors.base.emit_message = jpegEmitMessage;
    errors.message[0] = 0;

    if (setjmp(errors.returnPoint) != 0)
    {
        jpeg_destroy_decompress(&info);
        return false;
    }

    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = static_cast<long>(maxJpegWorkingBytes);
    progress.progress_monitor = jpegProgress;
    info.progress = &progress;
    jpeg_mem_src(&info, static_cast<const unsigned char*>(bytes), static_cast<unsigned long>(numBytes));
    jpeg_read_header(&info, TRUE);
    if (!Image::sidesAllowed(info.image_width, info.image_height))
    {
        std::snprintf(errors.message, sizeof(errors.message), "%u x %u pixels", static_cast<unsigned>(info.image_width),
                      static_cast<unsigned>(info.image_height));
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_EXT_BGRA; // grey and colour alike; alpha comes out 255
    jpeg_start_decompress(&info);

    result = Image(static_cast<int32_t>(info.output_width), static_cast<int32_t>(info.output_height), false,
                   Image::defaultBorder);
    if (result.isNull())
    {
        std::snprintf(errors.message, sizeof(errors.message), "no memory for the picture");
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW line = result.getLinePointer(static_cast<int32_t>(info.output_scanline));
        jpeg_read_scanlines(&info, &line, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

Image decodeJpeg(const void* bytes, int64_t numBytes, std::string* refusal)
{
    if (static_cast<uint64_t>(numBytes) > static_cast<uint64_t>(static_cast<unsigned long>(-1)))
    {
        refuse(refusal, "JPEG data refused: too many bytes");
        return {};
    }
    JpegErrorManager errors;
    Image result;
    if (!decodeJpegInto(bytes, numBytes, result, errors))
    {
        refuse(refusal, std::string("JPEG data refused: ") + errors.message);
        return {};
    }
    return result;
}
} // namespace

bool isPngData(const void* bytes, int64_t numBytes) noexcept
{
    static const uint8_t signature[8] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    return bytes != nullptr && numBytes >= 8 && std::memcmp(bytes, signature, 8) == 0;
}

bool isJpegData(const void* bytes, int64_t numBytes) noexcept
{
    const auto* b = static_cast<const uint8_t*>(bytes);
    return b != nullptr && numBytes >= 2 && b[0] == 0xFF && b[1] == 0xD8;
}

bool isTiffData(const void* bytes, int64_t numBytes) noexcept
{
    const auto* b = static_cast<const uint8_t*>(bytes);
    return b != nullptr && numBytes >= 2 && b[0] == b[1] && (b[0] == 'M' || b[0] == 'I');
}

Size<int32_t> readPngSize(const void* bytes, int64_t numBytes, std::string* refusal)
{
    const auto refused = [&](const std::string& reason) {
        if (refusal != nullptr)
            *refusal = reason;
        return Size<int32_t> {};
    };
    if (!isPngData(bytes, numBytes))
        return refused("the bytes are no PNG");
    if (!endsWithEndChunk(bytes, numBytes))
        return refused("PNG data refused: the end chunk is missing");
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    std::string reason;
    Size<int32_t> size;
    if (png_image_begin_read_from_memory(&png, bytes, static_cast<size_t>(numBytes)) == 0)
        reason = std::string("PNG data refused: ") + png.message;
    else if (!Image::sidesAllowed(png.width, png.height))
        reason = "PNG of " + sizeText(png.width, png.height) + " pixels refused";
    else
        size = { static_cast<int32_t>(png.width), static_cast<int32_t>(png.height) };
    png_image_free(&png);
    return reason.empty() ? size : refused(reason);
}

Image decodePicture(const void* bytes, int64_t numBytes, PictureFormat format, std::string* refusal)
{
    if (bytes == nullptr || numBytes < 1)
    {
        refuse(refusal, "no bytes for a picture");
        return {};
    }
    switch (format)
    {
        case PictureFormat::png:
            return decodePng(bytes, numBytes, refusal);
        case PictureFormat::jpeg:
            return decodeJpeg(bytes, numBytes, refusal);
        case PictureFormat::none:
            break;
    }
    if (refusal != nullptr)
        *refusal = "no decoder asked for";
    return {};
}
} // namespace d1framework
