#include "AudioFileReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace
{
// Frames read by open() to see that the file holds audio.
constexpr int firstFillFrames = 4096;

/** The bytes a frame of the file takes where every frame takes the same, or 0. */
int64_t bytesPerFrameOf(const SF_INFO& info)
{
    int bytesPerSample = 0;
    switch (info.format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            bytesPerSample = 1;
            break;
        case SF_FORMAT_PCM_16:
            bytesPerSample = 2;
            break;
        case SF_FORMAT_PCM_24:
            bytesPerSample = 3;
            break;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            bytesPerSample = 4;
            break;
        case SF_FORMAT_DOUBLE:
            bytesPerSample = 8;
            break;
        default:
            break;
    }
    return static_cast<int64_t>(bytesPerSample) * info.channels;
}

uint64_t littleEndian(const unsigned char* bytes, int numBytes)
{
    uint64_t value = 0;
    for (int i = numBytes - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

/** The size of the audio that a RIFF or RF64 WAV file's header gives its data chunk
    (RF64 keeps it in its ds64 chunk), or -1 when the header gives none: libsndfile
    answers only the audio the file holds. */
int64_t readWavDataSize(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    auto readAt = [fd](unsigned char* bytes, size_t count, int64_t at) {
        return pread(fd, bytes, count, static_cast<off_t>(at)) == static_cast<ssize_t>(count);
    };
    int64_t dataSize = -1;
    unsigned char head[12];
    if (readAt(head, sizeof head, 0) && std::memcmp(head + 8, "WAVE", 4) == 0
        && (std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0))
    {
        const bool isRF64 = std::memcmp(head, "RF64", 4) == 0;
        int64_t ds64DataSize = -1;
        // Chunks follow one another, each an even number of bytes long; a file with this
        // many before its audio is not one to trust.
        int64_t at = 12;
        unsigned char chunk[16];
        for (int numChunks = 0; numChunks < 1000 && readAt(chunk, 8, at); ++numChunks)
        {
            const uint32_t size = static_cast<uint32_t>(littleEndian(chunk + 4, 4));
            if (isRF64 && std::memcmp(chunk, "ds64", 4) == 0 && readAt(chunk + 8, 8, at + 16))
                ds64DataSize = static_cast<int64_t>(littleEndian(chunk + 8, 8));
            if (std::memcmp(chunk, "data", 4) == 0)
            {
                // 0xFFFFFFFF in a RIFF file, or 0, is the size of a writer that never knew it.
                if (isRF64 && size == 0xFFFFFFFFu)
                    dataSize = ds64DataSize;
                else if (size != 0 && size != 0xFFFFFFFFu)
                    dataSize = size;
                break;
            }
            at += 8 + static_cast<int64_t>(size) + (size & 1);
        }
    }
    close(fd);
    return dataSize;
}
} // namespace

AudioFileReader::AudioFileReader(int newChunkFrames) : chunkFrames(std::max(1, newChunkFrames))
{
}

AudioFileReader::~AudioFileReader()
{
    close();
}

void AudioFileReader::close()
{
    if (sound != nullptr)
        sf_close(sound);
    sound = nullptr;
}

bool AudioFileReader::open(const std::string& newPath, std::string& error)
{
    close();
    path = newPath;
    info = {};
    numFramesAnnounced = -1;
    numInChunk = nextInChunk = 0;
    isAtEnd = false;
    readError.clear();

    sound = sf_open(path.c_str(), SFM_READ, &info);
    if (sound == nullptr)
    {
        error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels > 2)
    {
        error = path + " has " + std::to_string(info.channels) +
                " channels; this host takes mono or stereo files only";
        close();
        return false;
    }
    if (info.channels < 1 || info.samplerate <= 0)
    {
        error = path + " has no audio";
        close();
        return false;
    }
    numFramesAnnounced = getNumFrames();
    const int format = info.format & SF_FORMAT_TYPEMASK;
    const int64_t bytesPerFrame = bytesPerFrameOf(info);
    if ((format == SF_FORMAT_WAV || format == SF_FORMAT_WAVEX || format == SF_FORMAT_RF64) && bytesPerFrame > 0)
    {
        const int64_t dataSize = readWavDataSize(path);
        if (dataSize >= 0)
            numFramesAnnounced = dataSize / bytesPerFrame;
    }
    // The frame count in the header is not trusted: the file is read until it
    // ends. It must hold at least one frame, though. Only a little is read to see
    // that, so the caller gets going soon; the chunks after it are whole.
    chunk.reset(new float[static_cast<size_t>(chunkFrames) * static_cast<size_t>(info.channels)]);
    if (!fillChunk(std::min(chunkFrames, firstFillFrames)))
    {
        error = readError;
        close();
        return false;
    }
    if (numInChunk == 0)
    {
        error = path + " holds no audio";
        close();
        return false;
    }
    return true;
}

bool AudioFileReader::fillChunk(int maxFrames)
{
    numInChunk = nextInChunk = 0;
    // libsndfile answers short only at the end or on an error; asking until the
    // chunk is full keeps the chunks whole either way.
    while (numInChunk < maxFrames && !isAtEnd)
    {
        const sf_count_t got = sf_readf_float(sound, chunk.get() + static_cast<size_t>(numInChunk) * static_cast<size_t>(info.channels),
                                              maxFrames - numInChunk);
        if (got <= 0)
            isAtEnd = true;
        else
            numInChunk += static_cast<int>(got);
    }
    if (sf_error(sound) != SF_ERR_NO_ERROR)
    {
        readError = "cannot read all of " + path + ": " + sf_strerror(sound);
        return false;
    }
    return true;
}

int AudioFileReader::read(float* left, float* right, int maxFrames)
{
    if (sound == nullptr)
        return readError.empty() ? 0 : -1;
    int numRead = 0;
    while (numRead < maxFrames)
    {
        if (nextInChunk == numInChunk)
        {
            if (isAtEnd)
                break;
            if (!fillChunk(chunkFrames))
            {
                close();
                return -1;
            }
            if (numInChunk == 0)
                break;
        }
        const int n = std::min(maxFrames - numRead, numInChunk - nextInChunk);
        const float* frame = chunk.get() + static_cast<size_t>(nextInChunk) * static_cast<size_t>(info.channels);
        for (int i = 0; i < n; ++i, frame += info.channels)
        {
            left[numRead + i] = frame[0];
            right[numRead + i] = info.channels > 1 ? frame[1] : frame[0];
        }
        numRead += n;
        nextInChunk += n;
    }
    return numRead;
}
