#include "tandemAU/TandemLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <pthread.h>

namespace d1tandem
{
namespace
{
char logName[256];
std::atomic<bool> logNameSet{false};
std::atomic_flag logNameClaimed = ATOMIC_FLAG_INIT;
} // namespace

void setTandemLogName(const char* name)
{
    if (name == nullptr || name[0] == '\0' || logNameClaimed.test_and_set())
        return;
    std::snprintf(logName, sizeof(logName), "%s", name);
    logNameSet.store(true);
}

void tandemLog(const char* format, ...)
{
    // One buffer per line, so lines of several threads never interleave inside a line.
    char line[1024];
    int used = std::snprintf(line, sizeof(line), "[%s](%p) ", logNameSet.load() ? logName : "",
                             reinterpret_cast<void*>(pthread_self()));
    if (used < 0)
        used = 0;
    if (static_cast<std::size_t>(used) < sizeof(line))
    {
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(line + used, sizeof(line) - static_cast<std::size_t>(used), format, arguments);
        va_end(arguments);
    }
    std::fprintf(stderr, "%s\n", line);
}
} // namespace d1tandem
