#include "PictureMarks.h"
#include "PngFile.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

// The picture generator run as the build runs it, its files read back: the
// same bytes every run, the sizes the editor lays out by, and the marks that
// other tests read to tell frames and backgrounds apart.

using namespace picturegen;

namespace
{
/** A fresh folder below the system's temporary folder, removed with everything in it. */
class ScratchFolder
{
public:
    ScratchFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/picturegen-test-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string operator/(const std::string& name) const { return path + "/" + name; }

    std::set<std::string> list() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            names.insert(entry.path().filename().string());
        return names;
    }

    std::string path;
};

std::string shellQuoted(const std::string& text)
{
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

/** Runs the generator; its exit status, or -1 when it did not exit normally. */
int runGenerator(const std::string& arguments)
{
    const int status = std::system((shellQuoted(D1_PICTUREGEN_PATH) + " " + arguments + " 2>/dev/null").c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t bigEndian(const std::string& bytes, size_t at)
{
    return std::uint32_t(std::uint8_t(bytes[at])) << 24 | std::uint32_t(std::uint8_t(bytes[at + 1])) << 16
        | std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint32_t(std::uint8_t(bytes[at + 3]));
}

const std::set<std::string> allFiles { backgroundFile, background2File, knobFilmstripFile, switchOnFile,
    switchOffFile, resizeCursorFile };

/** The generator's pictures, made once for the tests that only read them. */
class GeneratedPictures : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = new ScratchFolder;
        status = runGenerator(shellQuoted(folder->path));
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }

    void SetUp() override { ASSERT_EQ(status, 0); }

    static RgbaPicture load(const std::string& name)
    {
        RgbaPicture picture;
        std::string error;
        EXPECT_TRUE(readPng(*folder / name, picture, error)) << error;
        return picture;
    }

    static inline ScratchFolder* folder = nullptr;
    static inline int status = -1;
};

struct Pixel
{
    int red, green, blue, alpha;
};

Pixel at(const RgbaPicture& picture, int x, int y)
{
    const std::uint8_t* p = &picture.pixels[(size_t(y) * size_t(picture.width) + size_t(x)) * 4];
    return { p[0], p[1], p[2], p[3] };
}

/** The pixel at radius and angle (degrees clockwise from 12 o'clock) from a knob frame's centre. */
Pixel knobPixel(const RgbaPicture& strip, int frame, double radius, double angle)
{
    const double radians = angle * M_PI / 180.0;
    const double centre = knobFrameSize / 2.0;
    const int x = int(std::floor(centre + radius * std::sin(radians)));
    const int y = int(std::floor(centre - radius * std::cos(radians)));
    return at(strip, x, frame * knobFrameSize + y);
}

::testing::AssertionResult isColour(Pixel pixel, Rgb expected, int tolerance = 3)
{
    if (std::abs(pixel.red - expected.red) <= tolerance && std::abs(pixel.green - expected.green) <= tolerance
        && std::abs(pixel.blue - expected.blue) <= tolerance && pixel.alpha == 255)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << pixel.red << ", " << pixel.green << ", " << pixel.blue
                                         << ", alpha " << pixel.alpha << ") is not (" << expected.red << ", "
                                         << expected.green << ", " << expected.blue << ")";
}

bool isDarkerThan(Pixel pixel, int limit)
{
    return pixel.red < limit && pixel.green < limit && pixel.blue < limit;
}
} // namespace

TEST(PictureGenerator, TwoRunsWriteTheSameBytes)
{
    ScratchFolder first, second;
    ASSERT_EQ(runGenerator(shellQuoted(first.path)), 0);
    ASSERT_EQ(runGenerator(shellQuoted(second.path)), 0);
    // Exactly the six pictures: nothing half-written left beside them.
    EXPECT_EQ(first.list(), allFiles);
    EXPECT_EQ(second.list(), allFiles);
    for (const std::string& name : allFiles)
    {
        const std::string bytes = readBytes(first / name);
        EXPECT_FALSE(bytes.empty()) << name;
        EXPECT_TRUE(bytes == readBytes(second / name)) << name << " differs between runs";
    }
}

