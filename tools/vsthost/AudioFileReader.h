#pragma once

#include "StereoSource.h"

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>

/** Reads a mono or stereo file (WAV, FLAC or anything libsndfile knows) a
    chunk at a time, so any length takes the same memory; a mono file gives
    the same signal on both sides. Used on one thread. */
class AudioFileReader final : public StereoSource
{
public:
    // Small enough that a reader's first block comes soon after it asks: a chunk is read
    // whole before any of it is handed out.
    static constexpr int defaultChunkFrames = 8192;

    /** chunkFrames: frames asked of the file at once, at least 1. */
    explicit AudioFileReader(int chunkFrames = defaultChunkFrames);
    ~AudioFileReader() override;

    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    /** False with a message when the file cannot be read, has more than two
        channels or holds no frame at all. */
    bool open(const std::string& path, std::string& error);
    /** 1 or 2 once open. */
    int getNumChannels() const { return info.channels; }
    /** The frames the file says it holds (the file is read until it ends all the same),
        or -1 when it does not say, or says it does not know (a header streamed through a
        pipe by a writer that could not go back to it). */
    int64_t getNumFrames() const { return numFrames; }
    /** The frames the file's header announces, or -1 when it does not say. Unlike
        getNumFrames(), which counts a WAV's or an AIFF's audio only as far as the file
        goes, this is what the header says: a file that ends early shows as holding fewer
        frames than it announces. */
    int64_t getNumFramesAnnounced() const { return numFramesAnnounced; }

    double getSampleRate() const override { return info.samplerate; }
    int read(float* left, float* right, int maxFrames) override;
    std::string getError() const override { return readError; }

private:
    void close();
    // Refills the chunk with up to maxFrames frames; false on a read error.
    bool fillChunk(int maxFrames);

    std::string path;
    int chunkFrames;
    SNDFILE* sound = nullptr;
    SF_INFO info {};
    std::unique_ptr<float[]> chunk; // interleaved as in the file; uninitialised until read into
    int64_t numFrames = -1;
    int64_t numFramesAnnounced = -1;
    int numInChunk = 0;
    int nextInChunk = 0;
    bool isAtEnd = false;
    std::string readError;
};
