/*
 * Wraps a regular file in a stdio FILE behind the Stream interface. The constructor opens a
 * descriptor through openRegularFile, empties it when writing, and hands it to fdopen. read and
 * write pass through switchDirection, which adds the seek stdio needs between reading and writing.
 * A null handle marks any failure and turns every operation into a no-op.
 */
#include "framework/foundation/FileStream.h"

#include "framework/foundation/RegularFile.h"
#include "framework/foundation/String.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace d1framework
{
FileStream::FileStream(const String& path, int mode)
{
    int flags = 0;
    const char* stdioMode = nullptr;
    switch (mode & 3)
    {
        case readMode: flags = O_RDONLY; stdioMode = "rb"; break;
        case writeMode: flags = O_WRONLY | O_CREAT; stdioMode = "wb"; break;
        case readWriteMode: flags = O_RDWR | O_CREAT; stdioMode = "wb+"; break;
        default: return;
    }
    // Bit 1 is set in both writeMode (2) and readWriteMode (3), so both are writable.
    writable = (mode & writeMode) != 0 ? 1 : 0;

    // Only a regular file is a stream of bytes with a length; the truncation waits until
    // the file is known to be one.
    int fd = -1;
    std::string refusal;
    if (openRegularFile(path.toUTF8(), flags, -1, fd, refusal) != FileAccess::done)
        return;
    // The file is emptied only now, after openRegularFile has shown it is regular. If ftruncate or
    // fdopen fails, no FILE owns the descriptor, so it is closed here.
    handle = !writable || ::ftruncate(fd, 0) == 0 ? ::fdopen(fd, stdioMode) : nullptr;
    if (handle == nullptr)
        ::close(fd);
}

FileStream::~FileStream()
{
    (void) close();
}

bool FileStream::close()
{
    if (handle == nullptr)
        return false;
    const bool flushed = std::fflush(handle) == 0;
    const bool closed = std::fclose(handle) == 0;
    handle = nullptr;
    return flushed && closed;
}

int64_t FileStream::write(const void* data, int64_t n)
{
    if (handle == nullptr || !writable || n <= 0)
        return 0;
    switchDirection(Direction::writing);
    return static_cast<int64_t>(std::fwrite(data, 1, static_cast<size_t>(n), handle));
}

int64_t FileStream::read(void* dest, int64_t n)
{
    if (handle == nullptr || n <= 0)
        return 0;
    switchDirection(Direction::reading);
    return static_cast<int64_t>(std::fread(dest, 1, static_cast<size_t>(n), handle));
}

int64_t FileStream::getPosition()
{
    if (handle == nullptr)
        return 0;
    const off_t position = ftello(handle);
    // A failed ftello (-1) reads as 0.
    return position > 0 ? static_cast<int64_t>(position) : 0;
}

int64_t FileStream::getLength()
{
    if (handle == nullptr)
        return 0;
    const off_t position = ftello(handle);
    if (position < 0 || fseeko(handle, 0, SEEK_END) != 0)
        return 0;
    const off_t length = ftello(handle);
    // This restores the caller's position. The result is 0 if the first ftello or the seek to the
    // end fails.
    fseeko(handle, position, SEEK_SET);
    return length > 0 ? static_cast<int64_t>(length) : 0;
}

void FileStream::setPosition(int64_t position)
{
    // A successful seek already satisfies stdio's rule, so the next read or write needs no extra
    // seek.
    if (handle != nullptr && fseeko(handle, static_cast<off_t>(position), SEEK_SET) == 0)
        lastDirection = Direction::none;
}

void FileStream::switchDirection(Direction next)
{
    // stdio needs a seek between writing and reading on the same file.
    if (lastDirection != Direction::none && lastDirection != next)
        fseeko(handle, 0, SEEK_CUR);
    lastDirection = next;
}
} // namespace d1framework
