#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>

/** The frames that the header of the audio file at path announces, read by its own parser
    for the formats where libsndfile answers only the frames the file holds (RIFF WAV,
    WAVE_FORMAT_EXTENSIBLE, RF64, Sony Wave64, AIFF, AIFF-C, Sun/NeXT AU); info is what
    libsndfile says of the file. -1 for any other format, or where the header gives no
    length (a writer that never knew it) or cannot be read. Every size the file gives is
    bounded by the file: a header that lies makes no loop run long and no read go astray. */
int64_t readAnnouncedFrames(const std::string& path, const SF_INFO& info);

/** Whether info, what libsndfile says of an input it cannot seek (a pipe), counts frames from
    a header that marks its length as not known, as a writer that cannot go back to its header
    leaves it: a RIFF WAV's data size of 0xFFFFFFFF, or a size that says the audio runs to
    the input's end (an AU's 0xFFFFFFFF, a WAV never closed). libsndfile counts the frames
    of a file it can seek itself: false for one. */
bool isLengthMarkedUnknown(const SF_INFO& info);
