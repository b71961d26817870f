/*
 * Builds small PNG and JPEG byte streams in memory for tests. makePng passes a layout and packed
 * rows to writePng, which drives libpng with a callback that appends each emitted chunk to the
 * output vector. makeJpeg has writeJpeg compress through libjpeg's memory destination into a
 * malloc'd buffer, then copies that buffer out and frees it. Both writers catch library errors
 * with a longjmp back to a setjmp point, which destroys the codec struct and returns false. The
 * public wrappers turn that failure into an empty vector, and makeRgbaPng is makePng with an 8-bit
 * RGBA layout and no palette.
 */
#include "framework/graphics/PictureFixtures.h"

// jpeglib.h expects size_t and FILE to be declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdlib>

namespace d1framework
{
namespace
{
// libpng write callback: png_get_io_ptr returns the vector given to png_set_write_fn, so the
// chunks are appended in the order libpng emits them.
void appendToVector(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Nothing is buffered outside the vector, so a flush has nothing to do.
void flushNothing(png_structp) {}

// Only plain data lives in this frame, so libpng's jump back skips no destructor.
bool writePng(const PngLayout& layout, int width, int height, const std::vector<uint8_t>& rows,
              std::vector<uint8_t>& out)
{
    // Null error and warning handlers select libpng's defaults, which on an error longjmp to
    // png_jmpbuf(png).
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    // setjmp returns 0 on the first pass. A later libpng error returns here with a nonzero value,
    // so the struct is destroyed and false is returned. A failed info allocation shares the same
    // cleanup.
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0)
    {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, appendToVector, flushNothing);
    // Interlacing is off, so the rows below are written once each, top to bottom.
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), layout.bitDepth,
                 layout.colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);

    // Sized for the largest PNG palette; the loop fills only the first numColours entries, taken
    // from layout.palette.
    png_color colours[256];
    png_byte alphas[256];
    const int numColours = layout.numColours;
    for (int i = 0; i < numColours; ++i)
    {
        colours[i] = { layout.palette[static_cast<size_t>(i)].red, layout.palette[static_cast<size_t>(i)].green,
                       layout.palette[static_cast<size_t>(i)].blue };
        alphas[i] = layout.palette[static_cast<size_t>(i)].alpha;
    }
    // Grey and RGB layouts leave numColours at 0, so only palette layouts get a PLTE chunk plus a
    // tRNS chunk with one alpha per entry.
    if (numColours > 0)
    {
        png_set_PLTE(png, info, colours, numColours);
        png_set_tRNS(png, info, alphas, numColours, nullptr);
    }
    // For grey or RGB pictures, tRNS instead names one colour that counts as transparent. All four
    // sample fields are set, and libpng uses the ones that match the colour type.
    if (layout.withTransparentColour)
    {
        png_color_16 colour {};
        colour.gray = layout.transparentGrey;
        colour.red = layout.transparentRed;
        colour.green = layout.transparentGreen;
        colour.blue = layout.transparentBlue;
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    png_write_info(png, info);
    // The row length comes from the buffer size, so rows must hold exactly height rows of equal
    // length. For example, 2 rows of 3 RGBA pixels passed as 24 bytes give 12 bytes per row.
    const size_t rowBytes = rows.size() / static_cast<size_t>(height);
    for (int y = 0; y < height; ++y)
        png_write_row(png, rows.data() + static_cast<size_t>(y) * rowBytes);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// libjpeg only sees the jpeg_error_mgr, so it must come first: that lets jpegFailed cast info->err
// back to the whole struct and reach the jump point.
struct JpegErrors
{
    jpeg_error_mgr base;
    jmp_buf returnPoint;
};

void jpegFailed(j_common_ptr info)
{
    // Replaces libjpeg's default error_exit, which would end the process, with a jump back into
    // writeJpeg.
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->returnPoint, 1);
}

bool writeJpeg(int width, int height, int components, const std::vector<uint8_t>& samples, bool progressive,
               unsigned char** buffer, unsigned long* size)
{
    jpeg_compress_struct info;
    JpegErrors errors;
    // The error manager has to be in place before jpeg_create_compress, because that call can
    // already report errors.
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegFailed;
    // A libjpeg error lands here after the jump, and jpeg_destroy_compress releases what the
    // compressor had allocated.
    if (setjmp(errors.returnPoint) != 0)
    {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    // jpeg_mem_dest allocates and grows *buffer itself and stores the final length in *size;
    // makeJpeg frees that buffer.
    jpeg_mem_dest(&info, buffer, size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    // Every count other than 1 is declared RGB, so callers pass only 1 or 3.
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so the colour space must be set first. TRUE limits
    // the quantisation tables to baseline values.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    // Replaces the single sequential scan with libjpeg's standard progressive scan script.
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height)
    {
        // next_scanline counts the rows already consumed, and each row starts width × components
        // bytes after the previous one. The const_cast only satisfies libjpeg's row type.
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + static_cast<size_t>(info.next_scanline) * width * components);
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Writes the end of the stream and settles the final *size.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}
} // namespace

std::vector<uint8_t> makePng(const PngLayout& layout, int width, int height, const std::vector<uint8_t>& rows)
{
    std::vector<uint8_t> out;
    // The callback may already have appended part of a stream before an error, so a failure clears
    // it.
    if (!writePng(layout, width, height, rows, out))
        out.clear();
    return out;
}

std::vector<uint8_t> makeRgbaPng(int width, int height, const std::vector<uint8_t>& rgba)
{
    return makePng({ PNG_COLOR_TYPE_RGBA, 8 }, width, height, rgba);
}

std::vector<uint8_t> makeJpeg(int width, int height, int components, const std::vector<uint8_t>& samples, bool progressive)
{
    // Starting from null lets jpeg_mem_dest allocate. The buffer is freed whether or not writing
    // succeeded, and free on null does nothing.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> out;
    if (writeJpeg(width, height, components, samples, progressive, &buffer, &size))
        out.assign(buffer, buffer + size);
    std::free(buffer);
    return out;
}
} // namespace d1framework
