#include "effect/editor/MyAudioPluginEditor.h"

#include "effect/editor/EditorFixture.h"
#include "framework/gui/AdapterComponent.h"
#include "picturegen/PictureMarks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <ostream>

namespace editortest
{
namespace
{
TEST_F(EditorTest, OpensAtHalfTheBackgroundWithoutASizeFile)
{
    EXPECT_EQ(plugin.getEditorOpeningSize(), (Size<int32_t> { 900, 500 }));
    openEditor();
    // Asked again while an editor is open, the answer is the same.
    EXPECT_EQ(plugin.getEditorOpeningSize(), (Size<int32_t> { 900, 500 }));
    EXPECT_EQ(editor->getSize(), (Size<int32_t> { 900, 500 }));
    EXPECT_EQ(editor->getEditorSize(), (Size<int32_t> { 900, 500 }));
    EXPECT_EQ(editor->getAdapter()->getSize(), (Size<int32_t> { 900, 500 }));
    EXPECT_TRUE(readSizeFile().empty()); // opening writes nothing
}

struct SizeFileCase
{
    const char* name;
    std::vector<uint8_t> bytes;
    Size<int32_t> expected;
};

void PrintTo(const SizeFileCase& sizeCase, std::ostream* out)
{
    *out << sizeCase.name;
}

class SizeFile : public EditorTest, public ::testing::WithParamInterface<SizeFileCase>
{
};

// The file is the user's to edit or break: only a size the corner could have made is taken.
TEST_P(SizeFile, OpensAtAPlausibleSizeOrTheDefault)
{
    writeSizeFile(GetParam().bytes);
    // The host may ask before the editor exists: it is told the size the editor opens at.
    EXPECT_EQ(plugin.getEditorOpeningSize(), GetParam().expected);
    openEditor();
    EXPECT_EQ(editor->getSize(), GetParam().expected);
    EXPECT_EQ(editor->getEditorSize(), GetParam().expected);
}

std::vector<uint8_t> bytesOf(int32_t width, int32_t height)
{
    return sizeBytes(width, height);
}

std::vector<uint8_t> firstBytes(std::vector<uint8_t> bytes, size_t count)
{
    bytes.resize(count);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    MyAudioPluginEditor, SizeFile,
    ::testing::Values(SizeFileCase { "remembered", bytesOf(1200, 667), { 1200, 667 } },
                      SizeFileCase { "roundedDown", bytesOf(1200, 666), { 1200, 666 } },
                      SizeFileCase { "narrowest", bytesOf(300, 166), { 300, 166 } },
                      SizeFileCase { "full", bytesOf(1800, 1000), { 1800, 1000 } },
                      SizeFileCase { "empty", {}, { 900, 500 } },
                      SizeFileCase { "widthOnly", firstBytes(bytesOf(1200, 667), 4), { 900, 500 } },
                      SizeFileCase { "sevenBytes", firstBytes(bytesOf(1200, 667), 7), { 900, 500 } },
                      SizeFileCase { "zero", bytesOf(0, 0), { 900, 500 } },
                      SizeFileCase { "huge", bytesOf(100000, 55555), { 900, 500 } },
                      SizeFileCase { "hugest", bytesOf(0x7FFFFFFF, 0x7FFFFFFF), { 900, 500 } },
                      SizeFileCase { "negative", bytesOf(-1200, -667), { 900, 500 } },
                      SizeFileCase { "tooNarrow", bytesOf(299, 166), { 900, 500 } },
                      SizeFileCase { "tooWide", bytesOf(1801, 1000), { 900, 500 } },
                      SizeFileCase { "outOfProportion", bytesOf(1200, 300), { 900, 500 } },
                      SizeFileCase { "onePixelTooHigh", bytesOf(1200, 668), { 900, 500 } }),
    [](const ::testing::TestParamInfo<SizeFileCase>& info) { return info.param.name; });

TEST_F(EditorTest, SizeFileInAFolderIsIgnored)
{
    writeSizeFile(bytesOf(1200, 667));
    const String path(sizeFilePath().c_str());
    ASSERT_TRUE(d1framework::deleteFile(path));
    ASSERT_TRUE(d1framework::createDirectory(path));
    openEditor();
    EXPECT_EQ(editor->getSize(), (Size<int32_t> { 900, 500 }));
    // Saving cannot replace a folder; the editor carries on.
    MainComponent::saveLastUISize(*editor);
    EXPECT_TRUE(d1framework::isDirectory(path));
}

TEST_F(EditorTest, AdapterFollowsTheEditorsSize)
{
    openEditor();
    container->setSize({ 1200, 667 });
    EXPECT_EQ(editor->getAdapter()->getSize(), (Size<int32_t> { 1200, 667 }));
    // The main component keeps the background's size; the adapter scales it.
    EXPECT_EQ(editor->getMainComponent()->getSize(), (Size<int32_t> { 1800, 1000 }));
}

TEST_F(EditorTest, FramePaintsTheScaledBackgroundKnobsAndSwitch)
{
    openEditor();
    frame();
    const uint32_t dot = pixel(picturegen::logoDotX / 2, picturegen::logoDotY / 2);
    EXPECT_EQ(dot >> 24, 0xFFu);
    EXPECT_EQ(dot & 0xFFFFFF, 0x3ED6CEu);
    // The switch's off face: its dark track at the mark.
    const uint32_t track = pixel((252 + picturegen::switchMarkX) / 2, (761 + picturegen::switchMarkY) / 2);
    EXPECT_NEAR(static_cast<int>((track >> 16) & 0xFF), picturegen::switchTrackOff.red, 16);
    EXPECT_NEAR(static_cast<int>(track & 0xFF), picturegen::switchTrackOff.blue, 16);
    // A knob at its default shows its pointer: Size at 0.4 is frame 51.
    const double angle = picturegen::knobPointerAngle(51) * M_PI / 180.0;
    const double radius = 26.0;
    const uint32_t pointer = pixel(static_cast<int32_t>(std::lround((643 + radius * std::sin(angle)) / 2)),
                                   static_cast<int32_t>(std::lround((403 - radius * std::cos(angle)) / 2)));
    EXPECT_GT(static_cast<int>((pointer >> 16) & 0xFF), 200);
    // A clean frame paints nothing.
    container->updateTree();
    EXPECT_TRUE(container->getDirtyRegion().isEmpty());
}

// What a frame shows: its commonest colour (the face) and how much of it has that colour,
// whether the face shows near all four corners, and where its light (text-coloured) pixels lie.
struct FaceSummary
{
    uint32_t face = 0;
    int64_t numFaceColour = 0;
    bool faceAtTheCorners = false;
    int64_t numLight = 0;
    int64_t numBlue = 0; // the plain 0x0000FF fill of old
    int32_t lightLeft = 0x7FFFFFFF, lightRight = -1, lightTop = 0x7FFFFFFF, lightBottom = -1;
};

FaceSummary summarise(const Image& picture)
{
    FaceSummary summary;
    const auto at = [&](int32_t x, int32_t y) {
        return *reinterpret_cast<const uint32_t*>(picture.getPixelPointer(x, y));
    };
    const int32_t w = picture.getWidth();
    const int32_t h = picture.getHeight();
    std::map<uint32_t, int64_t> counts;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            const uint32_t p = at(x, y);
            ++counts[p];
            summary.numBlue += (p & 0xFFFFFFu) == 0x0000FFu ? 1 : 0;
            const uint32_t darkest = std::min({ (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF });
            if (darkest >= 0xB0)
            {
                ++summary.numLight;
                summary.lightLeft = std::min(summary.lightLeft, x);
                summary.lightRight = std::max(summary.lightRight, x);
                summary.lightTop = std::min(summary.lightTop, y);
                summary.lightBottom = std::max(summary.lightBottom, y);
            }
        }
    for (const auto& [colour, count] : counts)
        if (count > summary.numFaceColour)
        {
            summary.face = colour;
            summary.numFaceColour = count;
        }
    // A few pixels in: the scaling may soften the very edge.
    summary.faceAtTheCorners = at(4, 4) == summary.face && at(w - 5, 4) == summary.face && at(4, h - 5) == summary.face
                            && at(w - 5, h - 5) == summary.face;
    return summary;
}

// Without its pictures (a copy of the plug-in's executable alone) the editor keeps its size
// and shows, in light text on a plain dark face, that they are missing and how to install it:
// not a blank box that looks broken.
TEST_F(EditorTest, WithoutItsPicturesTheEditorSaysSoInTextOnAPlainDarkFace)
{
    d1framework::setBundlePathOverride(String(dataFolder.c_str()));
    const struct
    {
        const char* what;
        std::optional<Size<int32_t>> sizeFile;
        Size<int32_t> expected;
    } cases[] = {
        { "the usual opening size", std::nullopt, { 900, 500 } },
        { "the full size", Size<int32_t> { 1800, 1000 }, { 1800, 1000 } },
        { "the narrowest size", Size<int32_t> { 300, 166 }, { 300, 166 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.sizeFile)
            writeSizeFile(sizeBytes(c.sizeFile->width, c.sizeFile->height));
        openEditor();
        ASSERT_TRUE(MainComponent::getBackground().isNull());
        ASSERT_EQ(editor->getSize(), c.expected);
        frame();
        ASSERT_EQ(picture.getSize(), c.expected);
        const FaceSummary face = summarise(picture);
        const int64_t area = int64_t { c.expected.width } * c.expected.height;
        EXPECT_EQ(face.face >> 24, 0xFFu);
        EXPECT_LT(std::max({ (face.face >> 16) & 0xFF, (face.face >> 8) & 0xFF, face.face & 0xFF }), 0x40u)
            << "not a dark face: " << std::hex << face.face;
        EXPECT_GT(face.numFaceColour, area * 6 / 10) << "not a plain face";
        EXPECT_TRUE(face.faceAtTheCorners);
        EXPECT_EQ(face.numBlue, 0);
        // Text: light pixels over a good part of the width, on more than one line.
        EXPECT_GT(face.numLight, area / 800);
        EXPECT_GT(face.lightRight - face.lightLeft, c.expected.width / 2);
        EXPECT_GT(face.lightBottom - face.lightTop, c.expected.height / 8);
        closeEditor();
    }
}
} // namespace
} // namespace editortest
