// Writes the starting corpus of picture_fuzzer into the folder given as the only argument:
// each file is the fuzzer's selector byte followed by a valid record or picture.
#include "framework/foundation/MemoryStream.h"
#include "framework/graphics/Image.h"
#include "framework/graphics/PictureFixtures.h"

#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
using namespace d1framework;

// Writes the selector byte and then the bytes. It fails when the file cannot be opened, a write
// falls short or the close fails; the close comes first in the return, so it runs even after a
// failed write.
bool writeSeed(const std::string& folder, const std::string& name, uint8_t selector, const std::vector<uint8_t>& bytes)
{
    const std::string path = folder + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fputc(selector, file) != EOF && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// Serialises the image as a record into a memory stream and copies the stream's bytes, from the
// start up to its length, into a vector.
std::vector<uint8_t> recordOf(const Image& image)
{
    MemoryStream stream;
    image.writeToStream(stream);
    return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getLength());
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];

    Image bordered(3, 2, true, 2);
    bordered.fill(10, 20, 30, 255);
    std::vector<uint8_t> rgba;
    // 8 x 8 pixels of four bytes each, 256 bytes in all; the largest red value, 63 * 4 = 252,
    // still fits in a byte.
    for (int i = 0; i < 8 * 8; ++i)
        rgba.insert(rgba.end(), { static_cast<uint8_t>(i * 4), static_cast<uint8_t>(255 - i), 40, static_cast<uint8_t>(i * 3) });
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 16 * 16; ++i)
        rgb.insert(rgb.end(), { static_cast<uint8_t>(i), static_cast<uint8_t>(i * 7), 90 });

    PngLayout palette { PNG_COLOR_TYPE_PALETTE, 2, 3, { { { 255, 0, 0, 255 }, { 0, 255, 0, 128 }, { 0, 0, 255, 0 } } } };
    PngLayout grey16 { PNG_COLOR_TYPE_GRAY, 16 };
    PngLayout greyTransparent { PNG_COLOR_TYPE_GRAY, 8, 0, {}, true, 7 };

    // Each call comes before && ok, so a failed seed does not skip the seeds after it.
    bool ok = true;
    // The fuzzer takes the selector modulo 4: 0 reaches the record reader, 1 the general loader, 2
    // the PNG decoder and 3 the JPEG decoder.
    ok = writeSeed(folder, "record-null", 0, recordOf(Image())) && ok;
    ok = writeSeed(folder, "record-1x1", 0, recordOf(Image(1, 1, true, 0))) && ok;
    ok = writeSeed(folder, "record-bordered", 0, recordOf(bordered)) && ok;
    ok = writeSeed(folder, "png-rgba", 1, makeRgbaPng(8, 8, rgba)) && ok;
    // At 2 bits per pixel an 8-pixel row takes 2 bytes, so 4 bytes fill the 8 x 2 picture.
    ok = writeSeed(folder, "png-palette", 2, makePng(palette, 8, 2, std::vector<uint8_t>(4, 0x1B))) && ok;
    // At 16 bits per pixel a 4-pixel row takes 8 bytes, so two rows need 16.
    ok = writeSeed(folder, "png-grey16", 2, makePng(grey16, 4, 2, std::vector<uint8_t>(16, 0x80))) && ok;
    ok = writeSeed(folder, "png-grey-trns", 1, makePng(greyTransparent, 4, 4, std::vector<uint8_t>(16, 7))) && ok;
    ok = writeSeed(folder, "jpeg-colour", 1, makeJpeg(16, 16, 3, rgb)) && ok;
    ok = writeSeed(folder, "jpeg-progressive", 3, makeJpeg(16, 16, 3, rgb, true)) && ok;
    ok = writeSeed(folder, "jpeg-grey", 3, makeJpeg(8, 8, 1, std::vector<uint8_t>(64, 100))) && ok;
    if (!ok)
        std::fprintf(stderr, "could not write every seed into %s\n", folder.c_str());
    return ok ? 0 : 1;
}
