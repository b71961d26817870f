/*
 * Writes and reads RGBA PNG files through libpng. writePng checks the picture, has writeRows
 * encode it into a ".part" file, closes that file, then renames it onto the real name. It removes
 * the part file on any failure. writeRows uses libpng's setjmp error path: onError copies libpng's
 * message into the caller's error string and jumps back. readPng uses libpng's simplified
 * png_image interface to get 8-bit RGBA from any PNG.
 */
#include "PngFile.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <memory>

namespace picturegen
{
namespace
{
struct FileCloser
{
    // The deleter closes the file only if writePng leaves before it releases the pointer.
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

// libpng reports errors through longjmp; the handlers keep its message.
void onError(png_structp png, png_const_charp message)
{
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    // Jumps back to the setjmp in writeRows, which then cleans up and reports failure.
    png_longjmp(png, 1);
}

// Warnings are dropped so they neither print nor fail the write.
void onWarning(png_structp, png_const_charp)
{
}

bool writeRows(std::FILE* file, const RgbaPicture& picture, std::string& error)
{
    // The caller's error string is libpng's error pointer, which is where onError writes.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, onError, onWarning);
    if (png == nullptr)
    {
        error = "cannot start libpng";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // Row y starts at byte y × width × 4 of the packed buffer. The const_cast is needed because
    // libpng's row type is not const.
    std::vector<png_bytep> rows(size_t(picture.height));
    for (int y = 0; y < picture.height; ++y)
        rows[size_t(y)] = const_cast<png_bytep>(&picture.pixels[size_t(y) * size_t(picture.width) * 4]);
    // volatile because the variable is set between setjmp and a possible longjmp. Without it, its
    // value after the jump would be indeterminate.
    volatile bool written = false;
    // setjmp returns 0 on the first pass. After onError jumps, it returns nonzero, and control
    // skips to cleanup with written still false.
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0)
    {
        png_init_io(png, file);
        png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8, PNG_COLOR_TYPE_RGBA,
            PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // Every setting that shapes the bytes is fixed here rather than left to
        // the library's defaults.
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
        // These settings are fixed so the same pixels always produce the same file bytes.
        png_set_compression_level(png, 6);
        png_set_compression_mem_level(png, 8);
        png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
        png_set_compression_window_bits(png, 15);
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
        written = true;
    }
    else if (info == nullptr)
    {
        error = "cannot start libpng";
    }
    // When the info struct was never created, null is passed so that only the write struct is
    // freed.
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return written;
}
} // namespace

bool writePng(const std::string& path, const RgbaPicture& picture, std::string& error)
{
    // Empty or mismatched buffers are rejected before any file is made. A 2 by 3 picture must hold
    // exactly 24 bytes.
    if (picture.width <= 0 || picture.height <= 0
        || picture.pixels.size() != size_t(picture.width) * size_t(picture.height) * 4)
    {
        error = "no pixels for " + path;
        return false;
    }
    // Writing to a side file first means the real name never holds a half-written image.
    const std::string partPath = path + ".part";
    FilePointer file(std::fopen(partPath.c_str(), "wb"));
    if (!file)
    {
        error = "cannot create " + partPath;
        return false;
    }
    const bool written = writeRows(file.get(), picture, error);
    // The file is released and closed by hand so that a failed flush or close counts as a failure.
    const bool closed = std::fclose(file.release()) == 0;
    // A failed rename also lands here and removes the part file.
    if (!written || !closed || std::rename(partPath.c_str(), path.c_str()) != 0)
    {
        // libpng's or writeRows' own message is kept; the generic message only covers a failed
        // close or rename.
        if (written && error.empty())
            error = "cannot write " + path;
        std::remove(partPath.c_str());
        return false;
    }
    return true;
}

bool readPng(const std::string& path, RgbaPicture& picture, std::string& error)
{
    // The simplified interface needs a zeroed struct with its version set.
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0)
    {
        error = path + ": " + image.message;
        return false;
    }
    // Asks libpng to convert the data to 8-bit RGBA, whatever the file stores.
    image.format = PNG_FORMAT_RGBA;
    picture.width = int(image.width);
    picture.height = int(image.height);
    // PNG_IMAGE_SIZE gives width × height × 4 bytes for this format. A row stride of 0 means
    // tightly packed rows.
    picture.pixels.assign(PNG_IMAGE_SIZE(image), 0);
    if (png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr) == 0)
    {
        error = path + ": " + image.message;
        // On failure the picture keeps the new size and a zeroed buffer.
        png_image_free(&image);
        return false;
    }
    return true;
}
} // namespace picturegen