TEST(PictureGenerator, FailuresExitWithAnErrorAndLeaveNoFiles)
{
    ScratchFolder folder;
    EXPECT_EQ(runGenerator(shellQuoted(folder.path) + " " + shellQuoted(folder / "no-fonts-here")), 1);
    EXPECT_TRUE(folder.list().empty());
    EXPECT_EQ(runGenerator(shellQuoted(folder / "missing-folder")), 1);
    EXPECT_EQ(runGenerator(""), 2);
}

TEST_F(GeneratedPictures, HeadersGiveTheLayoutSizesWithNothingButImageChunks)
{
    struct Case
    {
        const char* name;
        std::uint32_t width, height;
    };
    const Case cases[] = {
        { backgroundFile, 1800, 1000 },
        { background2File, 1800, 1000 },
        { knobFilmstripFile, 140, 140 * 129 },
        { switchOffFile, switchWidth, switchHeight },
        { switchOnFile, switchWidth, switchHeight },
        { resizeCursorFile, 32, 32 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string bytes = readBytes(*folder / c.name);
        ASSERT_GT(bytes.size(), 33u);
        EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(bytes.substr(12, 4), "IHDR");
        EXPECT_EQ(bigEndian(bytes, 16), c.width);
        EXPECT_EQ(bigEndian(bytes, 20), c.height);
        EXPECT_EQ(bytes[24], 8);     // bits per channel
        EXPECT_EQ(bytes[25], 6);     // RGBA
        EXPECT_EQ(bytes[28], 0);     // not interlaced
        // No time, text or gamma chunk: only the picture itself.
        std::set<std::string> chunks;
        for (size_t at = 8; at + 8 <= bytes.size();)
        {
            chunks.insert(bytes.substr(at + 4, 4));
            at += 12 + bigEndian(bytes, at);
        }
        EXPECT_EQ(chunks, (std::set<std::string> { "IHDR", "IDAT", "IEND" }));
    }
}

TEST_F(GeneratedPictures, TheSwitchSitsClearOfTheKnobsInsideTheBackground)
{
    // The editor places the switch at (252, 761) and the knobs' 140-pixel squares
    // on two rows; the first column's left edge is 573, the second row's bottom 671.
    constexpr int switchX = 252, switchY = 761;
    EXPECT_LE(switchX + switchWidth, 573);
    EXPECT_GE(switchY, 671);
    EXPECT_LE(switchY + switchHeight, backgroundHeight);
    // Nor does it reach the resize corner (the last 160 pixels each way).
    EXPECT_LT(switchX + switchWidth, backgroundWidth - 160);
}

TEST_F(GeneratedPictures, BackgroundsAreOpaqueAndTheirLogoDotTellsThemApart)
{
    const RgbaPicture normal = load(backgroundFile);
    const RgbaPicture warm = load(background2File);
    ASSERT_EQ(normal.pixels.size(), size_t(backgroundWidth) * backgroundHeight * 4);
    ASSERT_EQ(warm.pixels.size(), normal.pixels.size());
    for (size_t i = 3; i < normal.pixels.size(); i += 4)
        ASSERT_TRUE(normal.pixels[i] == 255 && warm.pixels[i] == 255) << "transparent pixel " << i / 4;

    for (int dy = -logoDotMarkRadius; dy <= logoDotMarkRadius; ++dy)
        for (int dx = -logoDotMarkRadius; dx <= logoDotMarkRadius; ++dx)
        {
            if (dx * dx + dy * dy <= logoDotMarkRadius * logoDotMarkRadius)
            {
                ASSERT_TRUE(isColour(at(normal, logoDotX + dx, logoDotY + dy), logoDotNormal)) << dx << ", " << dy;
                ASSERT_TRUE(isColour(at(warm, logoDotX + dx, logoDotY + dy), logoDotSpindlewarp)) << dx << ", " << dy;
            }
        }

    // The whole panel turns warm: on average, red leads blue in background2 only.
    double normalBalance = 0.0, warmBalance = 0.0;
    for (size_t i = 0; i < normal.pixels.size(); i += 4)
    {
        normalBalance += double(normal.pixels[i]) - double(normal.pixels[i + 2]);
        warmBalance += double(warm.pixels[i]) - double(warm.pixels[i + 2]);
    }
    EXPECT_LT(normalBalance, 0.0);
    EXPECT_GT(warmBalance, 0.0);
}

TEST_F(GeneratedPictures, EveryKnobFrameShowsItsValueByPointerAndArc)
{
    const RgbaPicture strip = load(knobFilmstripFile);
    ASSERT_EQ(strip.width, knobFrameSize);
    ASSERT_EQ(strip.height, knobFilmstripHeight);
    EXPECT_DOUBLE_EQ(knobPointerAngle(0), -135.0);
    EXPECT_DOUBLE_EQ(knobPointerAngle(64), 0.0);
    EXPECT_DOUBLE_EQ(knobPointerAngle(128), 135.0);
    for (int frame : { 0, 1, 63, 64, 100, 127, 128 })
        EXPECT_EQ(knobFrameForAngle(knobPointerAngle(frame) + 0.9), frame);
    EXPECT_EQ(knobFrameForAngle(-180.0), 0);
    EXPECT_EQ(knobFrameForAngle(170.0), 128);

    for (int frame = 0; frame < knobFrameCount; ++frame)
    {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const double angle = knobPointerAngle(frame);
        for (double r = knobPointerInnerRadius; r <= knobPointerOuterRadius; r += 1.0)
        {
            ASSERT_TRUE(isColour(knobPixel(strip, frame, r, angle), knobPointer)) << "radius " << r;
            for (double away : { -20.0, 20.0, 90.0, 180.0 })
            {
                const Pixel face = knobPixel(strip, frame, r, angle + away);
                ASSERT_TRUE(isDarkerThan(face, 150) && face.alpha == 255) << "radius " << r << ", " << away;
            }
        }
        // The arc is lit from 7 o'clock to the pointer and dark more than 15 degrees past it.
        for (double a = knobStartAngle; a <= 135.0; a += 1.0)
        {
            const Pixel arc = knobPixel(strip, frame, knobArcRadius, a);
            if (frame > 0 && a <= angle)
            {
                ASSERT_TRUE(isColour(arc, knobArcLit)) << "angle " << a;
            }
            else if (frame == 0 || a > angle + 15.0)
            {
                ASSERT_TRUE(isDarkerThan(arc, 60)) << "angle " << a;
            }
        }
        // Transparent beyond the knob: the background shows around it.
        for (int y = 0; y < knobFrameSize; ++y)
            for (int x = 0; x < knobFrameSize; ++x)
            {
                if (std::hypot(x + 0.5 - knobFrameSize / 2.0, y + 0.5 - knobFrameSize / 2.0) > knobOuterRadius)
                {
                    ASSERT_EQ(at(strip, x, frame * knobFrameSize + y).alpha, 0) << x << ", " << y;
                }
            }
    }
}

TEST_F(GeneratedPictures, SwitchFacesShowTheirStateAtTheMark)
{
    const RgbaPicture off = load(switchOffFile);
    const RgbaPicture on = load(switchOnFile);
    EXPECT_TRUE(isColour(at(off, switchMarkX, switchMarkY), switchTrackOff));
    EXPECT_TRUE(isColour(at(on, switchMarkX, switchMarkY), switchTrackOn));
    // Rounded ends: the corners let the panel through.
    for (const RgbaPicture* face : { &off, &on })
    {
        EXPECT_EQ(at(*face, 0, 0).alpha, 0);
        EXPECT_EQ(at(*face, switchWidth - 1, switchHeight - 1).alpha, 0);
    }
}

TEST_F(GeneratedPictures, TheCursorCrossesItsCentredHotSpot)
{
    const RgbaPicture cursor = load(resizeCursorFile);
    // The editor takes the hot spot at (width / 2, height / 2): it must be on the arrow.
    EXPECT_EQ(at(cursor, cursorSize / 2, cursorSize / 2).alpha, 255);
    EXPECT_EQ(at(cursor, cursorSize / 2 - 1, cursorSize / 2 - 1).alpha, 255);
    // Pointing top-left and bottom-right, clear in the other two corners.
    EXPECT_EQ(at(cursor, 5, 5).alpha, 255);
    EXPECT_EQ(at(cursor, cursorSize - 6, cursorSize - 6).alpha, 255);
    EXPECT_EQ(at(cursor, cursorSize - 3, 2).alpha, 0);
    EXPECT_EQ(at(cursor, 2, cursorSize - 3).alpha, 0);
}
