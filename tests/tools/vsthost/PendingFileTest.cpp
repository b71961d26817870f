#include "PendingFile.h"

#include "HostTestSupport.h"
#include "UnprivilegedUser.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>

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

// A target written in place that a signal ends part way is left as it was while nothing of
// it is written (the room reserved for it given back), holds its new contents alone once
// they are all written, and is otherwise cut to what was written and said to hold a partial
// render: a line on standard error says which, and the process still ends by the signal.
// Targets written in place and done with before are not named.
TEST(PendingFile, ATargetWrittenInPlaceThatASignalEndsIsLeftAsItWasOrWhole)
{
    using Reserving = PendingFile::Reserving;
    struct Case
    {
        const char* what;
        Reserving reserving;
        int64_t size; // given to prepare()
        const char* written;
        const char* contents; // the target's after the signal; nullptr: the old contents
        const char* line;
    };
    const Case cases[] = {
        { "room reserved with zeros, nothing written", Reserving::writingZeros, 30000, "", nullptr, " is left as it was" },
        { "room reserved, nothing written", Reserving::fallocateWherePossible, 30000, "", nullptr, " is left as it was" },
        { "all written", Reserving::fallocateWherePossible, 3, "new", "new", " now holds its new contents whole" },
        { "part written", Reserving::fallocateWherePossible, 10, "new", "new",
          " now holds a partial render: its old contents are lost" },
        { "a size not known", Reserving::fallocateWherePossible, PendingFile::unknownSize, "new", "new",
          " now holds a partial render: its old contents are lost" },
    };
    const std::string old(20000, 'o');
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        ScratchFolder logs;
        std::string target;
        ASSERT_TRUE(makeFileWrittenInPlace(folder, "take.state", old, target));
        const int status = runInChildAsUser(logs / "err", [&] {
            PendingFile::removeOnSignals();
            std::string error;
            // Targets written in place before, two at a time and more than the handler keeps
            // at once, leave nothing behind for it.
            for (int i = 0; i < 4; ++i)
            {
                PendingFile before[2];
                for (PendingFile& earlier : before)
                    if (!earlier.create(target, error) || !earlier.prepare(static_cast<int64_t>(old.size()), error))
                        return 2;
                for (PendingFile& earlier : before)
                    if (!earlier.write(old.data(), old.size(), error) || !earlier.commit(error))
                        return 2;
            }
            PendingFile file(PendingFile::Naming::unnamedWherePossible, c.reserving);
            if (!file.create(target, error) || !file.isInPlace() || !file.prepare(c.size, error)
                || !file.write(c.written, std::strlen(c.written), error))
                return 3;
            raise(SIGTERM);
            return 4;
        });
        if (WIFEXITED(status) && WEXITSTATUS(status) == d1test::cannotDropPrivileges)
            GTEST_SKIP() << "root cannot become an unprivileged user here";
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        EXPECT_EQ(readBytes(logs / "err"), "stopped by SIGTERM: " + target + c.line + "\n");
        EXPECT_TRUE(readBytes(target) == (c.contents != nullptr ? std::string(c.contents) : old));
    }
}

namespace
{
constexpr long onProcessor = -1; // running, in a system call or not
constexpr long noThread = -2;

/** The system call thread tid of process pid waits in (-1 when it runs on a processor now,
    -2 when there is no such thread). */
long systemCallOf(pid_t pid, pid_t tid)
{
    std::ifstream call("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/syscall");
    std::string first;
    if (!(call >> first))
        return noThread;
    return first == "running" ? onProcessor : std::stol(first);
}

/** Whether thread tid of process pid waits in one of the system calls given. */
bool isInSystemCall(pid_t pid, pid_t tid, std::initializer_list<long> numbers)
{
    return std::find(numbers.begin(), numbers.end(), systemCallOf(pid, tid)) != numbers.end();
}

/** A thread of process pid other than its first that waits in a write, or 0. */
pid_t findThreadWriting(pid_t pid)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
    {
        const pid_t tid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
        if (tid != pid && isInSystemCall(pid, tid, { SYS_write }))
            return tid;
    }
    return 0;
}

/** Waits, for a minute at most, until isDone() or process pid has ended (its wait status
    then in status): true when it has ended. */
template <typename IsDone>
bool waitUntil(pid_t pid, int& status, IsDone isDone)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!isDone() && std::chrono::steady_clock::now() < deadline)
    {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

/** Reads the pipe fd, which thread writer of process pid writes, until it ends or holds
    nothing while that thread is somewhere else than in its write, for a minute at most: the
    bytes read. */
size_t drainPipe(int fd, pid_t pid, pid_t writer)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    size_t numRead = 0;
    char buffer[65536];
    while (std::chrono::steady_clock::now() < deadline)
    {
        pollfd readable { fd, POLLIN, 0 };
        if (poll(&readable, 1, 10) <= 0)
        {
            const long call = systemCallOf(pid, writer);
            if (call != SYS_write && call != onProcessor)
                break;
            continue;
        }
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        numRead += static_cast<size_t>(got);
    }
    return numRead;
}

