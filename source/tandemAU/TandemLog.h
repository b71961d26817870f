#pragma once

namespace d1tandem
{
/** Sets the name that prefixes every log line of the wrapper; only the first
    non-empty name is kept (at most 255 characters). Any thread. */
void setTandemLogName(const char* name);

/** Writes one line to standard error: "[name](thread) ", the formatted text, a newline.
    Never on the audio thread. */
void tandemLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
} // namespace d1tandem
