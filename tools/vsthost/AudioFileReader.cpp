#include "AudioFileReader.h"

#include "AnnouncedLength.h"

#include <algorithm>

namespace
{
// Frames read by open() to see that the file holds audio.
constexpr int firstFillFrames = 4096;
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
    numFrames = numFramesAnnounced = -1;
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
    if (info.frames >= 0 && info.frames < SF_COUNT_MAX && !isLengthMarkedUnknown(info))
        numFrames = info.frames;
    // libsndfile counts only the frames a file holds where it can see them; the header
    // says what the file should hold.
    const int64_t framesInHeader = readAnnouncedFrames(path, info);
    numFramesAnnounced = framesInHeader >= 0 ? framesInHeader : numFrames;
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
