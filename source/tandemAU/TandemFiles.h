#pragma once

#include "platform/CoreFoundation.h"
#include "platform/FileManager.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// File and text helpers of the AU wrapper's preset and mapping files. Every failure
// throws the wrapper's exceptions. Run on the thread that constructs an AU instance.
namespace d1tandem
{
/** Largest text file the wrapper reads (a parameter mapping, a factory preset list): lines
    of at most 2047 characters, a few thousand of them in the largest list that means anything. */
constexpr std::size_t maxTextFileBytes = std::size_t { 16 } << 20;
/** Largest .aupreset file read: the largest property list the property-list reader takes. */
constexpr std::size_t maxAUPresetFileBytes = std::size_t { 64 } << 20;

/** Characters kept of one text line; the rest of a longer line is skipped. */
constexpr std::size_t maxLineLength = 2047;

/** Copies the line at position (up to CR, LF or end; at most maxLineLength chars and
    a NUL) into text, which holds maxLineLength + 1 chars, and answers the start of the
    next line (a CR LF pair ends one line). At or past end: EOFException "End of file error". */
const std::uint8_t* readLine(const std::uint8_t* position, const std::uint8_t* end, char* text);

/** True for an empty line or one whose first non-space char is ';'. */
bool isCommentLine(const char* line);

/** The value of key, not retained. Missing: TandemException "Missing key in dictionary";
    of another type: FormatException "Value in dictionary is not of expected type". */
CFTypeRef getValueOfKeyInDictionary(CFDictionaryRef dictionary, CFStringRef key, CFTypeID expectedType);

/** The whole data fork of a regular file of at most maxBytes, opened without waiting.
    Anything else (a named pipe, a device, a folder, a larger file) is refused at once, unread,
    with a log line naming it: false. MacOSException on any other file error (fileNotFound
    when nothing is there). */
bool loadRegularFile(const d1platform::FileRef& file, std::size_t maxBytes, std::vector<std::uint8_t>& bytes);
/** loadRegularFile, a refused file throwing MacOSException paramErr after its line. */
std::vector<std::uint8_t> loadFromFile(const d1platform::FileRef& file, std::size_t maxBytes);
/** Writes the bytes into the data fork of an existing file, from its start;
    MacOSException on a file error or a short write. */
void saveToFile(const d1platform::FileRef& file, const std::vector<std::uint8_t>& bytes);

/** Writes the bytes as the file named name in folder: into a temporary file of the
    same folder first, which is then renamed over the name, so a reader never sees a
    half-written file and nothing is left behind on failure. MacOSException on failure. */
void saveFileReplacing(const d1platform::FileRef& folder, const std::string& name, const void* bytes,
                       std::size_t size);
} // namespace d1tandem
