#include "PendingFile.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

TEST(PendingFile, TheTargetAppearsWholeOnCommitOnly)
{
    ScratchFolder folder;
    std::ofstream(folder / "state.bin") << "old contents";
    std::string error;
    PendingFile file;
    ASSERT_TRUE(file.create(folder / "state.bin", error)) << error;
    ASSERT_EQ(write(file.getDescriptor(), "new", 3), 3);
    EXPECT_EQ(readBytes(folder / "state.bin"), "old contents");
    ASSERT_TRUE(file.commit(error)) << error;
    EXPECT_EQ(readBytes(folder / "state.bin"), "new");
    EXPECT_EQ(folder.list(), std::set<std::string>({ "state.bin" }));

    // Made with the permissions any new file gets, not mkstemp's private ones.
    struct stat info {};
    ASSERT_EQ(stat((folder / "state.bin").c_str(), &info), 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST(PendingFile, DiscardedOrDestroyedLeavesNothing)
{
    ScratchFolder folder;
    std::string error;
    {
        PendingFile file;
        ASSERT_TRUE(file.create(folder / "a.bin", error)) << error;
        EXPECT_EQ(folder.list().size(), 1u);
    }
    EXPECT_TRUE(folder.list().empty());
    PendingFile file;
    ASSERT_TRUE(file.create(folder / "a.bin", error)) << error;
    file.discard();
    EXPECT_TRUE(folder.list().empty());
    EXPECT_FALSE(file.commit(error));
}

// The temporary name is short, so a target whose name is at the folder's
// limit of 255 bytes can still be written.
TEST(PendingFile, TargetAtTheNameLengthLimit)
{
    ScratchFolder folder;
    const std::string name(251, 'n');
    std::string error;
    ASSERT_TRUE(writeWholeFile(folder / (name + ".wav"), "abc", 3, error)) << error;
    EXPECT_EQ(readBytes(folder / (name + ".wav")), "abc");
}

TEST(PendingFile, RefusesTargetsThatCannotBeFiles)
{
    ScratchFolder folder;
    std::filesystem::create_directory(folder / "sub.wav");
    ASSERT_EQ(mkfifo((folder / "pipe.wav").c_str(), 0600), 0);
    struct Case
    {
        std::string target;
        const char* message;
    };
    const Case cases[] = {
        { folder / "sub.wav", "it is a folder" },
        { folder / "pipe.wav", "it is not a regular file" },
        { folder / "missing/x.wav", "No such file or directory" },
        { folder / "sub.wav/", "is not a file name" },
        { "", "is not a file name" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.target);
        std::string error;
        EXPECT_FALSE(writeWholeFile(c.target, "abc", 3, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    EXPECT_EQ(folder.list(), std::set<std::string>({ "sub.wav", "pipe.wav" }));
}
