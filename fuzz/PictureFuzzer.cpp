// Feeds arbitrary bytes to the readers of untrusted picture data: the D1IMG00 record
// reader and the PNG and JPEG decoders. The first byte chooses the reader.
#include "framework/foundation/MemoryBlock.h"
#include "framework/foundation/MemoryStream.h"
#include "framework/graphics/Image.h"
#include "framework/graphics/PictureDecoding.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
using namespace d1framework;

// The reason shows in the debugger's backtrace of the crash libFuzzer reports.
[[noreturn]] void fail(const char* why)
{
    volatile const char* reason = why;
    (void)reason;
    std::abort();
}

// A picture that came out of any reader must have a sound geometry and pixels that may be
// read and written from the first to the last line, border included.
void checkPicture(Image& image)
{
    if (image.isNull())
        return;
    if (image.getWidth() < 1 || image.getHeight() < 1 || image.getWidth() > Image::maxSide
        || image.getHeight() > Image::maxSide || image.getBorder() < 0 || image.getBorder() > Image::maxBorder
        || image.getStride() < (image.getWidth() + 2 * image.getBorder()) * 4)
        fail("unsound geometry");
    volatile uint8_t sink = 0;
    const int32_t border = image.getBorder();
    for (int32_t y = -border; y < image.getHeight() + border; y += 7)
        sink = sink + image.getPixelPointer(-border, y)[0] + image.getPixelPointer(image.getWidth() + border - 1, y)[3];
    image.flipVertically();
    image.premultiplyAlpha();
}

void fuzzRecord(const uint8_t* data, size_t size)
{
    MemoryStream stream(MemoryBlock(data, static_cast<int64_t>(size), false));
    Image image(3, 2, true, 1);
    const Image before = image;
    if (!image.readFromStream(stream))
    {
        if (image != before)
            fail("a refused record changed the image");
        return;
    }
    // What was read writes back as a record that reads again to the same geometry.
    MemoryStream written;
    if (!image.writeToStream(written))
        fail("writing back failed");
    written.setPosition(0);
    Image again;
    if (!again.readFromStream(written) || !written.isAtEnd() || again.getSize() != image.getSize()
        || again.getStride() != image.getStride() || again.getBorder() != image.getBorder())
        fail("the record did not survive a round trip");
    checkPicture(image);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t selector = data[0];
    ++data;
    --size;
    switch (selector % 4)
    {
        case 0:
            fuzzRecord(data, size);
            break;
        case 1:
        {
            Image image = Image::loadFromMemory(data, static_cast<int64_t>(size));
            checkPicture(image);
            break;
        }
        case 2:
        {
            Image image = decodePicture(data, static_cast<int64_t>(size), PictureFormat::png);
            checkPicture(image);
            break;
        }
        default:
        {
            Image image = decodePicture(data, static_cast<int64_t>(size), PictureFormat::jpeg);
            checkPicture(image);
            break;
        }
    }
    return 0;
}
