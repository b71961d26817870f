#include "PendingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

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

constexpr int handledSignals[] = { SIGINT, SIGTERM, SIGHUP };

// Blocks the handled signals for its lifetime, so the table and the files on
// disk agree whenever a handler runs.
class SignalBlock
{
public:
    SignalBlock()
    {
        sigset_t set;
        sigemptyset(&set);
        for (const int signalNumber : handledSignals)
            sigaddset(&set, signalNumber);
        sigprocmask(SIG_BLOCK, &set, &previous);
    }
    ~SignalBlock() { sigprocmask(SIG_SETMASK, &previous, nullptr); }

    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

private:
    sigset_t previous;
};

extern "C" void removePendingFiles(int signalNumber)
{
    for (PendingName& name : pendingNames)
        if (name.inUse != 0)
            unlink(name.path);
    // The handler was installed to reset itself: raising again ends the process
    // by the signal, as if it had never been caught.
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
    return std::strerror(errorNumber);
}
} // namespace

PendingFile::~PendingFile()
{
    discard();
}

bool PendingFile::create(const std::string& newTargetPath, std::string& error)
{
    discard();
    if (newTargetPath.empty() || newTargetPath.back() == '/')
    {
        error = "\"" + newTargetPath + "\" is not a file name";
        return false;
    }
    struct stat info {};
    if (stat(newTargetPath.c_str(), &info) == 0)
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
    }

    // A short name, whatever the length of the target's: the folder's name
    // limit holds for any target that fits it.
    const std::string pattern = folderOf(newTargetPath) + "/.wavendrift-XXXXXX";
    if (pattern.size() >= PATH_MAX)
    {
        error = "cannot write " + newTargetPath + ": the path is too long";
        return false;
    }

    const SignalBlock block;
    int freeSlot = -1;
    for (int i = 0; i < maxPending && freeSlot < 0; ++i)
        if (pendingNames[i].inUse == 0)
            freeSlot = i;
    if (freeSlot < 0)
    {
        error = "cannot write " + newTargetPath + ": too many files open for writing";
        return false;
    }
    PendingName& name = pendingNames[freeSlot];
    std::memcpy(name.path, pattern.c_str(), pattern.size() + 1);
    const int fd = mkstemp(name.path);
    if (fd < 0)
    {
        error = "cannot write " + newTargetPath + ": " + describeErrno(errno);
        return false;
    }
    name.inUse = 1;
    slot = freeSlot;
    descriptor = fd;
    targetPath = newTargetPath;

    // mkstemp makes the file private; the result gets the permissions any new
    // file would.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return true;
}

bool PendingFile::commit(std::string& error)
{
    if (slot < 0)
    {
        error = "nothing to write";
        return false;
    }
    int failure = 0;
    if (fsync(descriptor) != 0)
        failure = errno;
    if (close(descriptor) != 0 && failure == 0)
        failure = errno;
    descriptor = -1;

    const SignalBlock block;
    if (failure == 0 && rename(pendingNames[slot].path, targetPath.c_str()) != 0)
        failure = errno;
    if (failure != 0)
    {
        error = "cannot write " + targetPath + ": " + describeErrno(failure);
        discard();
        return false;
    }
    pendingNames[slot].inUse = 0;
    slot = -1;
    return true;
}

void PendingFile::discard()
{
    if (descriptor >= 0)
        close(descriptor);
    descriptor = -1;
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
    for (const int signalNumber : handledSignals)
    {
        struct sigaction current {};
        sigaction(signalNumber, nullptr, &current);
        // A signal the caller chose to ignore (nohup) stays ignored.
        if (current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = removePendingFiles;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(signalNumber, &action, nullptr);
    }
}

bool writeWholeFile(const std::string& path, const void* data, size_t numBytes, std::string& error)
{
    PendingFile file;
    if (!file.create(path, error))
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (numBytes > 0)
    {
        const ssize_t written = write(file.getDescriptor(), bytes, numBytes);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            error = "cannot write " + path + ": " + describeErrno(written < 0 ? errno : EIO);
            return false;
        }
        bytes += written;
        numBytes -= static_cast<size_t>(written);
    }
    return file.commit(error);
}
