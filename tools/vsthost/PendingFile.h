#pragma once

#include <sys/types.h>

#include <cstdint>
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
    owner and permissions. A write in place that a signal handled by removeOnSignals ends
    part way leaves the target as it was, or a whole file of what was written where that
    can be made (see setSealer), else what was written and nothing after it; SIGKILL or a
    crash leaves it incomplete. Used on one thread. */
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

    /** How room is reserved for a target written in place: through the system's fallocate
        where the filesystem has it (else by writing zeros past the target's end), or always
        by writing zeros (what a filesystem without fallocate gets). */
    enum class Reserving
    {
        fallocateWherePossible,
        writingZeros
    };

    /** For prepare(): a size not known before the file is written. */
    static constexpr int64_t unknownSize = -1;

    /** Makes a target written in place, which a signal ends part way, a valid file of what
        was written to it (numWritten bytes, the furthest written) through its descriptor,
        answering true; or answers false, when the target is cut to what was written and said
        to hold a partial render. Called from the signal handler once no other thread writes
        to a target in place: it may make only calls that are safe there (ftruncate, pwrite). */
    using Sealer = bool (*)(int descriptor, int64_t numWritten, const void* context);

    explicit PendingFile(Naming newNaming = Naming::unnamedWherePossible,
                         Reserving newReserving = Reserving::fallocateWherePossible)
        : naming(newNaming), reserving(newReserving)
    {
    }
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
        contents stay until the caller has prepared it and writes. */
    bool isInPlace() const { return descriptor >= 0 && !inPlaceReason.empty(); }
    /** Why the target is written in place ("its folder may not be written", ...), or ""
        when a new file replaces it. */
    const std::string& getInPlaceReason() const { return inPlaceReason; }
    /** Readies the file to be written from its start; called once, before the first
        write. Where numBytes (the size the file will have, or a little more) is known, a
        file-size limit of this process (ulimit -f) below it is refused here. A new file is
        empty already. A target written in place keeps its old contents until then: where
        numBytes is known, room for it is reserved first without touching them, so that a
        full disk or quota fails here with the target as it was; the old contents are then
        written over, and commit() cuts the file to what was written. Where the size is
        unknownSize, no room is reserved: the target is overwritten as it is written. False
        with a message (that the target is left as it was) on failure. */
    bool prepare(int64_t numBytes, std::string& error);
    /** True once prepare() has made a target written in place one that is overwritten as it
        is written, with no room reserved for it. */
    bool isOverwrittenAsWritten() const { return isInPlace() && isUnreserved; }
    /** Writes all of the bytes at the file's position. False with a message. */
    bool write(const void* data, size_t numBytes, std::string& error);
    /** Writes some of the bytes at the file's position, as write(2) does: the count
        written, or -1 with errno. */
    ssize_t writeSome(const void* data, size_t numBytes);
    /** Moves the file's position as lseek(2) does, SEEK_END counting from the end of what
        has been written (a target written in place may hold more until commit). */
    off_t seek(off_t offset, int whence);
    /** The bytes written so far, as far as the furthest written: the file's length once
        committed. */
    int64_t getLength() const { return length; }
    /** Flushes, closes and puts the file in place of the target. False with a
        message, nothing left behind, on any failure. */
    bool commit(std::string& error);
    /** Closes and removes the file being written, if any. A target written in place is
        only closed: cut to what was written once anything was, else left as it was. */
    void discard();
    /** For a target written in place: what makes it whole when a signal ends the process
        part way, with its context, and what it then holds, said in the line the handler
        writes ("... now holds <description>"). Context and description must last as long as
        this file is open. Without a sealer a target is whole once written to the size given
        to prepare(). */
    void setSealer(Sealer sealer, const void* context, const char* description);
    /** True once a target written in place has been written into by this file, so that a
        write that does not end in commit() leaves it partial: its old contents are lost.
        Stays true after discard(), until the next create(). */
    bool hasOverwrittenTarget() const { return isTargetTouched; }

    /** The system's reason for a failed write, errorNumber; for EFBIG it names this
        process's file-size limit (ulimit -f) where there is one. */
    static std::string describeFailure(int errorNumber);

    /** Why create() would write the existing target (with its links followed) in place
        rather than replace it, or "" when it would not: for a caller that must know
        before the file is opened. */
    static std::string whyWrittenInPlace(const std::string& targetPath);

    /** Whether two paths name the same file once their symbolic links are followed: an
        existing file by the file itself (so another hard link to it counts too), a file
        still to be made by its folder and its name. */
    static bool isSameTarget(const std::string& a, const std::string& b);

    /** Makes the signals that end a process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,
        SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF) remove every
        hidden pending file, and leave every target written in place as it was or whole
        (see the class), before the process ends by the signal; a line on standard error
        names each such target and says which. The handler waits for writes in place on
        other threads to end; a second signal ends the process at once. A signal the process
        ignores stays ignored. Call once, early in main. */
    static void removeOnSignals();

private:
    bool createHidden(const std::string& folder, std::string& error);
    /** Makes the open target written in place known to the signal handler; false when too
        many are. */
    bool registerInPlace(const std::string& targetName);
    /** Closes the descriptor (the handler forgetting a target in place first): 0, or the
        system's reason for a failure. */
    int closeDescriptor();
    bool linkUnnamed(std::string& error);
    bool reserve(int64_t numBytes, std::string& error);
    /** "cannot write <name>: <the system's reason for errorNumber>", and that the target is
        as it was where it is written in place. */
    std::string describeUntouchedFailure(int errorNumber) const;

    Naming naming;
    Reserving reserving;
    std::string targetPath; // the file replaced: the target with its symbolic links followed
    std::string name;       // the target as the caller named it, for messages
    std::string inPlaceReason; // not empty while the target itself is open, written in place
    mode_t mode = 0;
    int slot = -1; // the signal table's entry of a hidden name, or -1
    int inPlaceSlot = -1; // the signal handler's entry of a target written in place, or -1
    int descriptor = -1;
    int64_t length = 0;          // what has been written, as far as the furthest byte
    int64_t oldLength = -1;      // a target written in place: its length before room was reserved, or -1
    bool isUnreserved = false;   // a target written in place: prepared with no room reserved
    bool isTargetTouched = false;
};

/** Writes bytes to path through a PendingFile (in place where it must be). False with a message. */
bool writeWholeFile(const std::string& path, const void* data, size_t numBytes, std::string& error);
