#include "PendingFile.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <limits>

namespace
{
// The temporary names a signal handler may have to remove: plain bytes in
// static storage, since a handler may neither allocate nor take a lock.
// Entries change only while the signals are blocked.
struct PendingName
{
    char path[PATH_MAX];
    volatile sig_atomic_t inUse;
};
constexpr int maxPending = 4;
PendingName pendingNames[maxPending];

// Every signal whose default action ends the process and that a user, a shell or a
// resource limit sends, with the name the handler says it by.
struct HandledSignal
{
    int number;
    const char* name;
};
constexpr HandledSignal handledSignals[] = {
    { SIGINT, "SIGINT" },   { SIGTERM, "SIGTERM" }, { SIGHUP, "SIGHUP" },   { SIGQUIT, "SIGQUIT" },
    { SIGPIPE, "SIGPIPE" }, { SIGALRM, "SIGALRM" }, { SIGUSR1, "SIGUSR1" }, { SIGUSR2, "SIGUSR2" },
    { SIGXCPU, "SIGXCPU" }, { SIGXFSZ, "SIGXFSZ" }, { SIGVTALRM, "SIGVTALRM" }, { SIGPROF, "SIGPROF" },
};

// Blocks the handled signals on this thread for its lifetime, so the table and the files
// on disk agree whenever a handler runs here.
class SignalBlock
{
public:
    SignalBlock()
    {
        sigset_t set;
        sigemptyset(&set);
        for (const HandledSignal& handled : handledSignals)
            sigaddset(&set, handled.number);
        sigprocmask(SIG_BLOCK, &set, &previous);
    }
    ~SignalBlock() { sigprocmask(SIG_SETMASK, &previous, nullptr); }

    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

private:
    sigset_t previous;
};

// A target written in place as the signal handler sees it: plain bytes and lock-free atomics
// in static storage, changed only inside a WriteGate. An entry is in use while its
// descriptor is; the name is the target's as the caller gave it, cut to fit.
struct InPlaceTarget
{
    std::atomic<bool> isTaken { false };
    std::atomic<int> descriptor { -1 };
    std::atomic<int64_t> length { 0 };
    std::atomic<int64_t> oldLength { -1 };
    std::atomic<int64_t> preparedSize { -1 };
    std::atomic<bool> isTouched { false };
    std::atomic<PendingFile::Sealer> sealer { nullptr };
    std::atomic<const void*> sealContext { nullptr };
    std::atomic<const char*> sealedDescription { nullptr };
    char name[PATH_MAX] {};
};
static_assert(std::atomic<int64_t>::is_always_lock_free && std::atomic<PendingFile::Sealer>::is_always_lock_free,
              "a signal handler reads these");
constexpr int maxInPlace = 4;
InPlaceTarget inPlaceTargets[maxInPlace];

std::atomic<int> numInsideGates { 0 };
std::atomic<bool> isEndingBySignal { false };

// Around every change to a target written in place, or to what the handler knows of it.
// The handled signals are blocked meanwhile, so no handler runs on this thread in the middle
// of it, and a handler on another thread waits until every gate is left. Once a handler has
// begun, a thread that comes to a gate waits there for the process to end. Inside a gate
// there are only system calls and atomic stores: nothing allocates or takes a lock that the
// handler's thread may hold, so the handler's wait ends.
class WriteGate
{
public:
    WriteGate()
    {
        numInsideGates.fetch_add(1);
        if (isEndingBySignal.load())
        {
            numInsideGates.fetch_sub(1);
            for (;;)
                pause();
        }
    }
    ~WriteGate() { numInsideGates.fetch_sub(1); }

