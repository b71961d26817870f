#include "effect/editor/EditorSizeFile.h"

#include "effect/editor/EditorFixture.h"

#include "ChildProcess.h"
#include "PipeIO.h"
#include "SpecialFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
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

TEST_F(EditorTest, ASizeFileThatIsNotARegularFileIsRefusedAtOnceAndNamed)
{
    // The editor opens at half the background's size, as without a size file. Each in a child
    // ended by a one-minute guard: a reader waiting for the pipe's writer would wait for good.
    for (const d1test::RefusedFile& refused : d1test::refusedFiles(EditorSizeFile::maxFileBytes))
    {
        SCOPED_TRACE(refused.name);
        ASSERT_TRUE(refused.make(sizeFilePath()));
        const d1test::GuardedChild child = d1test::runChildWithin(std::chrono::minutes(1), [&](int fd) {
            const Size<int32_t> size = openEditor().getSize();
            return !EditorSizeFile::read({ 1800, 1000 }).has_value() && d1test::writeAll(fd, &size, sizeof size);
        });
        ASSERT_TRUE(child.succeeded()) << (child.ended ? "the child failed" : "opening did not end within a minute")
                                       << ": " << child.errors;
        Size<int32_t> size;
        ASSERT_EQ(child.output.size(), sizeof size);
        std::memcpy(&size, child.output.data(), sizeof size);
        EXPECT_EQ(size, (Size<int32_t> { 900, 500 }));
        EXPECT_NE(child.errors.find(sizeFilePath()), std::string::npos) << child.errors;
        EXPECT_NE(child.errors.find("refused"), std::string::npos) << child.errors;
    }
}
} // namespace editortest
