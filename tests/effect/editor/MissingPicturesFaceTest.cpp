#include "effect/editor/MissingPicturesFace.h"

#include "effect/editor/EditorFixture.h"
#include "framework/graphics/PaintContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace editortest
{
namespace
{
/** The face painted with these lines at the size the editor lays it out at. */
Image faceSaying(const std::vector<std::string>& lines)
{
    std::vector<String> text;
    for (const std::string& line : lines)
        text.emplace_back(line.c_str());
    Image face(MainComponent::designWidth, MainComponent::designHeight);
    d1framework::PaintContext context(face);
    MissingPicturesFace::paint(context, face.getSize(), text);
    return face;
}

/** The first pixel where two pictures of one size differ, as "(x, y)"; empty when none does. */
std::string firstDifference(const Image& a, const Image& b)
{
    if (a.getSize() != b.getSize())
        return "their sizes";
    for (int32_t y = 0; y < a.getHeight(); ++y)
        for (int32_t x = 0; x < a.getWidth(); ++x)
            if (*reinterpret_cast<const uint32_t*>(a.getPixelPointer(x, y))
                != *reinterpret_cast<const uint32_t*>(b.getPixelPointer(x, y)))
                return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
    return {};
}

/** The leftmost and rightmost columns holding a light (text) pixel; -1 and -1 when none does. */
std::pair<int32_t, int32_t> lightColumns(const Image& picture)
{
    std::pair<int32_t, int32_t> columns { -1, -1 };
    for (int32_t y = 0; y < picture.getHeight(); ++y)
        for (int32_t x = 0; x < picture.getWidth(); ++x)
        {
            const uint32_t p = *reinterpret_cast<const uint32_t*>(picture.getPixelPointer(x, y));
            if (std::min({ (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF }) < 0x80)
                continue;
            columns.first = columns.first < 0 ? x : std::min(columns.first, x);
            columns.second = std::max(columns.second, x);
        }
    return columns;
}

// Without its pictures the face says which of two things happened, in the words of that case:
// a copy of the executable alone (this test program, which no bundle holds) is named by its own
// file name; a bundle whose pictures are gone is named by its Resources folder.
TEST_F(EditorTest, WithoutItsPicturesTheFaceSaysWhetherItIsACopyAloneOrABundleWithoutThem)
{
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    const std::string bundle = dataFolder + "/Gone.vst";
    const struct
    {
        const char* what;
        std::string imposedBundle; // empty: none, the program stands alone
        std::vector<std::string> says;
    } cases[] = {
        { "a copy of the executable alone", "",
          { "Wavendrift: its pictures are missing", "Install the plug-in as the whole Wavendrift.vst folder,",
            "not " + program + " alone: that folder holds its pictures." } },
        { "a bundle without its pictures", bundle,
          { "Wavendrift: its pictures are missing", "They are missing from its bundle's Resources folder,",
            bundle + "/Contents/Resources", "Install the whole Wavendrift.vst folder again." } },
    };
    // At its full size the face is shown pixel for pixel.
    writeSizeFile(sizeBytes(MainComponent::designWidth, MainComponent::designHeight));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        d1framework::setBundlePathOverride(String(c.imposedBundle.c_str()));
        ASSERT_EQ(d1framework::isBundleStandIn(), c.imposedBundle.empty());
        openEditor();
        ASSERT_TRUE(MainComponent::getBackground().isNull());
        frame();
        EXPECT_EQ(firstDifference(picture, faceSaying(c.says)), "") << "the face differs at that pixel";
        closeEditor();
    }
}

// A line keeps its height when it fits; a longer one takes the largest whole height at which
// it fits, not just any smaller one.
TEST(MissingPicturesFace, ALineTakesTheLargestHeightUpToItsOwnAtWhichItFits)
{
    d1framework::initialiseFramework();
    {
        const Image scratch(16, 16);
        d1framework::PaintContext context(scratch);
        const auto widthAt = [&](const std::string& text, float height) {
            context.setFontHeight(height);
            return context.getFont().getStringWidth(text.c_str(), 100000);
        };
        const struct
        {
            const char* what;
            std::string text;
            int32_t maxWidth;
        } cases[] = {
            { "a short line", "Wavendrift.so", 1680 },
            { "an empty line", "", 1680 },
            { "a long name", "not " + std::string(120, 'w') + ".so alone", 1680 },
            { "a path a little too wide", "/home/someone/.vst/" + std::string(50, 'x') + "/Contents/Resources", 1200 },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.what);
            const bool fitsAsItIs = widthAt(c.text, 42.0f) <= static_cast<float>(c.maxWidth);
            const float height = MissingPicturesFace::fitHeight(context, c.text.c_str(), 42.0f, c.maxWidth);
            EXPECT_EQ(context.getFontHeight(), height);
            if (fitsAsItIs)
            {
                EXPECT_EQ(height, 42.0f);
                continue;
            }
            EXPECT_LT(height, 42.0f);
            EXPECT_EQ(height, std::floor(height));
            EXPECT_LE(widthAt(c.text, height), static_cast<float>(c.maxWidth));
            EXPECT_GT(widthAt(c.text, height + 1.0f), static_cast<float>(c.maxWidth));
        }
    }
    d1framework::shutdownFramework();
}

// A line wider than the face (a long file or folder name) is made smaller until it fits,
// whole and centred between the face's margins, rather than cut at both edges.
TEST(MissingPicturesFace, ALineTooWideForTheFaceIsShownWholeBetweenItsMargins)
{
    d1framework::initialiseFramework();
    const std::string longName = "not " + std::string(120, 'w') + ".so alone: that folder holds its pictures.";
    const struct
    {
        const char* what;
        std::vector<std::string> lines;
    } cases[] = {
        { "a long title", { longName } },
        { "a long line of text", { "Wavendrift: its pictures are missing", "", longName } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::pair<int32_t, int32_t> columns = lightColumns(faceSaying(c.lines));
        // A glyph's ink may stand out of its advance by a pixel or two.
        EXPECT_GE(columns.first, MissingPicturesFace::sideMargin - 4);
        EXPECT_LE(columns.second, MainComponent::designWidth - MissingPicturesFace::sideMargin + 4);
        // Centred: as far from either edge, within a few pixels.
        EXPECT_NEAR(columns.first, MainComponent::designWidth - 1 - columns.second, 8);
    }
    d1framework::shutdownFramework();
}
} // namespace
} // namespace editortest