    WriteGate(const WriteGate&) = delete;
    WriteGate& operator=(const WriteGate&) = delete;

private:
    const SignalBlock block; // made first, ended last
};

// One line for standard error, made in a fixed buffer (a signal handler may not allocate).
class HandlerLine
{
public:
    HandlerLine& operator<<(const char* part)
    {
        for (; *part != 0 && size < sizeof text - 1; ++part)
            text[size++] = *part;
        return *this;
    }
    void writeOut()
    {
        text[size++] = '\n';
        for (size_t done = 0; done < size;)
        {
            const ssize_t written = ::write(STDERR_FILENO, text + done, size - done);
            if (written <= 0)
                return;
            done += static_cast<size_t>(written);
        }
    }

private:
    char text[PATH_MAX + 256];
    size_t size = 0;
};

// Leaves a target written in place as it was while nothing of it is written (giving back the
// room reserved for it), else a whole file of what was written where that can be made, else
// cut to what was written: and says which.
void leaveInPlaceTarget(InPlaceTarget& target, const char* signalName)
{
    const int descriptor = target.descriptor.load();
    if (descriptor < 0)
        return;
    HandlerLine line;
    line << "stopped by " << signalName << ": " << target.name;
    const int64_t length = target.length.load();
    const PendingFile::Sealer sealer = target.sealer.load();
    if (!target.isTouched.load())
    {
        const int64_t oldLength = target.oldLength.load();
        if (oldLength >= 0)
            (void) ftruncate(descriptor, static_cast<off_t>(oldLength));
        line << " is left as it was";
    }
    else if (sealer != nullptr && sealer(descriptor, length, target.sealContext.load()))
        line << " now holds " << target.sealedDescription.load();
    else if (ftruncate(descriptor, static_cast<off_t>(length)) == 0 && length == target.preparedSize.load())
        line << " now holds its new contents whole";
    else
        line << " now holds a partial render: its old contents are lost";
    line.writeOut();
}

extern "C" void endOnSignal(int signalNumber)
{
    // A second signal, on any thread, ends the process at once: the handler of each signal
    // resets itself as it runs, and does not block its own signal.
    if (isEndingBySignal.exchange(true))
    {
        raise(signalNumber);
        return;
    }
    while (numInsideGates.load() != 0)
    {
        const timespec aMillisecond { 0, 1000000 };
        nanosleep(&aMillisecond, nullptr);
    }
    const char* signalName = "a signal";
    for (const HandledSignal& handled : handledSignals)
        if (handled.number == signalNumber)
            signalName = handled.name;
    for (InPlaceTarget& target : inPlaceTargets)
        leaveInPlaceTarget(target, signalName);
    for (PendingName& name : pendingNames)
        if (name.inUse != 0)
            unlink(name.path);
    // Raised again with the handler reset, the signal ends the process as if it had never
    // been caught.
    raise(signalNumber);
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string describeErrno(int errorNumber)
{
    return PendingFile::describeFailure(errorNumber);
}

/** This process's file-size limit (ulimit -f) in bytes, or -1 when it has none. */
int64_t fileSizeLimit()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY
        || limit.rlim_cur > static_cast<rlim_t>(std::numeric_limits<int64_t>::max()))
        return -1;
    return static_cast<int64_t>(limit.rlim_cur);
}

// Called with the signals blocked.
int findFreeSlot()
{
    for (int i = 0; i < maxPending; ++i)
        if (pendingNames[i].inUse == 0)
            return i;
    return -1;
}

/** The permissions a new file gets from this process. */
mode_t newFilePermissions()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

/** folder/.wavendrift-XXXXXX with six random letters and digits. */
std::string randomHiddenName(const std::string& folder)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static unsigned counter = 0;
    unsigned char noise[6] = {};
    if (getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise))
        for (unsigned char& n : noise)
            n = static_cast<unsigned char>(static_cast<unsigned>(getpid()) * 31u + ++counter * 131u);
    std::string name = folder + "/.wavendrift-";
    for (const unsigned char n : noise)
        name += letters[n % (sizeof letters - 1)];
    return name;
}

/** The file that path names once every symbolic link on the way to it is followed (a
    link's relative contents from the link's own folder), whether that file exists or
    not: writing through a link replaces the file it names and keeps the link. False with
    the system's reason for a loop of links. */
