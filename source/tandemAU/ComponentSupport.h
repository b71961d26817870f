#pragma once

#include "platform/CoreFoundation.h"

#include <cstddef>
#include <cstdint>

// Small pieces of the AU instance's construction that need nothing of the instance.
namespace d1tandem
{
/** The string's own Mac Roman chars when it offers them, else its text converted into
    buffer (capacity chars and a NUL). text and buffer must not be null. */
const char* cfStringToCString(CFStringRef text, char* buffer, std::size_t capacity);

/** A new string of the text read as UTF-8, or, when it is not UTF-8, as Mac Roman
    chars (as labels and names from older effects and files are); null when it cannot
    be made. The caller releases it. */
CFStringRef createStringOfText(const char* text);

/** Seconds of a sample count; 0 while the sample rate is not above 0 (not yet set). */
double secondsOfSamples(double samples, double sampleRate);

/** Which host application the process is: 0 undetermined, 1 Logic 7 or older,
    2 GarageBand 4.1 or older, 3 Logic 8.0. Null identifier or version: 0. */
std::uint32_t detectHostKind(CFStringRef identifier, CFStringRef version);
} // namespace d1tandem
