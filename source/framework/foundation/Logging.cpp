#include "framework/foundation/Logging.h"

#include "framework/foundation/String.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/uio.h>
#include <unistd.h>

namespace d1framework
{
void writeAll(int fd, const char* bytes, size_t numBytes)
{
    while (numBytes > 0)
    {
        const ssize_t written = ::write(fd, bytes, numBytes);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return; // nowhere to report a failing log
        }
        bytes += written;
        numBytes -= static_cast<size_t>(written);
    }
}

namespace
{
std::atomic<LogSink> logSink{nullptr};
} // namespace

void setLogSink(LogSink sink)
{
    logSink.store(sink);
}

void logMessage(const char* text)
{
    if (text == nullptr)
        return;
    if (const LogSink sink = logSink.load(); sink != nullptr)
    {
        sink(text);
        return;
    }
    // One write per line, so lines from several threads never interleave; nothing is
    // allocated, so running out of memory can still be said.
    const size_t length = std::strlen(text);
    const size_t numEndBytes = length > 0 && text[length - 1] == '\n' ? 0 : 1;
    iovec parts[2] = { { const_cast<char*>(text), length }, { const_cast<char*>("\n"), numEndBytes } };
    ssize_t written = -1;
    do
        written = ::writev(STDERR_FILENO, parts, 2);
    while (written < 0 && errno == EINTR);
    if (written < 0)
        return; // nowhere to report a failing log
    // A write cut short (a signal, a full pipe) goes on with what is left.
    const auto numWritten = static_cast<size_t>(written);
    if (numWritten < length)
        writeAll(STDERR_FILENO, text + numWritten, length - numWritten);
    if (numWritten < length + numEndBytes && numEndBytes > 0)
        writeAll(STDERR_FILENO, "\n", 1);
}

void logStringArray(const String* strings, int numStrings)
{
    if (strings == nullptr)
        return;
    for (int i = 0; i < numStrings; ++i)
        logMessage(strings[i].toUTF8());
}

void printStackSize()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("Current stack size: %i\n", static_cast<int>(usage.ru_isrss));
}
} // namespace d1framework