bool followLinks(const std::string& path, std::string& file, std::string& error)
{
    // As many links as the system follows in one path.
    constexpr int maxLinks = 40;
    file = path;
    for (int numLinks = 0;; ++numLinks)
    {
        struct stat info {};
        if (lstat(file.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return true;
        if (numLinks == maxLinks)
        {
            error = describeErrno(ELOOP);
            return false;
        }
        std::string contents(PATH_MAX, '\0');
        const ssize_t length = readlink(file.c_str(), contents.data(), contents.size());
        if (length < 0 || static_cast<size_t>(length) >= contents.size())
            return true; // then whatever comes next says what is wrong with the link
        contents.resize(static_cast<size_t>(length));
        file = contents.front() == '/' ? contents : folderOf(file) + "/" + contents;
    }
}

/** Whether this process may act on files of any owner (CAP_FOWNER), as root may: the
    sticky bit of a folder keeps no file from it. */
bool mayActForAnyOwner()
{
    __user_cap_header_struct header {};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};
    if (syscall(SYS_capget, &header, data) != 0)
        return geteuid() == 0;
    return (data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
}

/** Why the existing file (its status in info), which this process may write, cannot be
    replaced by a new file under its name, or "" when it can: a new file is made in the
    file's folder and renamed over it, which the folder must allow. */
std::string reasonToWriteInPlace(const std::string& file, const struct stat& info)
{
    const std::string folder = folderOf(file);
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return "its folder may not be written";
    // In a sticky folder (the temporary folder) only the file's owner, the folder's owner
    // or a privileged process may rename over a file.
    struct stat folderInfo {};
    if (stat(folder.c_str(), &folderInfo) == 0 && (folderInfo.st_mode & S_ISVTX) != 0 && info.st_uid != geteuid()
        && folderInfo.st_uid != geteuid() && !mayActForAnyOwner())
        return "only its owner may replace it in its folder";
    return {};
}

bool isWithoutUnnamedFiles(int errorNumber)
{
    // EISDIR: a kernel that does not know O_TMPFILE takes it for O_DIRECTORY.
    return errorNumber == EOPNOTSUPP || errorNumber == EISDIR || errorNumber == EINVAL;
}
} // namespace

PendingFile::~PendingFile()
{
    discard();
}

bool PendingFile::create(const std::string& newTargetPath, std::string& error)
{
    discard();
    length = 0;
    oldLength = -1;
    isUnreserved = false;
    isTargetTouched = false;
    if (newTargetPath.empty() || newTargetPath.back() == '/')
    {
        error = "\"" + newTargetPath + "\" is not a file name";
        return false;
    }
    std::string file;
    if (!followLinks(newTargetPath, file, error))
    {
        error = "cannot write " + newTargetPath + ": " + error;
        return false;
    }
    mode = newFilePermissions();
    struct stat info {};
    const bool isExisting = stat(file.c_str(), &info) == 0;
    if (isExisting)
    {
        if (S_ISDIR(info.st_mode))
        {
            error = "cannot write " + newTargetPath + ": it is a folder";
            return false;
        }
        if (!S_ISREG(info.st_mode))
        {
            error = "cannot write " + newTargetPath + ": it is not a regular file";
            return false;
        }
        // A file its user may not write is not replaced behind their back, though the
        // folder would allow it.
        if (faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0)
        {
            error = "cannot write " + newTargetPath + ": " + describeErrno(errno);
            return false;
        }
        // Overwriting keeps who may read and write the file.
        mode = info.st_mode & 0777;

        const std::string reason = reasonToWriteInPlace(file, info);
        if (!reason.empty())
        {
            // Untouched until the caller prepares it for writing. Write-only where the
            // file may not be read.
            descriptor = open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
            if (descriptor < 0 && errno == EACCES)
                descriptor = open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (descriptor < 0)
            {
                error = "cannot write " + newTargetPath + ": " + describeErrno(errno);
                return false;
            }
            if (!registerInPlace(newTargetPath))
            {
                close(descriptor);
                descriptor = -1;
                error = "cannot write " + newTargetPath + ": too many files open for writing";
                return false;
            }
            inPlaceReason = reason;
            targetPath = file;
            name = newTargetPath;
            return true;
        }
    }

    // A short hidden name, whatever the length of the target's: the folder's name
    // limit holds for any target that fits it.
    const std::string folder = folderOf(file);
    if (folder.size() + sizeof("/.wavendrift-XXXXXX") > PATH_MAX)
    {
        error = "cannot write " + newTargetPath + ": the path is too long";
        return false;
    }
    if (naming == Naming::unnamedWherePossible)
    {
        descriptor = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (descriptor < 0 && !isWithoutUnnamedFiles(errno))
        {
            error = "cannot write " + newTargetPath + ": " + describeErrno(errno);
            return false;
        }
    }
    if (descriptor < 0 && !createHidden(folder, error))
    {
        error = "cannot write " + newTargetPath + ": " + error;
        return false;
    }
    targetPath = file;
    name = newTargetPath;
    // The file stays its owner's and its group's (root writing another user's file, or a
    // user writing a file of a group they are in). Where this process may not give the
    // file away, it keeps the group if it may; where neither, the file becomes this
    // process's, as a new file would.
    if (isExisting && (info.st_uid != geteuid() || info.st_gid != getegid())
        && fchown(descriptor, info.st_uid, info.st_gid) != 0
        && fchown(descriptor, static_cast<uid_t>(-1), info.st_gid) != 0)
    {
    }
    // After the owner: a change of owner may clear permission bits.
    fchmod(descriptor, mode);
    return true;
}

bool PendingFile::createHidden(const std::string& folder, std::string& error)
{
    const std::string pattern = folder + "/.wavendrift-XXXXXX";
    const SignalBlock block;
    const int freeSlot = findFreeSlot();
    if (freeSlot < 0)
    {
        error = "too many files open for writing";
        return false;
    }
    PendingName& name = pendingNames[freeSlot];
    std::memcpy(name.path, pattern.c_str(), pattern.size() + 1);
    const int fd = mkstemp(name.path);
    if (fd < 0)
    {
        error = describeErrno(errno);
        return false;
    }
    name.inUse = 1;
    slot = freeSlot;
    descriptor = fd;
    return true;
}

// Gives the unnamed file the target's name: directly when the target does not exist,
// otherwise a hidden name first, which commit then renames onto the target in one step.
bool PendingFile::linkUnnamed(std::string& error)
{
    const std::string source = "/proc/self/fd/" + std::to_string(descriptor);
    auto linkTo = [&](const char* path) {
        if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0)
            return true;
        // Without /proc, only a privileged process may link a descriptor by itself.
        return errno == ENOENT && linkat(descriptor, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0;
    };
    const SignalBlock block;
    if (linkTo(targetPath.c_str()))
        return true;
    if (errno != EEXIST)
    {
        error = describeErrno(errno);
        return false;
    }
    const int freeSlot = findFreeSlot();
    if (freeSlot < 0)
    {
        error = "too many files open for writing";
        return false;
    }
    PendingName& name = pendingNames[freeSlot];
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::string hidden = randomHiddenName(folderOf(targetPath));
        std::memcpy(name.path, hidden.c_str(), hidden.size() + 1);
        if (linkTo(name.path))
        {
            name.inUse = 1;
            slot = freeSlot;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    error = describeErrno(errno);
    return false;
}

bool PendingFile::commit(std::string& error)
{
    if (descriptor < 0)
    {
        error = "nothing to write";
        return false;
    }
    std::string failure;
    // A target written in place may still hold old contents, or reserved room, past what
    // was written.
    if (isInPlace())
    {
        int truncateFailure = 0;
        {
            const WriteGate gate;
            if (ftruncate(descriptor, static_cast<off_t>(length)) != 0)
                truncateFailure = errno;
        }
        if (truncateFailure != 0)
            failure = describeErrno(truncateFailure);
    }
    if (failure.empty() && fsync(descriptor) != 0)
        failure = describeErrno(errno);
    if (failure.empty() && slot < 0 && inPlaceReason.empty())
        linkUnnamed(failure);
    const int closeFailure = closeDescriptor();
    if (closeFailure != 0 && failure.empty())
        failure = describeErrno(closeFailure);

    if (failure.empty() && slot >= 0)
    {
        const SignalBlock block;
        if (rename(pendingNames[slot].path, targetPath.c_str()) != 0)
            failure = describeErrno(errno);
        else
        {
            pendingNames[slot].inUse = 0;
            slot = -1;
        }
    }
    if (!failure.empty())
    {
        error = "cannot write " + name + ": " + failure;
        discard();
        return false;
    }
    return true;
}

void PendingFile::discard()
{
    // A target written in place keeps only what was written once it has been touched (the
    // rest is the old contents' remains, or zeros); untouched, it gets back its old length
    // and gives back the room reserved for it.
    if (isInPlace() && (isTargetTouched || oldLength >= 0))
    {
        const WriteGate gate;
        (void) ftruncate(descriptor, static_cast<off_t>(isTargetTouched ? length : oldLength));
    }
    if (descriptor >= 0)
        (void) closeDescriptor();
    inPlaceReason.clear();
    if (slot >= 0)
    {
        const SignalBlock block;
        unlink(pendingNames[slot].path);
        pendingNames[slot].inUse = 0;
        slot = -1;
    }
}

void PendingFile::removeOnSignals()
{
    for (const HandledSignal& handled : handledSignals)
    {
        struct sigaction current {};
        sigaction(handled.number, nullptr, &current);
        // A signal the caller chose to ignore (nohup) stays ignored.
        if (current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = endOnSignal;
        sigemptyset(&action.sa_mask);
        // Reset as it runs and not blocked meanwhile: the same signal again ends the process.
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(handled.number, &action, nullptr);
    }
}

bool PendingFile::prepare(int64_t numBytes, std::string& error)
{
    // Found now rather than by a write that fails part way.
    const int64_t limit = fileSizeLimit();
    if (numBytes >= 0 && limit >= 0 && numBytes > limit)
    {
        error = "cannot write " + name + ": it takes " + std::to_string(numBytes) + " bytes, more than the file-size limit of "
                + std::to_string(limit) + " bytes (ulimit -f)";
        if (isInPlace())
            error += "; " + name + " is left as it was";
        return false;
    }
    if (!isInPlace())
        return true;
    if (numBytes >= 0 && !reserve(numBytes, error))
        return false;
    isUnreserved = numBytes < 0;
    if (lseek(descriptor, 0, SEEK_SET) != 0)
    {
        error = "cannot write " + name + ": " + describeErrno(errno);
        return false;
    }
    length = 0;
    const WriteGate gate;
    inPlaceTargets[inPlaceSlot].length.store(0);
    inPlaceTargets[inPlaceSlot].preparedSize.store(numBytes);
    return true;
}

// Reserves room for numBytes without touching the old contents: on failure, the target is
// as it was (but for blocks a filesystem may keep allocated past its end).
bool PendingFile::reserve(int64_t numBytes, std::string& error)
{
    struct stat info {};
    if (fstat(descriptor, &info) != 0)
    {
        error = describeUntouchedFailure(errno);
        return false;
    }
    oldLength = info.st_size;
    {
        // From here on a signal gives back whatever room was taken.
        const WriteGate gate;
        inPlaceTargets[inPlaceSlot].oldLength.store(oldLength);
    }
    if (reserving == Reserving::fallocateWherePossible)
    {
        int failure = EINTR;
        {
            const WriteGate gate;
            while (failure == EINTR)
                failure = fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(numBytes)) == 0 ? 0 : errno;
        }
        if (failure == 0)
            return true;
        if (failure != EOPNOTSUPP && failure != ENOSYS)
        {
            error = describeUntouchedFailure(failure);
            return false;
        }
    }
    // Without fallocate, zeros written past the old end take the room; cut off again when
    // it is not there.
    static const char zeros[65536] = {};
    for (int64_t at = oldLength; at < numBytes;)
    {
        const size_t count = static_cast<size_t>(std::min<int64_t>(numBytes - at, static_cast<int64_t>(sizeof zeros)));
        int failure = 0;
        {
            const WriteGate gate;
            const ssize_t written = pwrite(descriptor, zeros, count, static_cast<off_t>(at));
            if (written > 0)
                at += written;
            else if (written == 0 || errno != EINTR)
            {
                failure = written < 0 ? errno : ENOSPC;
                (void) ftruncate(descriptor, static_cast<off_t>(oldLength));
            }
        }
        if (failure != 0)
        {
            error = describeUntouchedFailure(failure);
            return false;
        }
    }
    return true;
}

std::string PendingFile::describeUntouchedFailure(int errorNumber) const
{
    std::string description = "cannot write " + name + ": " + describeErrno(errorNumber);
    if (isInPlace())
        description += "; " + name + " is left as it was";
    return description;
}

ssize_t PendingFile::writeSome(const void* data, size_t numBytes)
{
    auto writeAndCount = [&] {
        const ssize_t written = ::write(descriptor, data, numBytes);
        if (written > 0)
        {
            const off_t end = lseek(descriptor, 0, SEEK_CUR);
            if (end > length)
                length = end;
        }
        return written;
    };
    if (!isInPlace())
        return writeAndCount();
    // What the signal handler knows of the target changes with it.
    const WriteGate gate;
    InPlaceTarget& target = inPlaceTargets[inPlaceSlot];
    if (numBytes > 0)
    {
        // A write that fails may have written part.
        isTargetTouched = true;
        target.isTouched.store(true);
    }
    const ssize_t written = writeAndCount();
    target.length.store(length);
    return written;
}

off_t PendingFile::seek(off_t offset, int whence)
{
    if (whence == SEEK_END)
        return lseek(descriptor, static_cast<off_t>(length) + offset, SEEK_SET);
    return lseek(descriptor, offset, whence);
}

bool PendingFile::write(const void* data, size_t numBytes, std::string& error)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (numBytes > 0)
    {
        const ssize_t written = writeSome(bytes, numBytes);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            error = "cannot write " + name + ": " + describeErrno(written < 0 ? errno : EIO);
            return false;
        }
        bytes += written;
        numBytes -= static_cast<size_t>(written);
    }
    return true;
}

