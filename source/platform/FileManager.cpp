/*
 * Implements the file-manager calls over POSIX paths. UTF-16 item names are checked and turned
 * into UTF-8 by nameToUtf8, then joined onto a folder's path by makeChild, which also checks that
 * the folder exists and is a directory. Creation, deletion, fork I/O and alias resolution call
 * POSIX directly and map errno to a file status through statusOfPosixError. A FileRef is only a
 * path, so each call asks the file system afresh; no state is shared between calls. Forks are
 * plain descriptors from openFork that the caller closes with closeFork.
 */
#include "platform/FileManager.h"

#include "framework/foundation/Logging.h"
#include "framework/foundation/RegularFile.h"
#include "framework/foundation/SpecialLocation.h"
#include "framework/foundation/String.h"
#include "framework/foundation/Utf8Encoding.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace d1platform
{
namespace
{
constexpr size_t maxNameBytes = 255;

// ELOOP maps to fileNotFound, as for a looping link chain. ENOTEMPTY maps to busy, so deleting a
// non-empty folder gives busy. Any errno not listed gives ioError.
OSStatus statusOfPosixError(int error)
{
    switch (error)
    {
        case 0: return fileStatus::noError;
        case ENOENT: return fileStatus::fileNotFound;
        case ENOTDIR: return fileStatus::directoryNotFound;
        case EEXIST: return fileStatus::duplicateName;
        case EACCES:
        case EPERM:
        case EROFS: return fileStatus::accessDenied;
        case ENOTEMPTY:
        case EBUSY: return fileStatus::busy;
        case ENAMETOOLONG:
        case EINVAL: return fileStatus::badName;
        case ELOOP: return fileStatus::fileNotFound;
        case EBADF: return fileStatus::parameterError;
        default: return fileStatus::ioError;
    }
}

/** The UTF-8 form of an item name, or badName (logged when too long for this file system). */
OSStatus nameToUtf8(const std::u16string& name, std::string& utf8)
{
    // Empty names, more than maxNameUnits units, a lone surrogate, "." or "..", a slash or an
    // embedded NUL all give badName without a log line. The unit limit alone is not enough: 100
    // units of U+4E00 are 300 UTF-8 bytes, which pass here and fail the byte check below.
    if (name.empty() || name.size() > fileManager::maxNameUnits || !utf16ToUtf8(name, utf8) || utf8 == "." || utf8 == ".."
        || utf8.find('/') != std::string::npos || utf8.find('\0') != std::string::npos)
        return fileStatus::badName;
    if (utf8.size() > maxNameBytes)
    {
        // The log line carries the byte count and only the first 64 bytes of the name.
        d1framework::logMessage((std::string("File name of ") + std::to_string(utf8.size())
                                 + " bytes is longer than the file system allows (255): " + utf8.substr(0, 64) + "...")
                                    .c_str());
        return fileStatus::badName;
    }
    return fileStatus::noError;
}

// Avoids a double slash under the root: folder "/" with name "a" gives "/a", and folder "/x" gives
// "/x/a". This relies on folder paths having no trailing slash, which makeRef strips.
std::string childPath(const FileRef& folder, const std::string& name)
{
    return folder.path == "/" ? "/" + name : folder.path + "/" + name;
}

// Name errors are reported before folder errors. stat follows links, so a link to a directory is
// accepted as the folder.
OSStatus makeChild(const FileRef& folder, const std::u16string& name, std::string& path)
{
    std::string utf8;
    if (const OSStatus status = nameToUtf8(name, utf8); status != fileStatus::noError)
        return status;
    struct stat info {};
    if (::stat(folder.path.c_str(), &info) != 0)
        return statusOfPosixError(errno);
    if (!S_ISDIR(info.st_mode))
        return fileStatus::notAFolder;
    path = childPath(folder, utf8);
    return fileStatus::noError;
}
} // namespace

// A high unit (D800–DBFF) must be followed by a low unit (DC00–DFFF), and ++i consumes that low
// unit. Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
bool utf16ToUtf8(const std::u16string& text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i)
    {
        char32_t code = text[i];
        if (code >= 0xD800 && code < 0xDC00)
        {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] >= 0xE000)
                return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        else if (code >= 0xDC00 && code < 0xE000)
            return false;
        d1framework::appendUtf8(out, code);
    }
    return true;
}

