#include "AudioFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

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
    struct stat info {};
    return fstat(accessOf(user).descriptor, &info) == 0 ? info.st_size : -1;
}

sf_count_t seekTo(sf_count_t offset, int whence, void* user)
{
    return lseek(accessOf(user).descriptor, offset, whence);
}

sf_count_t readFrom(void* bytes, sf_count_t count, void* user)
{
    sf_count_t done = 0;
    while (done < count)
    {
        const ssize_t got = read(accessOf(user).descriptor, static_cast<char*>(bytes) + done, static_cast<size_t>(count - done));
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
    sf_count_t done = 0;
    while (done < count)
    {
        const ssize_t written
            = write(access.descriptor, static_cast<const char*>(bytes) + done, static_cast<size_t>(count - done));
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
    return done;
}

sf_count_t positionOf(void* user)
{
    return lseek(accessOf(user).descriptor, 0, SEEK_CUR);
}

SF_VIRTUAL_IO fileAccessCalls = { lengthOf, seekTo, readFrom, writeTo, positionOf };

bool hasExtension(const std::string& path, const std::string& extension)
{
    if (path.size() <= extension.size())
        return false;
    return std::equal(extension.begin(), extension.end(), path.end() - static_cast<std::ptrdiff_t>(extension.size()),
                      [](char wanted, char c) { return wanted == std::tolower(static_cast<unsigned char>(c)); });
}
} // namespace

AudioFileWriter::AudioFileWriter(int newChunkFrames) : chunkFrames(std::max(1, newChunkFrames))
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

bool AudioFileWriter::open(const std::string& newPath, double sampleRate, std::string& error)
{
    abandon();
    path = newPath;
    SF_INFO info {};
    if (!getFormatForPath(path, info.format, error))
        return false;
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = 2;
    if (!sf_format_check(&info))
    {
        error = "cannot write " + path + " at " + std::to_string(info.samplerate) + " Hz";
        return false;
    }

    if (!file.create(path, error))
        return false;
    access = FileAccess { file.getDescriptor(), 0 };
    sound = sf_open_virtual(&fileAccessCalls, SFM_WRITE, &info, &access);
    if (sound == nullptr)
    {
        error = "cannot write " + path + ": "
                + (access.writeFailure != 0 ? std::strerror(access.writeFailure) : sf_strerror(nullptr));
        file.discard();
        return false;
    }
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC)
        sf_command(sound, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    chunk.reset(new float[static_cast<size_t>(chunkFrames) * 2]);
    numInChunk = 0;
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
    const sf_count_t written = sf_writef_float(sound, chunk.get(), numInChunk);
    if (written != numInChunk)
    {
        error = describeFailedWrite(sf_strerror(sound));
        abandon();
        return false;
    }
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
           + (access.writeFailure != 0 ? std::strerror(access.writeFailure) : libraryReason);
}

void AudioFileWriter::abandon()
{
    if (sound != nullptr)
        sf_close(sound);
    sound = nullptr;
    file.discard();
}