void PendingFile::setSealer(Sealer newSealer, const void* context, const char* description)
{
    if (!isInPlace())
        return;
    const WriteGate gate;
    InPlaceTarget& target = inPlaceTargets[inPlaceSlot];
    target.sealer.store(newSealer);
    target.sealContext.store(context);
    target.sealedDescription.store(description);
}

bool PendingFile::registerInPlace(const std::string& targetName)
{
    for (int i = 0; i < maxInPlace; ++i)
    {
        InPlaceTarget& target = inPlaceTargets[i];
        if (target.isTaken.exchange(true))
            continue;
        const WriteGate gate;
        const size_t nameLength = std::min(targetName.size(), sizeof target.name - 1);
        std::memcpy(target.name, targetName.c_str(), nameLength);
        target.name[nameLength] = 0;
        target.length.store(0);
        target.oldLength.store(-1);
        target.preparedSize.store(unknownSize);
        target.isTouched.store(false);
        target.sealer.store(nullptr);
        target.sealContext.store(nullptr);
        target.sealedDescription.store(nullptr);
        target.descriptor.store(descriptor); // in use from here on
        inPlaceSlot = i;
        return true;
    }
    return false;
}

int PendingFile::closeDescriptor()
{
    int errorNumber = 0;
    if (inPlaceSlot < 0)
        errorNumber = close(descriptor) == 0 ? 0 : errno;
    else
    {
        // The handler never sees the entry of a descriptor closed, or reused.
        const WriteGate gate;
        InPlaceTarget& target = inPlaceTargets[inPlaceSlot];
        target.descriptor.store(-1);
        target.isTaken.store(false);
        errorNumber = close(descriptor) == 0 ? 0 : errno;
    }
    inPlaceSlot = -1;
    descriptor = -1;
    return errorNumber;
}

