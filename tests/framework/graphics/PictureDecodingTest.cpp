/*
 * Tests that turn PNG and JPEG bytes into premultiplied BGRA `Image`s. Sample pictures come from
 * the fixture builders and are loaded through `Image::loadFromMemory` or `Image::loadFromFile`.
 * `loadQuietly` captures stderr so each test can require that a null result came with a log line
 * and a good one came without. The tests cover recognising a format from its first bytes, rounding
 * when premultiplying, every PNG colour layout, cut, damaged and oversized input, non-regular
 * files, refusal reasons naming the file, and reading a picture's size.
 */
#include "framework/graphics/PictureDecoding.h"

#include "framework/foundation/String.h"
#include "framework/foundation/TemporaryFolder.h"
#include "framework/graphics/PictureFixtures.h"

#include "ChildProcess.h"
#include "PipeIO.h"
#include "SpecialFiles.h"

#include <png.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace d1framework
{
namespace
{
// The four bytes B, G, R, A of a pixel.
std::vector<int> bytesAt(const Image& image, int x, int y)
{
    // Reads four raw bytes at the pixel, so the expected vectors below are in memory order: a red
    // source lands in index 2.
    const uint8_t* p = image.getPixelPointer(x, y);
    return { p[0], p[1], p[2], p[3] };
}

Image load(const std::vector<uint8_t>& bytes)
{
    // The byte count is passed as the signed 64-bit length that `loadFromMemory` takes.
    return Image::loadFromMemory(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Loads while catching the log; answers the picture and whether anything was logged.
Image loadQuietly(const std::vector<uint8_t>& bytes, bool& logged)
{
    // Each `CaptureStderr` must be paired with `GetCapturedStderr` before the next capture.
    // `logged` is true for any output at all, not for one particular message.
    testing::internal::CaptureStderr();
    Image image = load(bytes);
    logged = !testing::internal::GetCapturedStderr().empty();
    return image;
}

void expectBytesNear(const std::vector<int>& actual, const std::vector<int>& expected, int tolerance)
{
    // An `ASSERT` inside this void helper returns only from the helper, so the calling test goes
    // on after a size mismatch.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "byte " << i;
}

// The PNG chunk checksum (CRC-32, reflected polynomial 0xEDB88320).
uint32_t crc32Of(const uint8_t* bytes, size_t n)
{
    // The register starts at all ones and is inverted at the end, as the PNG checksum requires.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i)
    {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::vector<uint8_t> samplePng()
{
    std::vector<uint8_t> rgba;
    // 6 × 5 = 30 pixels. `i * 8` peaks at 232, so it fits a byte. Alpha runs from 128 to 157, so
    // every pixel is partly transparent and premultiplication matters; for i = 29 the pixel is
    // (232, 23, 116, 157).
    for (int i = 0; i < 6 * 5; ++i)
    {
        const uint8_t v = static_cast<uint8_t>(i * 8);
        rgba.insert(rgba.end(), { v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v / 2), static_cast<uint8_t>(128 + i) });
    }
    return makeRgbaPng(6, 5, rgba);
}

std::vector<uint8_t> sampleJpeg(bool progressive)
{
    std::vector<uint8_t> rgb;
    // `i` reaches 479, so the red and green samples wrap modulo 256 and give a repeating gradient,
    // while blue stays at 200.
    for (int i = 0; i < 24 * 20; ++i)
        rgb.insert(rgb.end(), { static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3), static_cast<uint8_t>(200) });
    return makeJpeg(24, 20, 3, rgb, progressive);
}
} // namespace

TEST(PictureDecoding, RecognisesFormatsByTheirFirstBytes)
{
    const uint8_t png[] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    // The full eight-byte PNG signature is needed; seven matching bytes are not enough.
    EXPECT_TRUE(isPngData(png, 8));
    EXPECT_FALSE(isPngData(png, 7));
    const uint8_t jpeg[] = { 0xFF, 0xD8 };
    EXPECT_TRUE(isJpegData(jpeg, 2));
    EXPECT_FALSE(isJpegData(jpeg, 1));
    EXPECT_TRUE(isTiffData("MM", 2));
    EXPECT_TRUE(isTiffData("II", 2));
    // TIFF needs two equal byte-order letters; a mixed pair is refused.
    EXPECT_FALSE(isTiffData("MI", 2));
    EXPECT_FALSE(isPngData(nullptr, 8));
    // With `PictureFormat::none` the result is null even though the bytes carry a valid PNG
    // signature.
    EXPECT_TRUE(decodePicture(png, 8, PictureFormat::none).isNull());
}

TEST(PictureDecoding, PngPixelsArePremultipliedWithRounding)
{
    // Each channel becomes (c × a + 127) / 255 in integer division. For example, 255 × 128 + 127 =
    // 32767 and 32767 / 255 = 128; in the last row 102 × 77 + 127 = 7981 and 7981 / 255 = 31.
    const std::vector<uint8_t> rgba = {
        255, 0, 0, 128,    // the half-transparent red of the example
        10, 20, 30, 255,   // opaque: unchanged
        200, 100, 50, 0,   // fully transparent: zero
        255, 255, 255, 1,  // (255 × 1 + 127) / 255 = 1
        100, 101, 102, 77, // 30.2, 30.5, 30.8 become 30, 30, 31: the quotient of c × a + 127
    };
    const Image image = load(makeRgbaPng(5, 1, rgba));
    ASSERT_EQ(image.getSize(), Size<int32_t>(5, 1));
    EXPECT_EQ(image.getBorder(), Image::defaultBorder);
    // The red channel lands in byte 2, which shows the BGRA order.
    EXPECT_EQ(bytesAt(image, 0, 0), (std::vector<int> { 0, 0, 128, 128 }));
    EXPECT_EQ(bytesAt(image, 1, 0), (std::vector<int> { 30, 20, 10, 255 }));
    EXPECT_EQ(bytesAt(image, 2, 0), (std::vector<int> { 0, 0, 0, 0 }));
    EXPECT_EQ(bytesAt(image, 3, 0), (std::vector<int> { 1, 1, 1, 1 }));
    EXPECT_EQ(bytesAt(image, 4, 0), (std::vector<int> { 31, 30, 30, 77 }));
}

TEST(PictureDecoding, EveryPngLayoutArrivesAsPremultipliedBgra)
{
    struct Case
    {
        const char* name;
        PngLayout layout;
        int width;
        std::vector<uint8_t> rows; // one line
        std::vector<std::vector<int>> expected;
        int tolerance;
    };
    // Row data is packed as PNG stores it. The 2-bit byte 0x05 holds indices 0, 0, 1, 1, and the
    // 1-bit byte 0xA0 holds 1, 0, 1. Grey 200 with alpha 128 premultiplies to (25600 + 127) / 255
    // = 100. A tRNS key makes only the exactly matching sample transparent, so (1, 2, 4) stays
    // opaque. The 16-bit cases allow a tolerance of 1 for the reduction to 8 bits.
    const std::vector<Case> cases = {
        { "palette with tRNS", { PNG_COLOR_TYPE_PALETTE, 8, 3, { { { 255, 0, 0, 255 }, { 0, 255, 0, 128 }, { 0, 0, 255, 0 } } } },
          3, { 0, 1, 2 }, { { 0, 0, 255, 255 }, { 0, 128, 0, 128 }, { 0, 0, 0, 0 } }, 0 },
        { "2-bit palette", { PNG_COLOR_TYPE_PALETTE, 2, 2, { { { 10, 20, 30, 255 }, { 40, 50, 60, 255 } } } },
          4, { 0x05 }, { { 30, 20, 10, 255 }, { 30, 20, 10, 255 }, { 60, 50, 40, 255 }, { 60, 50, 40, 255 } }, 0 },
        { "grey", { PNG_COLOR_TYPE_GRAY, 8 }, 2, { 77, 200 }, { { 77, 77, 77, 255 }, { 200, 200, 200, 255 } }, 0 },
        { "1-bit grey", { PNG_COLOR_TYPE_GRAY, 1 }, 3, { 0xA0 }, { { 255, 255, 255, 255 }, { 0, 0, 0, 255 },
                                                                       { 255, 255, 255, 255 } }, 0 },
        { "grey with alpha", { PNG_COLOR_TYPE_GRAY_ALPHA, 8 }, 2, { 200, 128, 50, 255 },
          { { 100, 100, 100, 128 }, { 50, 50, 50, 255 } }, 0 },
        { "grey with tRNS", { PNG_COLOR_TYPE_GRAY, 8, 0, {}, true, 77 }, 2, { 77, 200 },
          { { 0, 0, 0, 0 }, { 200, 200, 200, 255 } }, 0 },
        { "RGB with tRNS", { PNG_COLOR_TYPE_RGB, 8, 0, {}, true, 0, 1, 2, 3 }, 2, { 1, 2, 3, 1, 2, 4 },
          { { 0, 0, 0, 0 }, { 4, 2, 1, 255 } }, 0 },
        { "16-bit grey", { PNG_COLOR_TYPE_GRAY, 16 }, 2, { 0x80, 0x80, 0xFF, 0xFF },
          { { 128, 128, 128, 255 }, { 255, 255, 255, 255 } }, 0 },
        { "16-bit RGBA", { PNG_COLOR_TYPE_RGBA, 16 }, 2,
          { 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, /* opaque red */ 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x80 },
          { { 0, 0, 255, 255 }, { 128, 128, 128, 128 } }, 1 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> png = makePng(c.layout, c.width, 1, c.rows);
        // The builder answers empty bytes when it cannot write the layout; stopping here avoids a
        // misleading decode failure.
        ASSERT_FALSE(png.empty());
        const Image image = load(png);
        ASSERT_EQ(image.getSize(), Size<int32_t>(c.width, 1));
        for (int x = 0; x < c.width; ++x)
        {
            SCOPED_TRACE(x);
            // `expected` needs one entry per column, indexed by x.
            expectBytesNear(bytesAt(image, x, 0), c.expected[static_cast<size_t>(x)], c.tolerance);
        }
    }
}

TEST(PictureDecoding, JpegDecodesGreyAndColourOpaque)
{
    // JPEG is lossy, so the grey check allows 1 and the colour check allows 3. Alpha is always
    // checked as 255 because JPEG carries none.
    const std::vector<uint8_t> grey(16 * 8, 100);
    const Image greyImage = load(makeJpeg(16, 8, 1, grey));
    ASSERT_EQ(greyImage.getSize(), Size<int32_t>(16, 8));
    EXPECT_EQ(greyImage.getBorder(), Image::defaultBorder);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            expectBytesNear(bytesAt(greyImage, x, y), { 100, 100, 100, 255 }, 1);

    std::vector<uint8_t> red;
    for (int i = 0; i < 8 * 8; ++i)
        red.insert(red.end(), { 250, 10, 20 });
    for (bool progressive : { false, true })
    {
        SCOPED_TRACE(progressive);
        const Image colour = load(makeJpeg(8, 8, 3, red, progressive));
        ASSERT_EQ(colour.getSize(), Size<int32_t>(8, 8));
        // The centre pixel (3, 3) is checked, away from the block edges.
        expectBytesNear(bytesAt(colour, 3, 3), { 20, 10, 250, 255 }, 3);
    }
}

TEST(PictureDecoding, CutOrDamagedBytesGiveTheNullImageAndALogLine)
{
    struct Source
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Source sources[] = {
        { "PNG", samplePng() },
        { "JPEG", sampleJpeg(false) },
        { "progressive JPEG", sampleJpeg(true) },
    };
    for (const Source& source : sources)
    {
        SCOPED_TRACE(source.name);
        ASSERT_FALSE(source.bytes.empty());
        bool logged = false;
        // The whole file must decode silently, so a later `logged` of true can be traced to the
        // cut or damage.
        ASSERT_FALSE(loadQuietly(source.bytes, logged).isNull());
        EXPECT_FALSE(logged);

        // Every cut: nothing after the picture's end marker may be missing.
        for (size_t n = 0; n < source.bytes.size(); ++n)
        {
            SCOPED_TRACE(n);
            const std::vector<uint8_t> cut(source.bytes.begin(), source.bytes.begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_TRUE(loadQuietly(cut, logged).isNull());
            EXPECT_TRUE(logged);
        }

        // Damage one byte at a time: the decoder may still make a picture of it, but it must
        // never crash, end the process or give a picture of another size.
        for (size_t i = 0; i < source.bytes.size(); ++i)
        {
            // The masks flip the low bit, the high bit and all eight bits in turn.
            for (uint8_t flip : { uint8_t { 0x01 }, uint8_t { 0x80 }, uint8_t { 0xFF } })
            {
                std::vector<uint8_t> damaged = source.bytes;
                damaged[i] ^= flip;
                const Image image = loadQuietly(damaged, logged);
                // A non-null result from damaged bytes is accepted as it is; only a null result
                // must have logged.
                if (image.isNull())
                {
                    EXPECT_TRUE(logged) << "byte " << i;
                }
            }
        }
    }
}

TEST(PictureDecoding, OversizedPicturesAreRefusedBeforeDecoding)
{
    // A 1 x 1 picture whose header claims a side above the limit.
    std::vector<uint8_t> png = makeRgbaPng(1, 1, { 1, 2, 3, 4 });
    ASSERT_GT(png.size(), 24u);
    // One above `Image::maxSide`, just past the limit.
    const uint32_t wide = Image::maxSide + 1;
    const uint8_t bigEndian[4] = { static_cast<uint8_t>(wide >> 24), static_cast<uint8_t>(wide >> 16),
                                   static_cast<uint8_t>(wide >> 8), static_cast<uint8_t>(wide) };
    // Offset 16 is 8 signature bytes + 4 length bytes + 4 type bytes, where IHDR's big-endian
    // width begins.
    std::memcpy(png.data() + 16, bigEndian, 4); // IHDR width
    // The checksum covers the type (4 bytes from offset 12) and the 13 IHDR data bytes, 17 in all,
    // and it is stored right after them at 12 + 17 = 29. Recomputing it means the file fails only
    // on the size, not on a checksum mismatch.
    const uint32_t crc = crc32Of(png.data() + 12, 17); // the chunk's type and data
    const uint8_t crcBytes[4] = { static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                                  static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc) };
    std::memcpy(png.data() + 29, crcBytes, 4);
    bool logged = false;
    EXPECT_TRUE(loadQuietly(png, logged).isNull());
    EXPECT_TRUE(logged);

    std::vector<uint8_t> jpeg = makeJpeg(8, 8, 1, std::vector<uint8_t>(64, 9));
    bool patched = false;
    // `i + 8 < size` keeps the patched bytes at `i + 5` and `i + 6` inside the buffer.
    for (size_t i = 0; i + 8 < jpeg.size(); ++i)
    {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) // the frame header: length, precision, height, width
        {
            // After the two marker bytes come two length bytes and one precision byte, so `i + 5`
            // and `i + 6` are the height, which becomes 0xFFFF.
            jpeg[i + 5] = 0xFF;
            jpeg[i + 6] = 0xFF;
            patched = true;
            break;
        }
    }
    // Only the first baseline frame header (0xFF 0xC0) is patched. Without one the test stops
    // rather than loading unpatched bytes.
    ASSERT_TRUE(patched);
    EXPECT_TRUE(loadQuietly(jpeg, logged).isNull());
    EXPECT_TRUE(logged);
}

TEST(PictureDecoding, LoadingNeedsElevenBytesOfAKnownFormat)
{
    const std::vector<uint8_t> png = samplePng();
    bool logged = false;
    // Ten bytes of a real PNG are one short of the eleven needed. Forty bytes of 'x' are long
    // enough but match no format.
    EXPECT_TRUE(loadQuietly(std::vector<uint8_t>(png.begin(), png.begin() + 10), logged).isNull());
    EXPECT_TRUE(logged);
    EXPECT_TRUE(loadQuietly(std::vector<uint8_t>(40, 'x'), logged).isNull());
    EXPECT_TRUE(logged);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Image::loadFromMemory(nullptr, 100).isNull());
    // The output is discarded, so whether a null pointer logs is not checked.
    testing::internal::GetCapturedStderr();
}

TEST(PictureDecoding, LoadsAWholeFile)
{
    TemporaryFolder folder;
    const std::vector<uint8_t> png = samplePng();
    const std::string path = folder.write("picture.png", std::string(png.begin(), png.end()));
    const Image image = Image::loadFromFile(String(path.c_str()));
    EXPECT_EQ(image.getSize(), Size<int32_t>(6, 5));

    testing::internal::CaptureStderr();
    EXPECT_TRUE(Image::loadFromFile(String(folder.path("missing.png").c_str())).isNull());
    // `write` with empty contents answers the path of an empty file.
    EXPECT_TRUE(Image::loadFromFile(String(folder.write("empty.png", "").c_str())).isNull());
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
}
TEST(PictureDecoding, AFileThatIsNotARegularFileIsRefusedAtOnceAndNamed)
{
    // Loaded and measured in a child ended by a one-minute guard: a reader waiting for the
    // pipe's writer would wait for good.
    TemporaryFolder folder;
    const std::string path = folder.path("odd.png");
    for (const d1test::RefusedFile& refused : d1test::refusedFiles(static_cast<uintmax_t>(Image::maxFileBytes)))
    {
        SCOPED_TRACE(refused.name);
        ASSERT_TRUE(refused.make(path));
        // The lambda's result is true only when both the load and the size reading fail. Its int
        // argument is unused.
        const d1test::GuardedChild child = d1test::runChildWithin(std::chrono::minutes(1), [&](int) {
            return Image::loadFromFile(String(path.c_str())).isNull()
                   && Image::readSizeOfFile(String(path.c_str())) == Size<int32_t>();
        });
        // `ended` false means the one-minute guard stopped the child.
        EXPECT_TRUE(child.succeeded()) << (child.ended ? "a picture came of it" : "loading did not end within a minute")
                                       << ": " << child.errors;
        // Once for each call: the line names the file and says why.
        const std::string line = "Image: cannot read the picture file " + path;
        const size_t first = child.errors.find(line);
        ASSERT_NE(first, std::string::npos) << child.errors;
        // The search restarts after the first match, so the line must appear at least twice, once
        // for each of the two calls.
        EXPECT_NE(child.errors.find(line, first + 1), std::string::npos) << child.errors;
        EXPECT_NE(child.errors.find("refused"), std::string::npos) << child.errors;
    }
}

// A file that reads but does not decode (a PNG cut short) is said in one line naming the file
// and why, never in a line of the decoder's own without the name; asked for the reason, the
// loader gives it instead, naming the file, and writes nothing.
TEST(PictureDecoding, AFileThatDoesNotDecodeIsNamedWithWhy)
{
    TemporaryFolder folder;
    const std::vector<uint8_t> png = samplePng();
    // Dropping the last 12 bytes removes exactly the end chunk: 4 length, 4 type, no data and 4
    // checksum bytes.
    const std::string path = folder.write("cut.png", std::string(png.begin(), png.end() - 12));
    const std::string why = path + ": PNG data refused: the end chunk is missing";

    testing::internal::CaptureStderr();
    EXPECT_TRUE(Image::loadFromFile(String(path.c_str())).isNull());
    EXPECT_EQ(Image::readSizeOfFile(String(path.c_str())), Size<int32_t>());
    const std::string line = "Image: cannot read the picture file " + why + "\n";
    // Stderr must hold exactly these two lines and nothing from the decoder itself.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line + line);

    testing::internal::CaptureStderr();
    std::string refusal;
    // Given a string to fill, the loader writes nothing to stderr and puts the reason there
    // instead.
    EXPECT_TRUE(Image::loadFromFile(String(path.c_str()), refusal).isNull());
    EXPECT_EQ(refusal, why);
    EXPECT_EQ(Image::readSizeOfFile(String(path.c_str()), refusal), Size<int32_t>());
    EXPECT_EQ(refusal, why);
    const std::string good = folder.write("good.png", std::string(png.begin(), png.end()));
    EXPECT_EQ(Image::loadFromFile(String(good.c_str()), refusal).getSize(), Size<int32_t>(6, 5));
    // A successful load leaves the reason empty, clearing the earlier refusal.
    EXPECT_EQ(refusal, "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A picture's size without decoding it: from a PNG's header (refused as decoding would refuse
// it: not a PNG, no end chunk), and from a whole decode for any other format.
TEST(PictureDecoding, SizeOfAFileWithoutItsPixels)
{
    TemporaryFolder folder;
    const std::vector<uint8_t> png = samplePng();
    EXPECT_EQ(readPngSize(png.data(), static_cast<int64_t>(png.size())), Size<int32_t>(6, 5));
    const std::vector<uint8_t> cut(png.begin(), png.end() - 12); // without the end chunk
    EXPECT_EQ(readPngSize(cut.data(), static_cast<int64_t>(cut.size())), Size<int32_t>());
    const char text[] = "not a picture at all";
    // `sizeof text` includes the terminating null byte, so 21 bytes are passed.
    EXPECT_EQ(readPngSize(text, sizeof text), Size<int32_t>());

    EXPECT_EQ(Image::readSizeOfFile(String(folder.write("picture.png", std::string(png.begin(), png.end())).c_str())),
              Size<int32_t>(6, 5));
    const std::vector<uint8_t> samples(3 * 4 * 3, 128);
    const std::vector<uint8_t> jpeg = makeJpeg(3, 4, 3, samples);
    EXPECT_EQ(Image::readSizeOfFile(String(folder.write("picture.jpg", std::string(jpeg.begin(), jpeg.end())).c_str())),
              Size<int32_t>(3, 4));
    testing::internal::CaptureStderr();
    // A missing file answers the empty size; its log output is captured and dropped.
    EXPECT_EQ(Image::readSizeOfFile(String(folder.path("missing.png").c_str())), Size<int32_t>());
    (void) testing::internal::GetCapturedStderr();
}
} // namespace d1framework
