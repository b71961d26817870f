#pragma once

#include <sys/types.h>

#include <string>

/** A file being written for a target path, which appears only on commit(), whole.
    Where the target's filesystem allows, the file has no name at all until then (an
    O_TMPFILE file in the target's folder, linked in by commit), so a write stopped in
    any way, SIGKILL included, leaves nothing behind. Elsewhere it lives under a short
    unique hidden name in that folder, removed when destroyed uncommitted or when the
    process ends by one of the signals removeOnSignals handles (SIGKILL leaves it).
    A target that is a symbolic link is written through: the file the link names is
    replaced (made, if the link dangles) and the link stays. An existing target's
    permissions, owner and group carry over to the new file; one the process may not
    write is refused. Other hard links to an existing target keep the old contents:
    the target's name is given to a new file. An existing file that may be written but
    not replaced under its name (its folder may not be written, or a sticky folder keeps
    it for its owner) is written in place instead, as cp writes it: it keeps its inode,
    owner and permissions, and a write stopped part way leaves it incomplete. Used on
    one thread. */
class PendingFile
{
public:
    /** How the file is held until commit: unnamed wherever the filesystem allows, or
        always under a hidden name (what a filesystem without O_TMPFILE gets). */
    enum class Naming
    {
        unnamedWherePossible,
        hiddenName
    };

    explicit PendingFile(Naming newNaming = Naming::unnamedWherePossible) : naming(newNaming) {}
    ~PendingFile();

    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    /** Refuses a target that is a folder, another non-regular file or one this process
        may not write. False with a message when the file cannot be created. */
    bool create(const std::string& targetPath, std::string& error);
    /** The open file (readable and writable), or -1. */
    int getDescriptor() const { return descriptor; }
    /** True while the file being written has no name in the folder. */
    bool isUnnamed() const { return descriptor >= 0 && slot < 0 && !isInPlace(); }
    /** True when create() opened the existing target to write it in place; its old
        contents stay until the caller empties it with clear(). */
    bool isInPlace() const { return descriptor >= 0 && !inPlaceReason.empty(); }
    /** Why the target is written in place ("its folder may not be written", ...), or ""
        when a new file replaces it. */
    const std::string& getInPlaceReason() const { return inPlaceReason; }
    /** Empties the file before it is written: a target written in place holds its old
        contents until then. False with a message. */
    bool clear(std::string& error);
    /** Writes all of the bytes at the file's position. False with a message. */
    bool write(const void* data, size_t numBytes, std::string& error);
    /** Flushes, closes and puts the file in place of the target. False with a
        message, nothing left behind, on any failure. */
    bool commit(std::string& error);
    /** Closes and removes the file being written, if any (a target written in place is
        only closed). */
    void discard();

    /** Why create() would write the existing target (with its links followed) in place
        rather than replace it, or "" when it would not: for a caller that must know
        before the file is opened. */
    static std::string whyWrittenInPlace(const std::string& targetPath);

    /** Makes the signals that end a process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,
        SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF) remove every
        hidden pending file before the process ends by the signal; a signal the process
        ignores stays ignored. Call once, early in main. */
    static void removeOnSignals();

private:
    bool createHidden(const std::string& folder, std::string& error);
    bool linkUnnamed(std::string& error);

    Naming naming;
    std::string targetPath; // the file replaced: the target with its symbolic links followed
    std::string name;       // the target as the caller named it, for messages
    std::string inPlaceReason; // not empty while the target itself is open, written in place
    mode_t mode = 0;
    int slot = -1; // the signal table's entry of a hidden name, or -1
    int descriptor = -1;
};

/** Writes bytes to path through a PendingFile (in place where it must be). False with a message. */
bool writeWholeFile(const std::string& path, const void* data, size_t numBytes, std::string& error);
