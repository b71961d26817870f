#include "framework/foundation/File.h"

#include "framework/foundation/DirectoryIterator.h"
#include "framework/foundation/FileStream.h"
#include "framework/foundation/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace d1framework
{
namespace fs = std::filesystem;

namespace
{
// Paths are bytes: a name from another system need not be valid UTF-8, so the
// name rules work on the bytes of the separators and dots, never on code points.
// In UTF-8 those ASCII bytes never occur inside a longer sequence, so for text
// the result is the same.

/** Byte offset of the last c in text, or -1. */
int lastIndexOf(const String& text, char c) noexcept
{
    const char* bytes = text.toUTF8();
    const char* found = std::strrchr(bytes, c);
    return found != nullptr ? static_cast<int>(found - bytes) : -1;
}

/** The bytes of text before byte offset end. */
String bytesBefore(const String& text, int end)
{
    return String(text.toUTF8(), 0, end);
}

/** The bytes of text from byte offset start on. */
String bytesFrom(const String& text, int start)
{
    return String(text.toUTF8() + start);
}

String withForwardSlashes(const String& path)
{
    if (lastIndexOf(path, '\\') < 0)
        return path;
    std::string bytes(path.toUTF8());
    std::replace(bytes.begin(), bytes.end(), '\\', '/');
    return String(bytes.c_str());
}

fs::path toFsPath(const String& path)
{
    return fs::path(path.toUTF8());
}

/** The absolute path with links resolved as far as it exists, without a trailing separator. */
fs::path resolved(const String& path, std::error_code& error)
{
    const fs::path absolutePath = fs::absolute(toFsPath(path), error);
    if (error)
        return {};
    fs::path result = fs::weakly_canonical(absolutePath, error);
    if (!result.has_filename() && result.has_relative_path())
        result = result.parent_path();
    return result;
}

/** Copies every byte from one descriptor to the other; false on any error. */
bool copyBytes(int in, int out)
{
    char buffer[65536];
    for (;;)
    {
        const ssize_t numRead = ::read(in, buffer, sizeof(buffer));
        if (numRead == 0)
            return true;
        if (numRead < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (ssize_t done = 0; done < numRead;)
        {
            const ssize_t numWritten = ::write(out, buffer + done, static_cast<size_t>(numRead - done));
            if (numWritten < 0 && errno != EINTR)
                return false;
            if (numWritten > 0)
                done += numWritten;
        }
    }
}

/** Copies from into a new hidden file beside target; answers that file's path,
    or an empty string when the copy could not be completed (nothing is left behind).
    The file's name is short and unique, so any target name leaves room for it. */
std::string copyBesideTarget(const String& from, const fs::path& target, mode_t permissions)
{
    // Opened as a regular file only, without waiting: a pipe or a device put there since the
    // caller looked neither blocks nor never ends.
    int in = -1;
    std::string refusal;
    if (openRegularFile(from.toUTF8(), O_RDONLY, -1, in, refusal) != FileAccess::done)
        return {};

    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string temporary = (folder / ".d1copy-XXXXXX").string();
    const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0)
    {
        ::close(in);
        return {};
    }

    bool complete = copyBytes(in, out);
    complete = ::fchmod(out, permissions) == 0 && complete;
    complete = ::close(out) == 0 && complete;
    ::close(in);
    if (!complete)
    {
        ::unlink(temporary.c_str());
        return {};
    }
    return temporary;
}

bool isSymbolicLink(const String& path)
{
    struct stat info;
    return ::lstat(path.toUTF8(), &info) == 0 && S_ISLNK(info.st_mode);
}

/** Makes a link at to holding the same target text as the link at from. */
bool copySymbolicLink(const String& from, const String& to)
{
    std::error_code error;
    const fs::path linkTarget = fs::read_symlink(toFsPath(from), error);
    if (error)
        return false;
    fs::create_symlink(linkTarget, toFsPath(to), error);
    return !error;
}
} // namespace

File::File(const String& newPath) : path(withForwardSlashes(newPath)) {}

bool File::isSamePath(const String& other) const
{
    return withForwardSlashes(path) == withForwardSlashes(other).toUTF8();
}

bool File::operator!=(const String& other) const
{
    return path != other.toUTF8();
}

String File::getExtension() const
{
    const int dot = lastIndexOf(path, '.');
    return dot < 0 ? String() : bytesFrom(path, dot);
}

File File::withExtension(const String& ext) const
{
    const int dot = lastIndexOf(path, '.');
    return File((dot < 0 ? path : bytesBefore(path, dot)) + ext.toUTF8());
}

String File::getFileName(bool withoutExtension) const
{
    const int slash = lastIndexOf(path, '/');
    const String name = slash < 0 ? path : bytesFrom(path, slash + 1);
    if (!withoutExtension)
        return name;
    const int dot = lastIndexOf(name, '.');
    return dot < 0 ? name : bytesBefore(name, dot);
}

String File::getParentDirectory() const
{
    const int slash = lastIndexOf(path, '/');
    return slash < 0 ? path : bytesBefore(path, slash);
}

String File::getChildFile(const String& name) const
{
    if (path.endsWith("/") || path.endsWith("\\"))
        return path + name.toUTF8();
    return path + "/" + name.toUTF8();
}

bool File::hasSameContent(const String& other) const
{
    FileStream mine(path, FileStream::readMode);
    FileStream theirs(other, FileStream::readMode);
    if (!mine.isOpen() || !theirs.isOpen())
        return false;
    const int64_t length = mine.getLength();
    if (length != theirs.getLength())
        return false;

    char myBytes[1024];
    char theirBytes[1024];
    for (int64_t remaining = length; remaining > 0;)
    {
        const int64_t chunk = remaining < 1024 ? remaining : 1024;
        if (mine.read(myBytes, chunk) != chunk || theirs.read(theirBytes, chunk) != chunk)
            return false;
        if (std::memcmp(myBytes, theirBytes, static_cast<size_t>(chunk)) != 0)
            return false;
        remaining -= chunk;
    }
    return true;
}

bool File::copyDirectoryTo(const String& target, bool recursive) const
{
    if (!isDirectory(path))
        return false;

    // A target inside the source would be copied into itself without end.
    std::error_code error;
    const fs::path source = resolved(path, error);
    const fs::path destination = error ? fs::path() : resolved(target, error);
    if (error || std::mismatch(source.begin(), source.end(), destination.begin(), destination.end()).first == source.end())
        return false;

    if (!createDirectory(target))
        return false;

    DirectoryIterator entries(path, false);
    bool entryIsDirectory = false;
    for (String entry = entries.next(&entryIsDirectory); !entry.isEmpty(); entry = entries.next(&entryIsDirectory))
    {
        const String destinationPath = target + "/" + File(entry).getFileName(false).toUTF8();
        if (entryIsDirectory)
        {
            // A link to a folder is copied as the link it is: followed, a link
            // to a folder above it would nest copies until paths grow too long.
            if (recursive && !(isSymbolicLink(entry) ? copySymbolicLink(entry, destinationPath)
                                                      : File(entry).copyDirectoryTo(destinationPath, true)))
                return false;
        }
        else if (!copyFile(entry, destinationPath, true))
        {
            return false;
        }
    }
    return true;
}

bool fileExists(const String& path)
{
    std::error_code error;
    return fs::exists(toFsPath(path), error);
}

bool isDirectory(const String& path)
{
    std::error_code error;
    return fs::is_directory(toFsPath(path), error);
}

bool isFile(const String& path)
{
    std::error_code error;
    const fs::file_status status = fs::status(toFsPath(path), error);
    return fs::exists(status) && !fs::is_directory(status);
}

bool isDirectoryPath(const String& path)
{
    struct stat info;
    return ::stat(path.toUTF8(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isHiddenFile(const String& path, bool /*isDirectory*/)
{
    String name = path;
    while (name.endsWith("/") && name.getNumBytes() > 1)
        name = String(name.toUTF8(), 0, name.getNumBytes() - 1);
    return File(name).getFileName(false).startsWith(".");
}

bool deleteFile(const String& path)
{
    // Only a missing entry counts as nothing there. Any other failure to look
    // (no permission, a link loop, a name too long, a file where a folder should
    // be) is a failure, as it is for rm -f.
    struct stat info;
    if (::lstat(path.toUTF8(), &info) != 0)
        return errno == ENOENT;
    std::error_code error;
    fs::remove_all(toFsPath(path), error);
    return !error;
}

bool copyFile(const String& from, const String& to, bool overwrite)
{
    // Everything that can fail happens before the target is touched.
    // Only a regular file is copied: a pipe would wait for a writer and a device
    // may never end.
    struct stat source;
    if (::stat(from.toUTF8(), &source) != 0 || !S_ISREG(source.st_mode))
        return false;
    const fs::path target = toFsPath(to);
    if (!target.has_filename())
        return false;
    struct stat existing;
    const bool targetExists = ::lstat(to.toUTF8(), &existing) == 0;
    if (targetExists && !overwrite)
        return false;

    const std::string temporary = copyBesideTarget(from, target, source.st_mode & 0777);
    if (temporary.empty())
        return false;

    // A file renames over a file or a link, but a folder in its way must go first.
    const bool folderInTheWay = targetExists && S_ISDIR(existing.st_mode);
    if ((folderInTheWay && !deleteFile(to)) || std::rename(temporary.c_str(), to.toUTF8()) != 0)
    {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool moveFile(const String& from, const String& to)
{
    return std::rename(from.toUTF8(), to.toUTF8()) == 0;
}

bool createDirectory(const String& path)
{
    return ::mkdir(path.toUTF8(), 0777) == 0;
}

int64_t getFileSize(const String& path)
{
    struct stat info;
    if (::stat(path.toUTF8(), &info) != 0)
        return 0;
    return static_cast<int64_t>(info.st_size);
}

void listVolumes(std::vector<String>& paths, std::vector<String>& names)
{
    // Desktop systems mount removable volumes in a folder per user under /media.
    String folder("/media");
    if (const char* user = std::getenv("USER"); user != nullptr && *user != 0 && isDirectory(folder + "/" + user))
        folder = folder + "/" + user;

    DirectoryIterator entries(folder, false);
    bool entryIsDirectory = false;
    for (String entry = entries.next(&entryIsDirectory); !entry.isEmpty(); entry = entries.next(&entryIsDirectory))
    {
        if (!entryIsDirectory)
            continue;
        paths.push_back(entry);
        names.push_back(File(entry).getFileName(false));
    }
}

String getPathSeparatorString()
{
    return String("/");
}

char getPathSeparator() noexcept
{
    return '/';
}
} // namespace d1framework
