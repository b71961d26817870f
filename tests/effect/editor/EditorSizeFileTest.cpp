#include "effect/editor/EditorSizeFile.h"

#include "effect/editor/EditorFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace editortest
{
TEST_F(EditorTest, SizeFileWritesAndReadsBackOrSaysItCouldNotSave)
{
    const Size<int32_t> background { 1800, 1000 };
    ASSERT_TRUE(EditorSizeFile::write({ 1200, 667 }));
    EXPECT_EQ(EditorSizeFile::read(background), (Size<int32_t> { 1200, 667 }));
    EXPECT_EQ(readSizeFile(), sizeBytes(1200, 667));
    EXPECT_FALSE(EditorSizeFile::read({ 0, 0 }).has_value()); // no background, no size

    // The maker's folder cannot be made (a file has its name): nothing saved, the old file kept.
    std::remove(sizeFilePath().c_str());
    std::remove((dataFolder + "/Pelmora Sound Laboratories/Wavendrift").c_str());
    std::remove((dataFolder + "/Pelmora Sound Laboratories").c_str());
    std::FILE* blocker = std::fopen((dataFolder + "/Pelmora Sound Laboratories").c_str(), "w");
    ASSERT_NE(blocker, nullptr);
    std::fclose(blocker);
    EXPECT_FALSE(EditorSizeFile::write({ 900, 500 }));
    EXPECT_FALSE(EditorSizeFile::read(background).has_value());
    std::remove((dataFolder + "/Pelmora Sound Laboratories").c_str());
}
} // namespace editortest
