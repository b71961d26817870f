#include "effect/editor/EditorSizeFile.h"

#include "effect/editor/MainComponent.h"
#include "effect/editor/UserDataFile.h"
#include "framework/foundation/File.h"
#include "framework/foundation/Logging.h"
#include "framework/foundation/MemoryBlock.h"
#include "framework/foundation/MemoryStream.h"
#include "framework/foundation/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

using d1framework::Size;
using d1framework::String;

namespace
{
String sizeFilePath()
{
    return userDataFilePath("lastUISize");
}

/** What stood at the size file's place, as far as stat tells: a file changed by anyone (a
    size saved by another process, a user's edit) no longer matches it. */
struct FileStamp
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t length = 0;
    timespec modified {};
    timespec changed {};

    bool operator==(const FileStamp& other) const noexcept
    {
        const auto same = [](const timespec& a, const timespec& b) {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        };
        return exists == other.exists && device == other.device && inode == other.inode && length == other.length
            && same(modified, other.modified) && same(changed, other.changed);
    }
};

FileStamp stampOf(const String& path)
{
    struct stat info;
    FileStamp stamp;
    if (path.isEmpty() || ::stat(path.toUTF8(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.length = info.st_size;
    stamp.modified = info.st_mtim;
    stamp.changed = info.st_ctim;
    return stamp;
}

/** The last size that could not be saved, with the file it belongs to as it stood then. It
    stands for that file, shared by every instance as the file is, until the file changes or a
    size is saved. Main thread (the editors' lock). */
struct UnsavedSize
{
    bool held = false;
    String path;
    Size<int32_t> size;
    FileStamp fileThen;
};

UnsavedSize unsavedSize;
// The file whose failure to save was said: once per file in the process.
String unsavedSaidFor;
bool unsavedSaid = false;

/** Writes the size beside the file and renames it over the file, so a failed write never
    leaves half a file; false with the reason otherwise. */
bool writeSizeFile(const String& path, Size<int32_t> size, std::string& reason)
{
    int error = 0;
    if (!createFoldersFor(path, &error))
    {
        reason = std::strerror(error);
        return false;
    }
    const String partPath = path + ".part";
    int file = -1;
    std::string refusal;
    if (d1framework::openRegularFile(partPath.toUTF8(), O_WRONLY | O_CREAT, -1, file, refusal, &error)
        != d1framework::FileAccess::done)
    {
        reason = error != 0 ? std::strerror(error) : refusal;
        return false;
    }
    // Width then height, little-endian.
    uint8_t data[8];
    for (int i = 0; i < 4; ++i)
    {
        data[i] = static_cast<uint8_t>(static_cast<uint32_t>(size.width) >> (8 * i));
        data[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(size.height) >> (8 * i));
    }
    const size_t numBytes = sizeof data;
    size_t written = 0;
    bool done = ::ftruncate(file, 0) == 0;
    while (done && written < numBytes)
    {
        const ssize_t n = ::write(file, data + written, numBytes - written);
        if (n < 0 && errno == EINTR)
            continue;
        done = n > 0;
        written += n > 0 ? static_cast<size_t>(n) : 0;
    }
    error = done ? 0 : errno;
    if (::close(file) != 0 && done)
    {
        done = false;
        error = errno;
    }
    if (done && !d1framework::moveFile(partPath, path))
    {
        done = false;
        error = errno;
    }
    if (done)
        return true;
    reason = std::strerror(error);
    (void) d1framework::deleteFile(partPath);
    return false;
}
} // namespace

std::optional<Size<int32_t>> EditorSizeFile::read(Size<int32_t> backgroundSize)
{
    const String path = sizeFilePath();
    // A size that could not be saved is newer than the file while the file stays as it was.
    if (unsavedSize.held && unsavedSize.path == path.toUTF8() && stampOf(path) == unsavedSize.fileThen
        && isAcceptableSize(unsavedSize.size, backgroundSize))
        return unsavedSize.size;
    if (path.isEmpty())
        return std::nullopt;
    // Anyone may put anything there: only a regular file of a size file's size is read, and
    // never waited for.
    std::vector<uint8_t> bytes;
    std::string refusal;
    const d1framework::FileAccess access = d1framework::readRegularFile(path.toUTF8(), maxFileBytes, bytes, refusal);
    if (access == d1framework::FileAccess::refused)
        d1framework::logMessage(("Wavendrift editor: its size file not read: " + refusal).c_str());
    // Anything but a whole width and height is not a size this editor wrote.
    if (access != d1framework::FileAccess::done || bytes.size() < 8)
        return std::nullopt;
    d1framework::MemoryStream file(d1framework::MemoryBlock(bytes.data(), static_cast<int64_t>(bytes.size()), false));
    const int32_t width = file.readInt();
    const int32_t height = file.readInt();
    // The file is anyone's to edit: a size the corner could not have made would open a
    // window the display refuses, or one of gigabytes.
    if (!isAcceptableSize({ width, height }, backgroundSize))
        return std::nullopt;
    return Size<int32_t> { width, height };
}

bool EditorSizeFile::write(Size<int32_t> size)
{
    const String path = sizeFilePath();
    std::string reason = "the user has no data folder";
    if (!path.isEmpty() && writeSizeFile(path, size, reason))
    {
        unsavedSize.held = false;
        return true;
    }
    unsavedSize = { true, path, size, stampOf(path) };
    if (!unsavedSaid || unsavedSaidFor != path.toUTF8())
    {
        unsavedSaid = true;
        unsavedSaidFor = path;
        d1framework::logMessage(("Wavendrift editor: its size cannot be saved to " + std::string(path.toUTF8()) + " ("
                                 + reason + "); it is kept until the host quits")
                                    .c_str());
    }
    return false;
}

bool EditorSizeFile::isAcceptableSize(Size<int32_t> wanted, Size<int32_t> backgroundSize) noexcept
{
    if (backgroundSize.width <= 0 || backgroundSize.height <= 0)
        return false;
    if (wanted.width < MainComponent::minimumWidth || wanted.width > backgroundSize.width)
        return false;
    // |height - backgroundHeight * width / backgroundWidth| < 1, kept in integers.
    const int64_t difference = static_cast<int64_t>(wanted.height) * backgroundSize.width
                             - static_cast<int64_t>(backgroundSize.height) * wanted.width;
    return difference > -backgroundSize.width && difference < backgroundSize.width;
}
