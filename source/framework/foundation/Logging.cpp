#include "framework/foundation/Logging.h"

#include "framework/foundation/String.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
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
    // One write per line, so lines from several threads never interleave.
    std::string line(text);
    if (line.empty() || line.back() != '\n')
        line += '\n';
    writeAll(STDERR_FILENO, line.data(), line.size());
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
