#pragma once

#include "platform/AudioUnitInterface.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace d1platform
{
/** Statuses of the file layer, as the file manager answers them. */
namespace fileStatus
{
constexpr OSStatus noError = 0, ioError = -36, badName = -37, endOfFile = -39, fileNotFound = -43, busy = -47,
                   duplicateName = -48, permission = -54, parameterError = -50, directoryNotFound = -120,
                   noMoreItems = -1417, notAFolder = -1407, accessDenied = -5000;
}

/** A file-system item: its absolute path. Made by the calls below, copied freely. */
struct FileRef
{
    std::string path;
};

enum class ForkAccess
{
    read,
    write,
    readWrite
};

enum class Domain
{
    user, // $XDG_DATA_HOME or ~/.local/share
    local // /usr/local/share
};

/** File and folder services over POSIX paths: item names are UTF-16 (at most
    255 units; a name whose UTF-8 form exceeds 255 bytes cannot exist here and
    is refused with badName and a log line). Forks are file descriptors. Any thread. */
namespace fileManager
{
/** Item names hold at most this many UTF-16 units. */
constexpr size_t maxNameUnits = 255;
/** The status for a POSIX error number. */
OSStatus statusOfError(int error);

/** The item at an absolute path; fileNotFound when nothing is there (a dangling link counts as an item). */
OSStatus makeRef(const char* path, FileRef& item);
/** The child named name in folder; fileNotFound when absent. */
OSStatus makeChildRef(const FileRef& folder, const std::u16string& name, FileRef& child);
OSStatus getName(const FileRef& item, std::u16string& name);
OSStatus getParent(const FileRef& item, FileRef& parent);
bool isFolder(const FileRef& item);

/** A new empty file; duplicateName when the name exists (never truncates). */
OSStatus createFile(const FileRef& folder, const std::u16string& name, FileRef* created);
/** A new folder; duplicateName when the name exists. */
OSStatus createFolder(const FileRef& folder, const std::u16string& name, FileRef* created);
/** A file, or a folder that is empty (busy otherwise). */
OSStatus deleteItem(const FileRef& item);

/** Opens the data fork of a regular file without ever waiting; anything else (a folder, a
    named pipe, a device) has none: parameterError, or the open's own failure. fork is -1
    unless opened. */
OSStatus openFork(const FileRef& file, ForkAccess access, int& fork);
/** Reads count bytes at offset; endOfFile (with *numRead set) when fewer were there. */
OSStatus readFork(int fork, uint64_t offset, size_t count, void* buffer, size_t* numRead);
OSStatus writeFork(int fork, uint64_t offset, size_t count, const void* bytes, size_t* numWritten);
OSStatus getForkSize(int fork, uint64_t& size);
OSStatus closeFork(int fork);

/** The item an alias (symbolic link) leads to, following chains; a plain item
    resolves to itself with wasAliased false. fileNotFound for a dangling or looping chain. */
OSStatus resolveAlias(const FileRef& item, FileRef& target, bool& targetIsFolder, bool& wasAliased);

/** Folder type 'adio' (the audio support folder) of a domain; not created,
    fileNotFound when missing. Other types: fileNotFound. */
OSStatus findFolder(Domain domain, OSType folderType, FileRef& folder);
} // namespace fileManager

/** UTF-16 and UTF-8 names. A lone surrogate fails (false). */
bool utf16ToUtf8(const std::u16string& text, std::string& out);
bool utf8ToUtf16(const std::string& text, std::u16string& out);
} // namespace d1platform
