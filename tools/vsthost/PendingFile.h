#pragma once

#include <string>

/** A file being written beside the name it will have: created under a short
    unique hidden name in the target's folder, moved onto the target only by
    commit(), and removed when destroyed uncommitted, so a failed or stopped
    write never leaves a partial file behind. Used on one thread. */
class PendingFile
{
public:
    PendingFile() = default;
    ~PendingFile();

    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    /** Refuses a target that is a folder or another non-regular file. False
        with a message when the file cannot be created. */
    bool create(const std::string& targetPath, std::string& error);
    /** The open file, or -1. */
    int getDescriptor() const { return descriptor; }
    /** Flushes, closes and renames onto the target. False with a message, the
        temporary file removed, on any failure. */
    bool commit(std::string& error);
    /** Closes and removes the temporary file, if any. */
    void discard();

    /** Makes SIGINT, SIGTERM and SIGHUP remove every pending file before the
        process ends by the signal. Call once, early in main. */
    static void removeOnSignals();

private:
    std::string targetPath;
    int slot = -1;
    int descriptor = -1;
};

/** Writes bytes to path through a PendingFile. False with a message. */
bool writeWholeFile(const std::string& path, const void* data, size_t numBytes, std::string& error);
