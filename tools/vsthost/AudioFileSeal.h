#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

/** What makes a stereo audio file that libsndfile writes in place of an old one (see
    PendingFile) a whole file of what was written, when a signal ends the process part
    way: a 32-bit float WAV gets a header that counts just the whole frames written (an
    RF64 header where a plain one cannot count them), a 24-bit FLAC ends after its last
    whole frame (its header counts no samples until the end, which a FLAC allows); either
    is then cut there, so nothing of the old file follows. It learns the header from the
    bytes libsndfile writes. Written on the thread that writes the file; seal() runs in a
    signal handler. */
class AudioFileSeal
{
public:
    /** What a sealed file holds, for the handler's line. */
    static constexpr const char* description =
        "the audio rendered before the signal, as a whole file; its old contents are lost";

    /** A new file, of the libsndfile major format given (SF_FORMAT_WAV or SF_FORMAT_FLAC),
        whose plain WAV header counts at most maxPlainWavBytes. */
    void begin(int majorFormat, int64_t maxPlainWavBytes);
    /** Each write libsndfile makes: numWritten of numBytes bytes, begun at byte at. A
        FLAC's header is learnt from them as soon as it is whole. */
    void noteWrite(int64_t at, const void* bytes, int64_t numBytes, int64_t numWritten);
    /** Learns a WAV's header, once libsndfile has opened the file: it is written then as
        the file keeps it. False for a header it does not know, which seal() leaves as it is. */
    bool learnWavHeader();

    /** A PendingFile::Sealer, self being the AudioFileSeal: true once the file behind
        descriptor, numWritten bytes long, is whole. */
    static bool seal(int descriptor, int64_t numWritten, const void* self);

private:
    static constexpr size_t maxHeaderBytes = 1024;
    static constexpr int64_t bytesPerFrame = 8; // stereo 32-bit float

    bool isFlacMetadataWhole() const;
    bool sealWav(int descriptor, int64_t numWritten) const;

    int majorFormat = 0;
    int64_t maxPlainWavBytes = 0;
    unsigned char header[maxHeaderBytes] {}; // as written from the start, until learnt
    size_t numHeaderBytes = 0;
    // Of a WAV header learnt: where the audio starts, where the fmt chunk is (its id
    // included), and whether a fact chunk counts the frames.
    int64_t audioStart = 0;
    size_t fmtStart = 0;
    size_t fmtBytes = 0;
    bool hasFact = false;
    std::atomic<bool> isKnown { false };
    std::atomic<int64_t> wholeWritesEnd { 0 }; // the furthest end of a write made whole
};
