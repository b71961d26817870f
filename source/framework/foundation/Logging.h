#pragma once

#include <cstddef>

namespace d1framework
{
class String;

/** Writes the UTF-8 text as it stands ("%" included) as one line on standard
    error, adding the line end when missing. A null text writes nothing. Any thread. */
void logMessage(const char* text);
/** Receives logMessage's text (as given, line end or not) in place of standard error. */
using LogSink = void (*)(const char* text);
/** While a sink is set, logMessage hands it every text instead of writing it: for a
    plug-in whose host allows writing on one thread only. Null sets standard error back.
    Any thread. */
void setLogSink(LogSink sink);
/** Writes the bytes to the file descriptor whole, going on after a write that an
    interrupt cut short; stops quietly at an error (a log has nowhere to report it).
    Any thread; allocates nothing. */
void writeAll(int fd, const char* bytes, std::size_t numBytes);
/** logMessage of each of numStrings texts, in order. */
void logStringArray(const String* strings, int numStrings);
/** Debug aid: prints "Current stack size: <n>" to standard output, n being the
    process's integral unshared stack size as getrusage reports it. */
void printStackSize();
} // namespace d1framework
