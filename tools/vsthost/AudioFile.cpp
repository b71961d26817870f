/*
 * Moves whole files between disk and a StereoBuffer through libsndfile. Reading loads every frame
 * interleaved, then splits the first two channels into left and right. Writing interleaves the two
 * sides again and hands them to libsndfile in one call. Each function opens and closes its file
 * before returning.
 */
#include "AudioFile.h"

#include <sndfile.h>

#include <vector>

bool readStereoFile(const std::string& path, StereoBuffer& buffer, std::string& error)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
    {
        error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    // A file of zero frames passes this check and yields an empty buffer with its sample rate set.
    if (info.channels < 1 || info.frames < 0 || info.samplerate <= 0)
    {
        sf_close(file);
        error = path + " has no audio";
        return false;
    }

    std::vector<float> interleaved(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    const sf_count_t framesRead = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);

    buffer.sampleRate = info.samplerate;
    // Sized by the frames actually read, which can be fewer than info.frames announced.
    buffer.left.resize(static_cast<size_t>(framesRead));
    buffer.right.resize(static_cast<size_t>(framesRead));
    for (sf_count_t i = 0; i < framesRead; ++i)
    {
        // Frames are info.channels samples apart: with 6 channels, frame 3 starts at sample 18.
        const float* frame = interleaved.data() + i * info.channels;
        buffer.left[static_cast<size_t>(i)] = frame[0];
        buffer.right[static_cast<size_t>(i)] = info.channels > 1 ? frame[1] : frame[0];
    }
    return true;
}

bool writeStereoFile(const std::string& path, const StereoBuffer& buffer, std::string& error)
{
    // The match is case-sensitive, so a name ending ".FLAC" is written as float WAV.
    const bool isFlac = path.size() >= 5 && path.compare(path.size() - 5, 5, ".flac") == 0;
    SF_INFO info {};
    info.samplerate = static_cast<int>(buffer.sampleRate);
    info.channels = 2;
    info.format = isFlac ? (SF_FORMAT_FLAC | SF_FORMAT_PCM_24) : (SF_FORMAT_WAV | SF_FORMAT_FLOAT);

    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
    {
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (isFlac)
        sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);

    std::vector<float> interleaved(buffer.left.size() * 2);
    for (size_t i = 0; i < buffer.left.size(); ++i)
    {
        interleaved[2 * i] = buffer.left[i];
        interleaved[2 * i + 1] = buffer.right[i];
    }
    const sf_count_t written = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(buffer.left.size()));
    const int closeResult = sf_close(file);
    if (written != static_cast<sf_count_t>(buffer.left.size()) || closeResult != 0)
    {
        error = "could not write all of " + path;
        return false;
    }
    return true;
}
