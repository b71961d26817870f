#pragma once

#include "AudioFileSeal.h"
#include "PendingFile.h"

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>

/** Writes the host's stereo result a chunk at a time, so any length takes the
    same memory: 32-bit float WAV for a name ending in ".wav", 24-bit FLAC for
    ".flac" (either in any case). A WAV whose audio may pass the 4 GiB that a
    plain WAV header counts is begun as RF64 (64-bit sizes) and closed as a
    plain WAV if it ends below 4 GiB after all. The file appears under its name
    only once commit() succeeds; a failed or abandoned write leaves nothing
    behind, but for an existing file that cannot be replaced and is written in
    place (see PendingFile), which a signal that ends the process part way leaves a
    whole file of the audio written (see AudioFileSeal). Used on one thread. */
class AudioFileWriter
{
public:
    // Small enough that little is left to write, and to make durable, when the last
    // frames come.
    static constexpr int defaultChunkFrames = 16384;

    /** The largest size a plain WAV header counts: 32 bits' worth. */
    static constexpr int64_t plainWavByteLimit = 0xFFFFFFFFLL;

    /** chunkFrames: frames handed to the file at once, at least 1. maxPlainWavBytes: the
        largest size a plain WAV header may count (smaller only in tests, which cannot
        write gigabytes). */
    explicit AudioFileWriter(int chunkFrames = defaultChunkFrames, int64_t maxPlainWavBytes = plainWavByteLimit);
    ~AudioFileWriter();

    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    /** The libsndfile format for the name's extension; false with a message
        for any other extension. */
    static bool getFormatForPath(const std::string& path, int& format, std::string& error);

    /** For open(): a length the caller does not know. */
    static constexpr int64_t unknownLength = -1;

    /** Whether a plain WAV file of numFrames frames (unknownLength: no) keeps each size
        its header counts, the file's and the audio's, within maxCounted bytes (the 4 GiB
        that 32 bits reach). */
    static bool fitsPlainWav(int64_t numFrames, int numChannels, int bytesPerSample,
                             int64_t maxCounted = plainWavByteLimit);

    /** expectedFrames: how long the audio is said to be, or unknownLength; it chooses
        the WAV header, and writing more than a plain WAV can hold fails. False with a
        message for an unknown extension or a file that cannot be created. */
    bool open(const std::string& path, double sampleRate, int64_t expectedFrames, std::string& error);
    bool write(const float* left, const float* right, int numFrames, std::string& error);
    /** Writes what is left and puts the file in place. */
    bool commit(std::string& error);
    /** Once open: why the existing file is written in place, or "" when a new file
        replaces it (see PendingFile). */
    const std::string& getInPlaceReason() const { return file.getInPlaceReason(); }
    /** Once open: true when the existing file is written in place with no room reserved
        for it (its size was not known), its old contents going as the new are written. */
    bool isOverwrittenAsWritten() const { return file.isOverwrittenAsWritten(); }
    /** True once an existing file written in place has been written into: a write that
        failed or was abandoned since has left it holding a partial render. */
    bool hasOverwrittenTarget() const { return file.hasOverwrittenTarget(); }

    /** What open() writes through once the file exists: libsndfile's writer of a stereo
        file in format (see getFormatForPath) at sampleRate, reading and writing through io
        with user; a WAV is begun as RF64 unless fitsPlainWav(expectedFrames) within
        maxPlainWavBytes. nullptr when libsndfile refuses. */
    static SNDFILE* openSound(int format, double sampleRate, int64_t expectedFrames, SF_VIRTUAL_IO& io, void* user,
                              int64_t maxPlainWavBytes = plainWavByteLimit);

    /** The size in bytes of the WAV file (format, see getFormatForPath) that open() begins
        for numFrames frames at sampleRate, once they are all written: the header libsndfile
        writes for it and the audio. PendingFile::unknownSize for another format or an unknown
        length. */
    static int64_t getWavSize(int format, double sampleRate, int64_t numFrames,
                              int64_t maxPlainWavBytes = plainWavByteLimit);

    /** What libsndfile reads and writes through: the pending file, the system's reason
        for the first write that failed (0 while none has), and, for a file written in
        place, what learns its header from the writes. */
    struct FileAccess
    {
        PendingFile* file = nullptr;
        int writeFailure = 0;
        AudioFileSeal* seal = nullptr;
    };

private:
    bool flush(std::string& error);
    /** "could not write all of <path>: <the reason>". */
    std::string describeFailedWrite(const char* libraryReason) const;
    void abandon();

    std::string path;
    int chunkFrames;
    int64_t maxPlainWavBytes;
    AudioFileSeal seal; // before the file, which refers to it while open
    PendingFile file;
    FileAccess access;
    SNDFILE* sound = nullptr;
    std::unique_ptr<float[]> chunk; // interleaved; uninitialised until written into
    int numInChunk = 0;
    int64_t numWritten = 0; // frames handed to the file
    bool isPlainWav = false;
};