bool utf8ToUtf16(const std::string& text, std::u16string& out)
{
    out.clear();
    size_t i = 0;
    while (i < text.size())
    {
        const auto first = static_cast<unsigned char>(text[i]);
        // The lead byte gives the count of continuation bytes. C0, C1, F5–FF and bare continuation
        // bytes (80–BF) are refused as leads.
        const int extra = first < 0x80                    ? 0
                          : first >= 0xC2 && first <= 0xDF ? 1
                          : first >= 0xE0 && first <= 0xEF ? 2
                          : first >= 0xF0 && first <= 0xF4 ? 3
                                                           : -1;
        // All continuation bytes must lie inside the text, so the bytes left after i must exceed
        // extra.
        if (extra < 0 || text.size() - i <= static_cast<size_t>(extra))
            return false;
        // The mask keeps the payload bits of the lead byte: 0x1F for two-byte, 0x0F for three-byte
        // and 0x07 for four-byte forms.
        char32_t code = extra == 0 ? first : first & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k)
        {
            const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Refuses overlong forms (E0 80 80 decodes to 0, below 0x800), values past U+10FFFF and
        // encoded surrogates.
        const char32_t minimum = extra == 0 ? 0 : extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
            return false;
        // Splits into a surrogate pair: U+1F600 gives 0xF600 >> 10 = 0x3D, so D83D, and 0xF600 &
        // 0x3FF = 0x200, so DE00.
        if (code >= 0x10000)
        {
            out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
        else
            out += static_cast<char16_t>(code);
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

namespace fileManager
{
OSStatus statusOfError(int error)
{
    return statusOfPosixError(error);
}

OSStatus makeRef(const char* path, FileRef& item)
{
    // Only absolute paths are taken. lstat makes a dangling link count as an item. Trailing
    // slashes are then stripped except for the root, so "/a/b//" becomes "/a/b".
    if (path == nullptr || path[0] != '/')
        return fileStatus::parameterError;
    struct stat info {};
    if (::lstat(path, &info) != 0)
        return statusOfPosixError(errno);
    std::string cleaned = path;
    while (cleaned.size() > 1 && cleaned.back() == '/')
        cleaned.pop_back();
    item.path = cleaned;
    return fileStatus::noError;
}

OSStatus makeChildRef(const FileRef& folder, const std::u16string& name, FileRef& child)
{
    std::string path;
    if (const OSStatus status = makeChild(folder, name, path); status != fileStatus::noError)
        return status;
    // The folder must exist as a directory, and then the child itself must exist, as checked by
    // lstat in makeRef.
    return makeRef(path.c_str(), child);
}

OSStatus getName(const FileRef& item, std::u16string& name)
{
    // The root has an empty name with noError, while an empty path is a parameterError.
    if (item.path.empty() || item.path == "/")
    {
        name.clear();
        return item.path.empty() ? fileStatus::parameterError : fileStatus::noError;
    }
    const std::string last = item.path.substr(item.path.rfind('/') + 1);
    return utf8ToUtf16(last, name) ? fileStatus::noError : fileStatus::badName;
}

OSStatus getParent(const FileRef& item, FileRef& parent)
{
    // Purely textual, with no file-system check: "/a" gives "/" and "/a/b" gives "/a".
    if (item.path.empty() || item.path[0] != '/' || item.path == "/")
        return fileStatus::parameterError;
    const size_t slash = item.path.rfind('/');
    parent.path = slash == 0 ? "/" : item.path.substr(0, slash);
    return fileStatus::noError;
}

bool isFolder(const FileRef& item)
{
    struct stat info {};
    return ::stat(item.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

OSStatus createFile(const FileRef& folder, const std::u16string& name, FileRef* created)
{
    std::string path;
    if (const OSStatus status = makeChild(folder, name, path); status != fileStatus::noError)
        return status;
    // O_EXCL makes an existing name, even a dangling link, fail with EEXIST, which maps to
    // duplicateName, so a file is never truncated. The descriptor is closed at once because only
    // the new file is the result.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return statusOfPosixError(errno);
    ::close(descriptor);
    if (created != nullptr)
        created->path = path;
    return fileStatus::noError;
}

OSStatus createFolder(const FileRef& folder, const std::u16string& name, FileRef* created)
{
    std::string path;
    if (const OSStatus status = makeChild(folder, name, path); status != fileStatus::noError)
        return status;
    // An existing name fails with EEXIST, which maps to duplicateName.
    if (::mkdir(path.c_str(), 0755) != 0)
        return statusOfPosixError(errno);
    if (created != nullptr)
        created->path = path;
    return fileStatus::noError;
}

OSStatus deleteItem(const FileRef& item)
{
    struct stat info {};
    if (::lstat(item.path.c_str(), &info) != 0)
        return statusOfPosixError(errno);
    // lstat means a link to a folder is unlinked, never its target removed. rmdir on a non-empty
    // folder fails with ENOTEMPTY, which maps to busy.
    const int result = S_ISDIR(info.st_mode) ? ::rmdir(item.path.c_str()) : ::unlink(item.path.c_str());
    return result == 0 ? fileStatus::noError : statusOfPosixError(errno);
}

OSStatus openFork(const FileRef& file, ForkAccess access, int& fork)
{
    // Any access other than read or write opens the fork read-write.
    const int flags = access == ForkAccess::read ? O_RDONLY : access == ForkAccess::write ? O_WRONLY : O_RDWR;
    // Only a regular file has a data fork; a pipe or a device is never waited on.
    std::string refusal;
    int systemError = 0;
    if (d1framework::openRegularFile(file.path.c_str(), flags, -1, fork, refusal, &systemError)
        == d1framework::FileAccess::done)
        return fileStatus::noError;
    // A refusal that carries no system error, such as a folder or a pipe, becomes parameterError.
    return systemError != 0 ? statusOfPosixError(systemError) : fileStatus::parameterError;
}

OSStatus readFork(int fork, uint64_t offset, size_t count, void* buffer, size_t* numRead)
{
    size_t done = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (done < count)
    {
        // pread leaves the descriptor's own offset unchanged. The loop retries after EINTR and
        // continues after short reads. A zero return means end of file, which yields endOfFile
        // with the partial count; a count of 0 returns noError at once.
        const ssize_t got = ::pread(fork, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            if (numRead != nullptr)
                *numRead = done;
            return statusOfPosixError(errno);
        }
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    if (numRead != nullptr)
        *numRead = done;
    return done == count ? fileStatus::noError : fileStatus::endOfFile;
}

OSStatus writeFork(int fork, uint64_t offset, size_t count, const void* bytes, size_t* numWritten)
{
    size_t done = 0;
    const auto* data = static_cast<const char*>(bytes);
    while (done < count)
    {
        const ssize_t put = ::pwrite(fork, data + done, count - done, static_cast<off_t>(offset + done));
        if (put < 0)
        {
            if (errno == EINTR)
                continue;
            // On failure, numWritten still reports the bytes written before the error.
            if (numWritten != nullptr)
                *numWritten = done;
            return errno == ENOSPC ? -34 /* disk full */ : statusOfPosixError(errno);
        }
        done += static_cast<size_t>(put);
    }
    if (numWritten != nullptr)
        *numWritten = done;
    return fileStatus::noError;
}

OSStatus getForkSize(int fork, uint64_t& size)
{
    struct stat info {};
    if (::fstat(fork, &info) != 0)
        return statusOfPosixError(errno);
    // The size comes from the open descriptor, so it includes writes made through it.
    size = static_cast<uint64_t>(info.st_size);
    return fileStatus::noError;
}

OSStatus closeFork(int fork)
{
    return ::close(fork) == 0 ? fileStatus::noError : statusOfPosixError(errno);
}

OSStatus resolveAlias(const FileRef& item, FileRef& target, bool& targetIsFolder, bool& wasAliased)
{
    struct stat info {};
    if (::lstat(item.path.c_str(), &info) != 0)
        return statusOfPosixError(errno);
    // wasAliased reflects only whether the item itself is a link, while realpath resolves every
    // link in the chain.
    wasAliased = S_ISLNK(info.st_mode);
    char resolved[PATH_MAX];
    if (::realpath(item.path.c_str(), resolved) == nullptr)
        return wasAliased ? fileStatus::fileNotFound : statusOfPosixError(errno);
    // A plain item keeps its given path, so links in its parent folders are not resolved into
    // target.
    target.path = wasAliased ? std::string(resolved) : item.path;
    targetIsFolder = isFolder(target);
    return fileStatus::noError;
}

OSStatus findFolder(Domain domain, OSType folderType, FileRef& folder)
{
    // Only 'adio' is served. The folder is the domain's support folder plus "/Audio", and it must
    // already exist as a directory.
    if (folderType != fourCharCode("adio"))
        return fileStatus::fileNotFound;
    const d1framework::String base = domain == Domain::user
                                         ? d1framework::getSpecialLocation(d1framework::userApplicationSupportFolder)
                                         : d1framework::getSpecialLocation(d1framework::localApplicationSupportFolder);
    if (base.isEmpty())
        return fileStatus::fileNotFound;
    const std::string path = std::string(base.toUTF8()) + "/Audio";
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return statusOfPosixError(errno);
    if (!S_ISDIR(info.st_mode))
        return fileStatus::fileNotFound;
    folder.path = path;
    return fileStatus::noError;
}
} // namespace fileManager

} // namespace d1platform
