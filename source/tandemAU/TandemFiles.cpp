/*
 * Reads whole files into memory under a size limit, walks loaded text a line at a time, and checks
 * the typed values of property-list dictionaries. Files are written either in place through the
 * file-manager fork calls, or through a temporary file that is renamed over the target. System
 * errors become MacOSException statuses through statusOfError, out-of-memory during a read becomes
 * std::bad_alloc, and absent or malformed data becomes the wrapper's own exceptions.
 */
#include "tandemAU/TandemFiles.h"

#include "tandemAU/MacOSException.h"
#include "tandemAU/TandemException.h"
#include "tandemAU/TandemLog.h"

#include "framework/foundation/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace d1tandem
{
namespace fm = d1platform::fileManager;

// Characters past maxLineLength are skipped, not copied, so text never receives more than
// maxLineLength + 1 bytes. For example, a 3000-character line keeps its first 2047, and the
// returned position is past all 3000 and the line end.
const std::uint8_t* readLine(const std::uint8_t* position, const std::uint8_t* end, char* text)
{
    // A null position counts as the end of the data too.
    if (position == nullptr || position >= end)
        throw EOFException("End of file error");
    std::size_t length = 0;
    while (position < end && *position != '\r' && *position != '\n')
    {
        if (length < maxLineLength)
            text[length++] = static_cast<char>(*position);
        ++position;
    }
    text[length] = '\0';
    // CR LF is consumed as one line end, and a lone CR or LF as one each. So "a\n\rb" yields "a",
    // then an empty line, then "b".
    if (position < end)
    {
        const bool wasCR = *position == '\r';
        ++position;
        if (wasCR && position < end && *position == '\n')
            ++position;
    }
    return position;
}

bool isCommentLine(const char* line)
{
    // Only spaces are skipped, not tabs, so a tab-indented ';' line is not a comment.
    while (*line == ' ')
        ++line;
    return *line == '\0' || *line == ';';
}

CFTypeRef getValueOfKeyInDictionary(CFDictionaryRef dictionary, CFStringRef key, CFTypeID expectedType)
{
    // Both arguments are type-checked before CFDictionaryGetValue, so a wrong object throws
    // instead of reaching that call.
    if (dictionary == nullptr || CFGetTypeID(dictionary) != CFDictionaryGetTypeID() || key == nullptr
        || CFGetTypeID(key) != CFStringGetTypeID())
        throw TandemException("getValueOfKeyInDictionary: dictionary and key must be a dictionary and a string");
    const void* value = CFDictionaryGetValue(dictionary, key);
    if (value == nullptr)
        throw TandemException("Missing key in dictionary");
    // A present value of another type throws FormatException, a distinct subclass, so callers can
    // tell malformed data from an absent key.
    if (CFGetTypeID(value) != expectedType)
        throw FormatException("Value in dictionary is not of expected type");
    return value;
}

bool loadRegularFile(const d1platform::FileRef& file, std::size_t maxBytes, std::vector<std::uint8_t>& bytes)
{
    std::string refusal;
    int systemError = 0;
    // maxBytes is clamped to INT64_MAX because readRegularFile takes a signed 64-bit limit.
    const auto limit = static_cast<std::int64_t>(std::min<std::size_t>(maxBytes, INT64_MAX));
    const d1framework::FileAccess access =
        d1framework::readRegularFile(file.path.c_str(), limit, bytes, refusal, &systemError);
    if (access == d1framework::FileAccess::done)
        return true;
    // What is not a regular file of its kind's size is refused for what it is: said, not thrown.
    if (access == d1framework::FileAccess::refused && systemError == 0)
    {
        // A refusal with no system error is logged with readRegularFile's own text and answered as
        // false. A refusal that carries an errno falls through to the throws below.
        tandemLog("%s", refusal.c_str());
        return false;
    }
    // ENOMEM surfaces as std::bad_alloc, and any other errno maps through statusOfError. A failure
    // with no errno at all reports fileNotFound.
    if (systemError == ENOMEM)
        throw std::bad_alloc();
    throw MacOSException(systemError != 0 ? fm::statusOfError(systemError) : d1platform::fileStatus::fileNotFound);
}

std::vector<std::uint8_t> loadFromFile(const d1platform::FileRef& file, std::size_t maxBytes)
{
    std::vector<std::uint8_t> bytes;
    // A refusal, already logged by loadRegularFile, becomes a parameterError throw for callers
    // that need the bytes.
    if (!loadRegularFile(file, maxBytes, bytes))
        throw MacOSException(d1platform::fileStatus::parameterError);
    return bytes;
}

void saveToFile(const d1platform::FileRef& file, const std::vector<std::uint8_t>& bytes)
{
    // fork stays -1 until openFork sets it, and a failed open throws before any close is tried.
    int fork = -1;
    OSStatus status = fm::openFork(file, d1platform::ForkAccess::write, fork);
    if (status != 0)
        throw MacOSException(status);
    size_t written = 0;
    // For empty bytes nothing is written and written stays 0, which matches size 0, so only the
    // open and close happen.
    if (!bytes.empty())
        status = fm::writeFork(fork, 0, bytes.size(), bytes.data(), &written);
    // A write that reports success but wrote fewer bytes than asked counts as ioError.
    if (status == 0 && written != bytes.size())
        status = d1platform::fileStatus::ioError;
    // The fork is closed even after a write error. The first error wins, so a close failure is
    // reported only when the write went well.
    const OSStatus closed = fm::closeFork(fork);
    if (status == 0)
        status = closed;
    if (status != 0)
        throw MacOSException(status);
}

void saveFileReplacing(const d1platform::FileRef& folder, const std::string& name, const void* bytes,
                       std::size_t size)
{
    // Refusing empty names, ".", ".." and any name containing '/' keeps the target directly inside
    // folder.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        throw MacOSException(d1platform::fileStatus::badName);
    const std::string target = folder.path + "/" + name;
    // mkstemp fills in XXXXXX in place and creates the file exclusively in the target's own
    // folder, so the later rename stays on one file system.
    std::string temporary = folder.path + "/.tandem-XXXXXX";
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0)
        throw MacOSException(fm::statusOfError(errno));
    const auto* position = static_cast<const std::uint8_t*>(bytes);
    std::size_t left = size;
    int error = 0;
    while (left > 0 && error == 0)
    {
        const ssize_t written = ::write(descriptor, position, left);
        // EINTR retries the same write. A zero-byte write counts as EIO, so the loop cannot spin
        // forever.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            error = written < 0 ? errno : EIO;
        else
        {
            position += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    // Files made here are read by everyone, as the bundle's other files are.
    if (error == 0 && ::fchmod(descriptor, 0644) != 0)
        error = errno;
    // The descriptor is closed on every path. A close error counts only when nothing failed before
    // it.
    if (::close(descriptor) != 0 && error == 0)
        error = errno;
    // rename replaces the target in one step, so readers see either the old file or the whole new
    // one.
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0)
        error = errno;
    // On any failure the temporary file is removed before throwing. The target is untouched
    // because the rename either did not run or failed.
    if (error != 0)
    {
        ::unlink(temporary.c_str());
        throw MacOSException(fm::statusOfError(error));
    }
}
} // namespace d1tandem
