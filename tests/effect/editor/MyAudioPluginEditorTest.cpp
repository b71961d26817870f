#include "effect/editor/MyAudioPluginEditor.h"

#include "effect/editor/EditorFixture.h"
#include "framework/gui/AdapterComponent.h"
#include "picturegen/PictureMarks.h"

#include <gtest/gtest.h>

#include <cmath>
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
} // namespace
} // namespace editortest
