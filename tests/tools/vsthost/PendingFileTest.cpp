#include "PendingFile.h"

#include "HostTestSupport.h"
#include "UnprivilegedUser.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <string>

namespace
{
using Naming = PendingFile::Naming;

struct NamingCase
{
    const char* name;
    Naming naming;
};
// Unnamed files on this machine's temporary folder, and the hidden names a filesystem
// without them gets.
constexpr NamingCase namings[] = { { "unnamed", Naming::unnamedWherePossible }, { "hidden name", Naming::hiddenName } };

mode_t permissionsOf(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}
} // namespace

TEST(PendingFile, TheTargetAppearsWholeOnCommitOnly)
{
    for (const NamingCase& c : namings)
    {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        std::ofstream(folder / "state.bin") << "old contents";
        std::string error;
        PendingFile file(c.naming);
        ASSERT_TRUE(file.create(folder / "state.bin", error)) << error;
        EXPECT_EQ(file.isUnnamed(), c.naming == Naming::unnamedWherePossible);
        // Nothing but the old file while writing, unless the file needs a hidden name.
        EXPECT_EQ(folder.list().size(), file.isUnnamed() ? 1u : 2u);
        ASSERT_EQ(write(file.getDescriptor(), "new", 3), 3);
        EXPECT_EQ(readBytes(folder / "state.bin"), "old contents");
        ASSERT_TRUE(file.commit(error)) << error;
        EXPECT_EQ(readBytes(folder / "state.bin"), "new");
        EXPECT_EQ(folder.list(), std::set<std::string>({ "state.bin" }));

        // A new file gets the permissions any new file would.
        ASSERT_TRUE(writeWholeFile(folder / "new.bin", "abc", 3, error)) << error;
        const mode_t mask = umask(0);
        umask(mask);
        EXPECT_EQ(permissionsOf(folder / "new.bin"), 0666 & ~mask);
    }
}

// Overwriting a file keeps who may read it: a private file stays private. A read-only
// file is written over by root only, as root writes any file.
TEST(PendingFile, OverwritingKeepsTheTargetsPermissions)
{
    for (const NamingCase& c : namings)
        for (const mode_t permissions : { 0600, 0640, 0604, 0444 })
        {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(permissions));
            ScratchFolder folder;
            const std::string target = folder / "private.wav";
            std::ofstream(target) << "old";
            ASSERT_EQ(chmod(target.c_str(), permissions), 0);
            std::string error;
            PendingFile file(c.naming);
            const bool isWritable = (permissions & 0200) != 0 || geteuid() == 0;
            ASSERT_EQ(file.create(target, error), isWritable) << error;
            if (!isWritable)
            {
                EXPECT_EQ(error, "cannot write " + target + ": Permission denied");
                EXPECT_EQ(readBytes(target), "old");
                EXPECT_EQ(folder.list(), std::set<std::string>({ "private.wav" }));
                continue;
            }
            ASSERT_EQ(write(file.getDescriptor(), "new", 3), 3);
            ASSERT_TRUE(file.commit(error)) << error;
            EXPECT_EQ(readBytes(target), "new");
            EXPECT_EQ(permissionsOf(target), permissions);
        }
}

TEST(PendingFile, DiscardedOrDestroyedLeavesNothing)
{
    for (const NamingCase& c : namings)
    {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        std::string error;
        {
            PendingFile file(c.naming);
            ASSERT_TRUE(file.create(folder / "a.bin", error)) << error;
        }
        EXPECT_TRUE(folder.list().empty());
        PendingFile file(c.naming);
        ASSERT_TRUE(file.create(folder / "a.bin", error)) << error;
        file.discard();
        EXPECT_TRUE(folder.list().empty());
        EXPECT_FALSE(file.commit(error));
    }
}

// Where a hidden name holds the file, every signal that ends the process removes it
// first, and the process still ends by that signal.
TEST(PendingFile, AHiddenFileIsRemovedByTheSignalsThatEndTheProcess)
{
    for (const int signalNumber :
         { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF })
    {
        SCOPED_TRACE(strsignal(signalNumber));
        ScratchFolder folder;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // No core file from SIGQUIT or SIGXCPU.
            const rlimit noCore { 0, 0 };
            setrlimit(RLIMIT_CORE, &noCore);
            PendingFile::removeOnSignals();
            PendingFile file(Naming::hiddenName);
            std::string error;
            if (!file.create(folder / "out.wav", error) || folder.list().size() != 1)
                _exit(3);
            raise(signalNumber);
            _exit(4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signalNumber);
        EXPECT_TRUE(folder.list().empty());
    }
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

// A target written in place has room reserved for what it will hold before any of it is
// touched: where the room is not there the target stays as it was, and where it is the old
// contents stay until written over, and commit cuts the file to what was written. Room is
// reserved through fallocate, or where a filesystem lacks it by zeros written past the old
// end, taken back when they do not fit or the file is discarded untouched. The target sits
// on a small filesystem in a folder the unprivileged user may not write.
TEST(PendingFile, RoomForATargetWrittenInPlaceIsReservedBeforeItIsTouched)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may mount a small filesystem to fill";
    using Reserving = PendingFile::Reserving;
    struct Case
    {
        const char* name;
        Reserving reserving;
    };
    const Case cases[] = { { "fallocate", Reserving::fallocateWherePossible }, { "zeros", Reserving::writingZeros } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        ASSERT_EQ(chmod(folder.path.c_str(), 0755), 0);
        const SmallFilesystem disk(folder, "64k");
        if (!disk.failure.empty())
            GTEST_SKIP() << "cannot mount a small filesystem here: " << disk.failure;
        const std::string target = disk / "take.wav";
        const std::string old(20000, 'o');
        std::ofstream(target, std::ios::binary) << old;
        ASSERT_EQ(chown(target.c_str(), d1test::unprivilegedUser, d1test::unprivilegedGroup), 0);

        // Each step that goes wrong answers its own number.
        const int status = d1test::runAsUnprivilegedUser([&] {
            std::string error;
            PendingFile file(Naming::unnamedWherePossible, c.reserving);
            if (!file.create(target, error) || !file.isInPlace())
                return 2;
            if (file.prepare(1000000, error))
                return 3;
            if (error != "cannot write " + target + ": No space left on device; " + target + " is left as it was")
                return 4;
            if (readBytes(target) != old || file.hasOverwrittenTarget())
                return 5;
            // Room that fits, given back when the file is discarded untouched.
            if (!file.prepare(30000, error))
                return 6;
            const size_t lengthWhileReserved = readBytes(target).size();
            if (lengthWhileReserved != (c.reserving == Reserving::writingZeros ? 30000u : old.size()))
                return 7;
            file.discard();
            if (readBytes(target) != old)
                return 8;
            if (!file.create(target, error) || !file.prepare(30000, error) || readBytes(target).substr(0, old.size()) != old)
                return 9;
            // The end is what was written, not the old contents' end.
            if (!file.write("new", 3, error) || file.seek(0, SEEK_END) != 3 || !file.commit(error))
                return 10;
            return readBytes(target) == "new" ? 0 : 11;
        });
        if (status == d1test::cannotDropPrivileges)
            GTEST_SKIP() << "root cannot become an unprivileged user here";
        EXPECT_EQ(status, 0);
        EXPECT_EQ(folder.list(), std::set<std::string>({ "small" }));
    }
}