/** Waits a few seconds at most for process pid to end, as it must at once: true when it has,
    its wait status in status. */
bool waitForTheEnd(pid_t pid, int& status)
{
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool hasEnded = false;
    while (!(hasEnded = waitpid(pid, &status, WNOHANG) == pid) && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return hasEnded;
}
} // namespace

// A signal that comes while another thread writes to a target in place waits for that write
// to end before it touches the target, so nothing is written after it has been cut; one sent
// to the writing thread itself is taken once its write is done; a second signal meanwhile,
// the same or another, ends the process at once. The write is held up for as long as the
// test likes: the target's descriptor is made to stand for a full pipe, which the test drains.
TEST(PendingFile, ASignalWaitsForAWriteInPlaceUnderWayAndASecondEndsAtOnce)
{
    struct Case
    {
        const char* what;
        bool isToTheWritingThread;
        int secondSignal; // 0: none
    };
    const Case cases[] = { { "to the process", false, 0 },
                           { "to the writing thread", true, 0 },
                           { "twice", false, SIGTERM },
                           { "and another", false, SIGUSR1 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer takes every signal itself and hands it to the program's handler
        // later, so a signal that comes while a handler runs never meets its default action.
        if (c.secondSignal != 0)
            continue;
#endif
        ScratchFolder folder;
        ScratchFolder logs;
        std::string target;
        ASSERT_TRUE(makeFileWrittenInPlace(folder, "take.wav", "old", target));
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        const size_t pipeBytes = static_cast<size_t>(fcntl(fds[0], F_GETPIPE_SZ));
        static const char block[65536] = {};
        const pid_t child = startChildAsUser(logs / "err", [&] {
            close(fds[0]);
            PendingFile::removeOnSignals();
            PendingFile file;
            std::string error;
            if (!file.create(target, error) || !file.isInPlace() || !file.prepare(PendingFile::unknownSize, error)
                || dup2(fds[1], file.getDescriptor()) < 0)
                return 3;
            // Full to the byte (PIPE_BUF at a time), so the next write waits for the reader.
            fcntl(fds[1], F_SETFL, O_NONBLOCK);
            while (write(fds[1], block, PIPE_BUF) == PIPE_BUF)
            {
            }
            fcntl(fds[1], F_SETFL, 0);
            std::thread writing([&] {
                std::string ignored;
                file.write(block, sizeof block, ignored);
            });
            // A signal to the process comes to this thread: the writing one blocks it while
            // it writes.
            writing.join();
            return 4;
        });
        ASSERT_GT(child, 0);
        close(fds[1]);
        int status = 0;
        pid_t writer = 0;
        bool hasEnded = waitUntil(child, status, [&] { return (writer = findThreadWriting(child)) != 0; });
        if (hasEnded && WIFEXITED(status) && WEXITSTATUS(status) == d1test::cannotDropPrivileges)
            GTEST_SKIP() << "root cannot become an unprivileged user here";
        ASSERT_FALSE(hasEnded) << "the write ended before the pipe was drained";
        bool isWaiting = false;
        if (c.isToTheWritingThread)
            syscall(SYS_tgkill, child, writer, SIGTERM);
        else
        {
            kill(child, SIGTERM);
            // Until the handler waits for the write, sleeping on the first thread, or the process ends.
            hasEnded = waitUntil(child, status, [&] {
                return isWaiting = isInSystemCall(child, child, { SYS_nanosleep, SYS_clock_nanosleep });
            });
            EXPECT_TRUE(isWaiting) << "the process ended while a write in place was under way";
        }
        if (!hasEnded && isWaiting && c.secondSignal != 0)
        {
            kill(child, c.secondSignal);
            hasEnded = waitForTheEnd(child, status);
            EXPECT_TRUE(hasEnded) << "a second signal did not end the process";
        }
        // Once the write is done, the process ends by the first signal.
        const size_t numDrained = c.secondSignal != 0 ? 0 : drainPipe(fds[0], child, writer);
        close(fds[0]);
        if (!hasEnded)
            hasEnded = waitForTheEnd(child, status);
        if (!hasEnded)
        {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        ASSERT_TRUE(hasEnded) << "the process did not end by the signal";
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), c.secondSignal != 0 ? c.secondSignal : SIGTERM);
        const std::string said = readBytes(logs / "err");
        if (c.secondSignal != 0)
        {
            EXPECT_EQ(said, "");
            continue;
        }
        EXPECT_EQ(numDrained, pipeBytes + sizeof block) << "the write was cut short";
        EXPECT_EQ(said, "stopped by SIGTERM: " + target + " now holds a partial render: its old contents are lost\n");
    }
}
