#include "effect/editor/EditorSizeFile.h"

#include "effect/editor/EditorFixture.h"

#include "ChildProcess.h"
#include "PipeIO.h"
#include "SpecialFiles.h"
#include "UnprivilegedUser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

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
    testing::internal::CaptureStderr();
    EXPECT_FALSE(EditorSizeFile::write({ 900, 500 }));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(sizeFilePath() + " (Not a directory)"), std::string::npos) << said;
    // The size is kept while the process runs, since the file (none) has not changed.
    EXPECT_EQ(EditorSizeFile::read(background), (Size<int32_t> { 900, 500 }));

    // A size saved afterwards (by another process) is newer than the one kept here: it wins.
    std::remove((dataFolder + "/Pelmora Sound Laboratories").c_str());
    writeSizeFile(sizeBytes(1500, 833));
    EXPECT_EQ(EditorSizeFile::read(background), (Size<int32_t> { 1500, 833 }));
}

// A data folder the user may not write, holding the size of an earlier session: the editor
// resized, closed and opened again in this process comes back at the size the corner made,
// not at the file's; the failure is said once, naming the file and why, however often the
// size is saved.
TEST_F(EditorTest, ASizeThatCannotBeSavedIsKeptWhileTheProcessRuns)
{
    writeSizeFile(sizeBytes(1200, 666));
    const std::string folder = dataFolder + "/Pelmora Sound Laboratories/Wavendrift";
    ASSERT_EQ(chmod(dataFolder.c_str(), 0755), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    const d1test::GuardedChild child = d1test::runChildWithin(std::chrono::minutes(1), [&](int fd) {
        if (geteuid() == 0 && !d1test::becomeUnprivilegedUser())
            return false;
        openEditor();
        if (editor->getSize() != Size<int32_t> { 1200, 666 })
            return false;
        press(1190, 656);
        fakePointerX -= 500;
        drag(1190, 656);
        release(1190, 656);
        closeEditor();
        const Size<int32_t> asked = plugin.getEditorOpeningSize();
        const Size<int32_t> reopened = openEditor().getSize();
        press(10, 10); // a click elsewhere saves the size again
        release(10, 10);
        const Size<int32_t> sizes[] = { asked, reopened, plugin.getEditorOpeningSize() };
        return d1test::writeAll(fd, sizes, sizeof sizes);
    });
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    ASSERT_TRUE(child.succeeded()) << child.errors;
    Size<int32_t> sizes[3];
    ASSERT_EQ(child.output.size(), sizeof sizes);
    std::memcpy(sizes, child.output.data(), sizeof sizes);
    for (const Size<int32_t>& size : sizes)
        EXPECT_EQ(size, (Size<int32_t> { 700, 388 }));
    EXPECT_EQ(readSizeFile(), sizeBytes(1200, 666));
    const std::string line = sizeFilePath() + " (Permission denied)";
    const size_t said = child.errors.find(line);
    EXPECT_NE(said, std::string::npos) << child.errors;
    EXPECT_EQ(child.errors.find(line, said + 1), std::string::npos) << child.errors;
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
