/*
 * Tests the resampler at three levels: tap-count selection, fixed-point windowed-sinc kernels
 * checked against a double-precision reference, and whole pictures through resizeImage and
 * resampleImage. Inputs are random premultiplied pixels or flat, impulse and step patterns, so
 * each output can be predicted from makeResamplerKernel's weights. Tests that take a ResamplerPath
 * run on each path availablePaths returns. They expect the vector paths to match the scalar path
 * bit for bit, to write only inside the listed rectangles, and to keep every colour byte at or
 * below its alpha.
 */
#include "framework/graphics/Resampler.h"

#include "framework/graphics/ResamplerRows.h"
#include "framework/graphics/ImagePixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace d1framework
{
namespace
{
// A fixed seed makes a failing case repeatable; the seed is printed in the traces.
constexpr unsigned seed = 20261212;

// Alpha is drawn from 0–255 and each colour byte from 0..alpha, so every pixel is valid
// premultiplied. Alpha 0 skips the draws and gives the all-zero pixel.
uint32_t randomPremultiplied(std::mt19937& random)
{
    const uint32_t alpha = random() % 256;
    uint32_t p = alpha << 24;
    for (int shift = 0; shift < 24; shift += 8)
        p |= (alpha == 0 ? 0 : random() % (alpha + 1)) << shift;
    return p;
}

Image randomImage(std::mt19937& random, int width, int height)
{
    const Image image(width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            setPixel(image, x, y, randomPremultiplied(random));
    return image;
}

// The premultiplied rule: no colour byte may exceed the alpha byte.
bool colourWithinAlpha(uint32_t p)
{
    const uint32_t alpha = p >> 24;
    return (p & 0xFF) <= alpha && (p >> 8 & 0xFF) <= alpha && (p >> 16 & 0xFF) <= alpha;
}

// Scalar is always tested. SSE2 and AVX2 are added only where isResamplerPathAvailable allows, so
// the tests run on any CPU.
std::vector<ResamplerPath> availablePaths()
{
    std::vector<ResamplerPath> paths { ResamplerPath::scalar };
    for (ResamplerPath path : { ResamplerPath::sse2, ResamplerPath::avx2 })
        if (isResamplerPathAvailable(path))
            paths.push_back(path);
    return paths;
}

const char* pathName(ResamplerPath path)
{
    switch (path)
    {
        case ResamplerPath::scalar: return "scalar";
        case ResamplerPath::sse2: return "sse2";
        case ResamplerPath::avx2: return "avx2";
        case ResamplerPath::automatic: break;
    }
    // automatic breaks out of the switch and gets its name here.
    return "automatic";
}

// The analytic windowed sinc, normalised in double precision.
std::vector<double> referenceKernel(double position, double scale, int numTaps)
{
    const double pi = 3.14159265358979323846;
    // Only the fraction matters. Tap k sits k − numTaps/2 − fraction from the position: with 8
    // taps at 10.25, tap 4 is source pixel 10 at offset −0.25.
    const double fraction = position - std::floor(position);
    // Enlarging, with scale below 1, keeps the sinc at unit width; reducing widens it by the
    // scale, so it passes less fine detail.
    const double stretch = std::max(1.0, scale);
    std::vector<double> kernel(static_cast<size_t>(numTaps));
    double sum = 0.0;
    for (int k = 0; k < numTaps; ++k)
    {
        const double theta = (k - fraction) * 2.0 * pi / numTaps;
        // θ is negative only for k = 0 with a nonzero fraction, and that tap gets weight 0.
        // Elsewhere the window is a squared raised cosine over one period.
        const double window = theta < 0.0 ? 0.0 : std::pow(0.5 - 0.5 * std::cos(theta), 2.0);
        const double z = (k - numTaps / 2 - fraction) * pi / stretch;
        // The limit of sin z / z at 0.
        const double sinc = z == 0.0 ? 1.0 : std::sin(z) / z;
        kernel[static_cast<size_t>(k)] = window * sinc;
        sum += window * sinc;
    }
    // Dividing by the sum makes the weights add up to 1, which is what keeps flat areas flat.
    for (double& w : kernel)
        w /= sum;
    return kernel;
}
} // namespace

TEST(Resampler, TapCounts)
{
    struct Case { float scale; int taps; int expected; };
    // Taps −1 derives the count as trunc(4 × scale) + 4, e.g. 1.5 gives 6 + 4 = 10. Any count,
    // derived or given, is kept in 8..32 and rounded down to even, and a given count ignores the
    // scale, as the last case shows.
    const Case cases[] = {
        { 1.0f, -1, 8 },   // trunc(4) + 4
        { 2.0f, -1, 12 },
        { 8.0f, -1, 32 },  // 36 limited
        { 1.5f, -1, 10 },
        { 1.75f, -1, 10 }, // trunc(7) + 4 = 11, rounded down to even
        { 0.25f, -1, 8 },  // 5 raised to 8
        { 1e30f, -1, 32 },
        { 1.0f, 40, 32 },
        { 1.0f, 3, 8 },
        { 1.0f, 9, 8 },    // odd explicit counts round down to even
        { 1.0f, 11, 10 },
        { 1.0f, 33, 32 },
        { 2.0f, 8, 8 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " taps " << c.taps);
        EXPECT_EQ(getResamplerTapCount(c.scale, c.taps), c.expected);
    }
}

TEST(Resampler, KernelsSumToTheUnitAndFollowTheWindowedSinc)
{
    // Scales below 1 enlarge and scales above 1 reduce, both within the 8..32 tap range.
    const float scales[] = { 0.25f, 0.5f, 0.75f, 1.0f, 1.5f, 2.0f, 3.0f, 8.0f };
    const int tapCounts[] = { 8, 10, 12, 16, 32 };
    for (float scale : scales)
        for (int taps : tapCounts)
            for (float position : { 10.0f, 10.125f, 10.5f, 10.75f, 10.9999f })
            {
                SCOPED_TRACE(testing::Message() << "scale " << scale << " taps " << taps << " position " << position);
                int16_t weights[resamplerMaxTaps] = {};
                const int start = makeResamplerKernel(position, scale, taps, 100, weights);
                // The kernel starts taps/2 pixels before the whole part, e.g. 8 taps at 10.75
                // start at source pixel 6.
                EXPECT_EQ(start, 10 - taps / 2);
                const std::vector<double> reference = referenceKernel(position, scale, taps);
                int sum = 0;
                for (int k = 0; k < taps; ++k)
                {
                    sum += weights[k];
                    // Each integer weight lies within one step of the reference scaled to
                    // resamplerWeightUnit.
                    EXPECT_NEAR(weights[k], reference[static_cast<size_t>(k)] * resamplerWeightUnit, 1.0) << "tap " << k;
                }
                // The exact sum shows the rounded weights were adjusted to add up to the unit.
                EXPECT_EQ(sum, resamplerWeightUnit);
            }

    // At scale 1 a whole position is the source pixel itself.
    int16_t weights[resamplerMaxTaps] = {};
    // At fraction 0 tap 4 sits on source pixel 5, where the sinc is 1. Every other tap lands at a
    // whole offset, where the sinc is 0.
    makeResamplerKernel(5.0f, 1.0f, 8, 100, weights);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(weights[k], k == 4 ? resamplerWeightUnit : 0) << k;
}

// The default editor is one 2:1 resample of its design-size picture; unnormalised weights made
// flat white come out darker and translucent (228 at 2:1).
TEST(Resampler, FlatColourStaysExactlyFlatAtEveryScale)
{
    const double factors[] = { 0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0 };
    // Opaque white, an opaque colour, half-alpha premultiplied, the smallest nonzero pixel and
    // fully transparent.
    const uint32_t colours[] = { 0xFFFFFFFFu, 0xFF336699u, 0x80402010u, 0x01010101u, 0x00000000u };
    const int sourceWidth = 96, sourceHeight = 64;
    for (double factor : factors)
        for (int taps : { -1, 8, 16 })
            for (uint32_t colour : colours)
            {
                SCOPED_TRACE(testing::Message() << "factor " << factor << " taps " << taps << " colour " << std::hex << colour);
                const Image source(sourceWidth, sourceHeight, false);
                fillImage(source, colour);
                // For example, factor 0.75 turns 96 × 64 into 72 × 48.
                const int width = static_cast<int>(sourceWidth * factor);
                const int height = static_cast<int>(sourceHeight * factor);
                const Image result = resizeImage(source, { width, height }, taps);
                ASSERT_EQ(result.getWidth(), width);
                // Away from the edges, where taps reach into the transparent border.
                const double scale = 1.0 / factor;
                // The taps reach at most resamplerMaxTaps/2 + 1 source pixels, which span that
                // distance times the factor in output pixels. Rounding up and adding one keeps the
                // checked area clear of the border.
                const int margin = static_cast<int>(std::ceil((resamplerMaxTaps / 2 + 1) / scale)) + 1;
                int wrong = 0;
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                    {
                        const uint32_t p = pixelAt(result, x, y);
                        // Every pixel, edge pixels included, must stay premultiplied.
                        EXPECT_TRUE(colourWithinAlpha(p));
                        const bool inside = x >= margin && y >= margin && x < width - margin && y < height - margin;
                        if (inside && p != colour)
                            ++wrong;
                    }
                // Only inner pixels must equal the colour exactly; edge pixels may blend with the
                // border.
                EXPECT_EQ(wrong, 0);
            }
}

// Grey 100 with one pixel of 200, enlarged twice along the rows: the pixels around the impulse
// follow the kernel, with the windowed sinc's zero crossings and negative lobes.
TEST(Resampler, ImpulseGivesTheKernelShape)
{
    // All three rows are the same and the height stays 3, so row 1 shows only the horizontal pass.
    const Image source(32, 3, false);
    fillImage(source, 0xFF646464u);
    for (int y = 0; y < 3; ++y)
        setPixel(source, 16, y, 0xFFC8C8C8u);
    for (ResamplerPath path : availablePaths())
    {
        SCOPED_TRACE(pathName(path));
        const Image destination(64, 3, true);
        const Rectangle<int32_t> whole { 0, 0, 64, 3 };
        // 32 columns become 64, i.e. scale 0.5 with 8 taps.
        resampleImage(source, destination, &whole, 1, 8, path);
        std::vector<int> row(64);
        for (int x = 0; x < 64; ++x)
            row[static_cast<size_t>(x)] = static_cast<int>(pixelAt(destination, x, 1) & 0xFF);

        for (int x = 20; x < 44; ++x)
        {
            int16_t weights[resamplerMaxTaps] = {};
            // Output x reads source position x × 0.5, so x = 32 lands exactly on the impulse at
            // 16.
            const int start = makeResamplerKernel(static_cast<float>(x) * 0.5f, 0.5f, 8, 32, weights);
            // Index of the tap that reads column 16. Outside 0..7 the impulse is out of reach and
            // contributes nothing.
            const int tap = 16 - start;
            const int w = tap >= 0 && tap < 8 ? weights[tap] : 0;
            // The weights add up to the unit, so the grey background gives 100 × unit and the
            // impulse adds its extra 100 times its own weight, rounded at half a unit. At x = 32
            // the weight is the whole unit, which gives 200.
            const int expected = (100 * resamplerWeightUnit + 100 * w + resamplerWeightUnit / 2) >> resamplerWeightBits;
            EXPECT_EQ(row[static_cast<size_t>(x)], expected) << x;
            // The alpha byte stays 255 for every output checked.
            EXPECT_EQ(pixelAt(destination, x, 1) >> 24, 255u);
        }
        EXPECT_EQ(row[32], 200);
        EXPECT_EQ(row[30], 100); // whole-pixel offsets of the sinc are zero crossings
        EXPECT_EQ(row[34], 100);
        // x = 31 is source position 15.5.
        EXPECT_GT(row[31], 150); // half a pixel away: about 0.6 of the impulse
        EXPECT_NEAR(row[31], row[33], 1);
        EXPECT_LT(row[29], 100); // the first negative lobe
        EXPECT_LT(row[35], 100);
    }
}

// Transparent black, then opaque white from source column 33 on, halved along the rows: each
// output is the sum of the weights of the taps that reach the white part.
TEST(Resampler, StepGivesTheKernelsRunningSum)
{
    const Image source(64, 4, true);
    for (int y = 0; y < 4; ++y)
        for (int x = 33; x < 64; ++x)
            setPixel(source, x, y, 0xFFFFFFFFu);
    for (ResamplerPath path : availablePaths())
    {
        SCOPED_TRACE(pathName(path));
        const Image destination(32, 4, true);
        const Rectangle<int32_t> whole { 0, 0, 32, 4 };
        // 64 columns become 32, scale 2, so the kernel is widened.
        resampleImage(source, destination, &whole, 1, 8, path);
        for (int x = 8; x < 24; ++x)
        {
            int16_t weights[resamplerMaxTaps] = {};
            // Output x reads source position 2x with the widened kernel.
            const int start = makeResamplerKernel(static_cast<float>(x) * 2.0f, 2.0f, 8, 64, weights);
            int sum = 0;
            for (int k = 0; k < 8; ++k)
                if (start + k >= 33)
                    sum += weights[k];
            // White is 255 in every byte, including alpha, so each byte is 255 times the summed
            // weight. The sinc lobes can push that sum past the unit or below 0, hence the clamp.
            int expected = (255 * sum + resamplerWeightUnit / 2) >> resamplerWeightBits;
            expected = std::clamp(expected, 0, 255);
            const uint32_t p = pixelAt(destination, x, 2);
            EXPECT_EQ(p, static_cast<uint32_t>(expected) * 0x01010101u) << x;
        }
        // At x = 8 the position is 16, so taps 12..19 never reach column 33. At x = 23 the
        // position is 46, so taps 42..49 are all white.
        EXPECT_EQ(pixelAt(destination, 8, 2), 0u);
        EXPECT_EQ(pixelAt(destination, 23, 2), 0xFFFFFFFFu);
    }
}

TEST(Resampler, WritesOnlyInsideTheListedRectangles)
{
    std::mt19937 random(seed);
    const Image source = randomImage(random, 70, 50);
    // Colour above alpha: a pixel the resampler never writes.
    const uint32_t guard = 0x01FF00FFu;
    // Rectangles cover an odd width, clipping on each of the four sides, a single pixel, an empty
    // rectangle and one fully outside. Each must be clipped to the picture.
    const Rectangle<int32_t> rectangles[] = {
        { 3, 4, 9, 7 },      // odd width
        { -5, -5, 8, 6 },    // partly above and left of the picture
        { 30, 20, 100, 100 }, // partly beyond the right and bottom
        { 14, 2, 1, 1 },     // a single pixel
        { 20, 2, 0, 5 },     // empty
        { 200, 200, 4, 4 },  // outside
    };
    for (ResamplerPath path : availablePaths())
        for (int taps : { -1, 8, 32 })
        {
            SCOPED_TRACE(testing::Message() << pathName(path) << " taps " << taps);
            const Image destination(45, 33, false);
            // The border around the picture is filled with the guard too, so a write into it is
            // caught.
            const int border = destination.getBorder();
            const int rows = destination.getHeight() + 2 * border;
            uint8_t* raw = destination.getRawData();
            // The stride is in bytes, so this fills every 32-bit word of the buffer, including all
            // border rows.
            for (int i = 0; i < rows * destination.getStride() / 4; ++i)
                std::memcpy(raw + 4 * i, &guard, 4);
            // All six rectangles are resampled in one call.
            resampleImage(source, destination, rectangles, 6, taps, path);
            for (int y = -border; y < destination.getHeight() + border; ++y)
                for (int x = -border; x < destination.getWidth() + border; ++x)
                {
                    bool listed = false;
                    for (const Rectangle<int32_t>& r : rectangles)
                        listed = listed || (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height);
                    // A pixel counts as listed only if it is inside some rectangle and inside the
                    // picture, so the border must never change.
                    listed = listed && x >= 0 && y >= 0 && x < destination.getWidth() && y < destination.getHeight();
                    // Guard exactly where unlisted. The guard's colour exceeds its alpha, so no
                    // real output can equal it.
                    EXPECT_EQ(pixelAt(destination, x, y) == guard, !listed) << x << ", " << y;
                }
        }
}

// Random premultiplied pictures of odd sizes, up and down, every tap count class: the vector
// paths give the scalar pixels bit for bit, and no colour exceeds its alpha.
TEST(Resampler, VectorPathsEqualTheScalarPath)
{
    std::mt19937 random(seed);
    struct Case { int sourceWidth, sourceHeight, width, height, taps; };
    // Odd sizes in both directions, taps −1 for the derived count, and explicit counts, including
    // the odd 9.
    const Case cases[] = {
        { 37, 23, 19, 11, -1 }, { 37, 23, 91, 57, -1 }, { 101, 67, 50, 33, 8 }, { 64, 48, 63, 47, 10 },
        { 33, 17, 5, 3, -1 },   { 9, 7, 70, 61, 32 },   { 120, 80, 15, 10, -1 }, { 1, 1, 7, 5, -1 },
        { 80, 60, 120, 90, 14 }, { 50, 50, 17, 29, 9 },
        // Whole-number and half-pixel ratios, where every pair of columns shares its weights.
        { 74, 50, 37, 25, -1 }, { 74, 50, 37, 25, 8 }, { 20, 15, 40, 30, -1 }, { 45, 30, 30, 20, -1 },
        { 21, 9, 7, 3, -1 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.sourceWidth << "x" << c.sourceHeight << " -> " << c.width << "x" << c.height
                                        << " taps " << c.taps << " seed " << seed);
        const Image source = randomImage(random, c.sourceWidth, c.sourceHeight);
        // The second rectangle starts at (1, 2) and covers part of the picture, so the paths must
        // start mid-row and mid-column.
        const Rectangle<int32_t> rectangles[] = { { 0, 0, c.width, c.height },
                                                  { 1, 2, c.width / 2 + 1, c.height / 3 + 1 } };
        for (const Rectangle<int32_t>& rect : rectangles)
        {
            const Image expected(c.width, c.height, true);
            // The scalar result is the reference for every path.
            resampleImage(source, expected, &rect, 1, c.taps, ResamplerPath::scalar);
            for (ResamplerPath path : availablePaths())
            {
                SCOPED_TRACE(pathName(path));
                const Image actual(c.width, c.height, true);
                resampleImage(source, actual, &rect, 1, c.taps, path);
                int differing = 0, invalid = 0;
                for (int y = 0; y < c.height; ++y)
                    for (int x = 0; x < c.width; ++x)
                    {
                        // Mismatches and invalid pixels are counted, then checked once per path.
                        differing += pixelAt(actual, x, y) != pixelAt(expected, x, y) ? 1 : 0;
                        invalid += colourWithinAlpha(pixelAt(actual, x, y)) ? 0 : 1;
                    }
                EXPECT_EQ(differing, 0);
                EXPECT_EQ(invalid, 0);
            }
        }
    }
}

// A view of someone else's pixels has no border to read; the resampler pads its rows instead
// of reading beyond them, with the result of a bordered copy.
TEST(Resampler, BorderlessSourceGivesTheBorderedResult)
{
    std::mt19937 random(seed);
    const int width = 41, height = 29;
    std::vector<uint32_t> pixels(static_cast<size_t>(width * height));
    for (uint32_t& p : pixels)
        p = randomPremultiplied(random);
    // Wraps the same caller-owned pixels twice: with the last argument true the view reports
    // border 0, and with false it serves as the bordered comparison.
    const Image view(pixels.data(), width, height, width * 4, true);
    ASSERT_EQ(view.getBorder(), 0);
    const Image bordered(pixels.data(), width, height, width * 4, false);
    for (ResamplerPath path : availablePaths())
        for (int taps : { -1, 32 })
        {
            SCOPED_TRACE(testing::Message() << pathName(path) << " taps " << taps);
            const Image fromView(20, 30, true);
            const Image fromBordered(20, 30, true);
            const Rectangle<int32_t> whole { 0, 0, 20, 30 };
            // 41 × 29 becomes 20 × 30, reducing the width and slightly enlarging the height.
            resampleImage(view, fromView, &whole, 1, taps, path);
            resampleImage(bordered, fromBordered, &whole, 1, taps, path);
            // A tolerance of 0 with an empty difference list means the two results are identical.
            EXPECT_EQ(fromView.findDifferences(fromBordered, 0)->size(), 0);
        }
}

TEST(Resampler, NullPicturesAndSelfResampling)
{
    const Rectangle<int32_t> whole { 0, 0, 8, 8 };
    const Image picture(8, 8, false);
    fillImage(picture, 0xFF808080u);
    // A null source gives a null result, and the next check shows the destination is left
    // untouched.
    EXPECT_TRUE(resampleImage(Image(), picture, &whole, 1, -1).isNull());
    EXPECT_EQ(pixelAt(picture, 3, 3), 0xFF808080u);
    EXPECT_TRUE(resampleImage(picture, Image(), &whole, 1, -1).isNull());
    EXPECT_TRUE(resizeImage(Image(), { 4, 4 }, 8).isNull());
    // A zero target width also gives a null result.
    EXPECT_TRUE(resizeImage(picture, { 0, 4 }, 8).isNull());

    // Onto itself at scale 1 the pixels stay as they are.
    std::mt19937 random(seed);
    const Image source = randomImage(random, 8, 8);
    const Image copy = source.createCopy();
    // The call returns the destination. At scale 1 with 8 taps each whole position gives its own
    // pixel the full weight, as the kernel test shows, so nothing changes.
    EXPECT_EQ(resampleImage(source, source, &whole, 1, 8), source);
    EXPECT_EQ(source.findDifferences(copy, 0)->size(), 0);

    const Image resized = resizeImage(source, { 5, 3 }, 8);
    EXPECT_EQ(resized.getWidth(), 5);
    EXPECT_EQ(resized.getHeight(), 3);
    // resizeImage gives its result a border of 16.
    EXPECT_EQ(resized.getBorder(), 16);
}
} // namespace d1framework