std::string PendingFile::describeFailure(int errorNumber)
{
    std::string description = std::strerror(errorNumber);
    const int64_t limit = fileSizeLimit();
    if (errorNumber == EFBIG && limit >= 0)
        description += " (the file-size limit, ulimit -f, is " + std::to_string(limit) + " bytes)";
    return description;
}

std::string PendingFile::whyWrittenInPlace(const std::string& targetPath)
{
    std::string file, ignored;
    struct stat info {};
    if (targetPath.empty() || !followLinks(targetPath, file, ignored) || stat(file.c_str(), &info) != 0
        || !S_ISREG(info.st_mode) || faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0)
        return {};
    return reasonToWriteInPlace(file, info);
}

bool PendingFile::isSameTarget(const std::string& a, const std::string& b)
{
    std::string fileA, fileB, ignored;
    if (!followLinks(a, fileA, ignored) || !followLinks(b, fileB, ignored))
        return false;
    struct stat infoA {}, infoB {};
    const bool isExistingA = stat(fileA.c_str(), &infoA) == 0;
    const bool isExistingB = stat(fileB.c_str(), &infoB) == 0;
    if (isExistingA || isExistingB)
        return isExistingA && isExistingB && infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
    // Neither is made yet: the same name in the same folder, however the folder is reached.
    const std::string nameA = fileA.substr(fileA.find_last_of('/') + 1);
    const std::string nameB = fileB.substr(fileB.find_last_of('/') + 1);
    return nameA == nameB && stat(folderOf(fileA).c_str(), &infoA) == 0 && stat(folderOf(fileB).c_str(), &infoB) == 0
           && infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}

bool writeWholeFile(const std::string& path, const void* data, size_t numBytes, std::string& error)
{
    PendingFile file;
    return file.create(path, error) && file.prepare(static_cast<int64_t>(numBytes), error)
           && file.write(data, numBytes, error) && file.commit(error);
}
