#include "AudioFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>

namespace
{
// libsndfile's access to the file, so that a failed write keeps the system's reason
// (a full disk, a size limit) instead of the encoder's own account of it.
AudioFileWriter::FileAccess& accessOf(void* user)
{
    return *static_cast<AudioFileWriter::FileAccess*>(user);
}

sf_count_t lengthOf(void* user)
{
    return accessOf(user).file->getLength();
}

sf_count_t seekTo(sf_count_t offset, int whence, void* user)
{
    return accessOf(user).file->seek(offset, whence);
}

sf_count_t readFrom(void* bytes, sf_count_t count, void* user)
{
    sf_count_t done = 0;
    while (done < count)
    {
        const ssize_t got = read(accessOf(user).file->getDescriptor(), static_cast<char*>(bytes) + done,
                                 static_cast<size_t>(count - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

sf_count_t writeTo(const void* bytes, sf_count_t count, void* user)
{
    AudioFileWriter::FileAccess& access = accessOf(user);
    const sf_count_t at = access.seal != nullptr ? access.file->seek(0, SEEK_CUR) : 0;
    sf_count_t done = 0;
    while (done < count)
    {
        const ssize_t written = access.file->writeSome(static_cast<const char*>(bytes) + done, static_cast<size_t>(count - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            if (access.writeFailure == 0)
                access.writeFailure = written < 0 ? errno : ENOSPC;
            break;
        }
        done += written;
    }
    if (access.seal != nullptr)
        access.seal->noteWrite(at, bytes, count, done);
    return done;
}

sf_count_t positionOf(void* user)
{
    return accessOf(user).file->seek(0, SEEK_CUR);
}

SF_VIRTUAL_IO fileAccessCalls = { lengthOf, seekTo, readFrom, writeTo, positionOf };

// libsndfile's header before the audio of a WAV takes far less than this room (88 bytes for
// stereo float, more for RF64's ds64 chunk).
constexpr int64_t wavHeaderRoom = 1024;
constexpr int64_t bytesPerFloatFrame = 2 * static_cast<int64_t>(sizeof(float));

// libsndfile writing into no file at all, the bytes only counted: how long a header it
// writes is.
struct CountedFile
{
    sf_count_t position = 0;
    sf_count_t length = 0;
};

CountedFile& countedOf(void* user)
{
    return *static_cast<CountedFile*>(user);
}

SF_VIRTUAL_IO countingCalls = {
    [](void* user) { return countedOf(user).length; },
    [](sf_count_t offset, int whence, void* user) {
        CountedFile& file = countedOf(user);
        file.position = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file.position : file.length) + offset;
        return file.position;
    },
    [](void*, sf_count_t, void*) { return sf_count_t { 0 }; },
    [](const void*, sf_count_t count, void* user) {
        CountedFile& file = countedOf(user);
        file.position += count;
        file.length = std::max(file.length, file.position);
        return count;
    },
    [](void* user) { return countedOf(user).position; },
};

bool hasExtension(const std::string& path, const std::string& extension)
{
    if (path.size() <= extension.size())
        return false;
    return std::equal(extension.begin(), extension.end(), path.end() - static_cast<std::ptrdiff_t>(extension.size()),
                      [](char wanted, char c) { return wanted == std::tolower(static_cast<unsigned char>(c)); });
}
} // namespace

AudioFileWriter::AudioFileWriter(int newChunkFrames, int64_t newMaxPlainWavBytes)
    : chunkFrames(std::max(1, newChunkFrames)), maxPlainWavBytes(newMaxPlainWavBytes)
{
}

AudioFileWriter::~AudioFileWriter()
{
    abandon();
}

bool AudioFileWriter::getFormatForPath(const std::string& path, int& format, std::string& error)
{
    if (hasExtension(path, ".wav"))
        format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    else if (hasExtension(path, ".flac"))
        format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    else
    {
        error = "cannot tell the output format of " + path + ": name it .wav (32-bit float) or .flac (24-bit)";
        return false;
    }
    return true;
}

bool AudioFileWriter::fitsPlainWav(int64_t numFrames, int numChannels, int bytesPerSample, int64_t maxCounted)
{
    // The RIFF size counts the file but its first 8 bytes, the data size the audio alone.
    const int64_t bytesPerFrame = static_cast<int64_t>(numChannels) * bytesPerSample;
    if (numFrames < 0 || bytesPerFrame <= 0 || maxCounted < wavHeaderRoom)
        return false;
    return numFrames <= (maxCounted - wavHeaderRoom) / bytesPerFrame;
}

namespace
{
// A stereo file of the given libsndfile format: a WAV that may pass 4 GiB becomes RF64.
SF_INFO soundInfoFor(int format, double sampleRate, int64_t expectedFrames, int64_t maxPlainWavBytes)
{
    SF_INFO info {};
    info.format = format;
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV
        && !AudioFileWriter::fitsPlainWav(expectedFrames, 2, static_cast<int>(sizeof(float)), maxPlainWavBytes))
        info.format = SF_FORMAT_RF64 | (format & SF_FORMAT_SUBMASK);
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = 2;
    return info;
}
} // namespace

SNDFILE* AudioFileWriter::openSound(int format, double sampleRate, int64_t expectedFrames, SF_VIRTUAL_IO& io, void* user,
                                    int64_t maxPlainWavBytes)
{
    SF_INFO info = soundInfoFor(format, sampleRate, expectedFrames, maxPlainWavBytes);
    SNDFILE* newSound = sf_open_virtual(&io, SFM_WRITE, &info, user);
    if (newSound == nullptr)
        return nullptr;
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC)
        sf_command(newSound, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // An RF64 file that ends below 4 GiB is closed as a RIFF WAV, which every reader knows.
    // Its header is written again at once in the form that allows it, which the file keeps:
    // from here on, where its audio begins is known.
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64)
    {
        sf_command(newSound, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
        sf_command(newSound, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    }
    return newSound;
}

int64_t AudioFileWriter::getWavSize(int format, double sampleRate, int64_t numFrames, int64_t maxPlainWavBytes)
{
    if ((format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV || numFrames < 0
        || numFrames > (std::numeric_limits<int64_t>::max() - wavHeaderRoom) / bytesPerFloatFrame)
        return PendingFile::unknownSize;
    CountedFile counted;
    SNDFILE* sound = openSound(format, sampleRate, numFrames, countingCalls, &counted, maxPlainWavBytes);
    if (sound == nullptr)
        return PendingFile::unknownSize;
    const int64_t headerBytes = counted.length;
    sf_close(sound);
    return headerBytes + numFrames * bytesPerFloatFrame;
}

bool AudioFileWriter::open(const std::string& newPath, double sampleRate, int64_t expectedFrames, std::string& error)
{
    abandon();
    path = newPath;
    int format = 0;
    if (!getFormatForPath(path, format, error))
        return false;
    SF_INFO info = soundInfoFor(format, sampleRate, expectedFrames, maxPlainWavBytes);
    isPlainWav = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV;
    if (!sf_format_check(&info))
    {
        error = "cannot write " + path + " at " + std::to_string(info.samplerate) + " Hz";
        return false;
    }

    // A WAV's size is known from its length. A file-size limit below it is refused before
    // anything is written, and a target written in place has the room reserved before any of
    // it is written over.
    const int64_t expectedBytes = getWavSize(format, sampleRate, expectedFrames, maxPlainWavBytes);
    if (!file.create(path, error) || !file.prepare(expectedBytes, error))
    {
        file.discard();
        return false;
    }
    access = FileAccess { &file, 0, nullptr };
    if (file.isInPlace())
    {
        seal.begin(format & SF_FORMAT_TYPEMASK, maxPlainWavBytes);
        access.seal = &seal;
        file.setSealer(AudioFileSeal::seal, &seal, AudioFileSeal::description);
    }
    sound = openSound(format, sampleRate, expectedFrames, fileAccessCalls, &access, maxPlainWavBytes);
    if (sound == nullptr)
    {
        error = "cannot write " + path + ": "
                + (access.writeFailure != 0 ? PendingFile::describeFailure(access.writeFailure) : sf_strerror(nullptr));
        file.discard();
        return false;
    }
    // Once open, a WAV's header is written as the file keeps it.
    if (access.seal != nullptr && (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV)
        seal.learnWavHeader();
    chunk.reset(new float[static_cast<size_t>(chunkFrames) * 2]);
    numInChunk = 0;
    numWritten = 0;
    return true;
}

bool AudioFileWriter::write(const float* left, const float* right, int numFrames, std::string& error)
{
    if (sound == nullptr)
    {
        error = "cannot write " + path + ": it is not open";
        return false;
    }
    for (int done = 0; done < numFrames;)
    {
        if (numInChunk == chunkFrames && !flush(error))
            return false;
        const int n = std::min(numFrames - done, chunkFrames - numInChunk);
        float* frame = chunk.get() + 2 * static_cast<size_t>(numInChunk);
        for (int i = 0; i < n; ++i, frame += 2)
        {
            frame[0] = left[done + i];
            frame[1] = right[done + i];
        }
        numInChunk += n;
        done += n;
    }
    return true;
}

bool AudioFileWriter::flush(std::string& error)
{
    // A source longer than it said: a plain WAV header would count its sizes wrong.
    if (isPlainWav && !fitsPlainWav(numWritten + numInChunk, 2, static_cast<int>(sizeof(float)), maxPlainWavBytes))
    {
        error = "could not write all of " + path + ": the audio is longer than the input said, past the 4 GiB "
                "a WAV file begun for it can hold";
        abandon();
        return false;
    }
    const sf_count_t written = sf_writef_float(sound, chunk.get(), numInChunk);
    if (written != numInChunk)
    {
        error = describeFailedWrite(sf_strerror(sound));
        abandon();
        return false;
    }
    numWritten += numInChunk;
    numInChunk = 0;
    // Start writing the chunk to the disk now, without waiting for it: the file is made
    // durable before it is renamed into place, and most of it is then already there.
    if (file.getDescriptor() >= 0)
        (void) sync_file_range(file.getDescriptor(), 0, 0, SYNC_FILE_RANGE_WRITE);
    return true;
}

bool AudioFileWriter::commit(std::string& error)
{
    if (sound == nullptr)
    {
        error = "cannot write " + path + ": it is not open";
        return false;
    }
    if (numInChunk > 0 && !flush(error))
        return false;
    // Closing writes the header's final lengths; a failure there is a failed write too.
    const int closeResult = sf_close(sound);
    sound = nullptr;
    if (closeResult != 0)
    {
        error = describeFailedWrite(sf_error_number(closeResult));
        file.discard();
        return false;
    }
    return file.commit(error);
}

std::string AudioFileWriter::describeFailedWrite(const char* libraryReason) const
{
    return "could not write all of " + path + ": "
           + (access.writeFailure != 0 ? PendingFile::describeFailure(access.writeFailure) : libraryReason);
}

void AudioFileWriter::abandon()
{
    if (sound != nullptr)
        sf_close(sound);
    sound = nullptr;
    file.discard();
}
