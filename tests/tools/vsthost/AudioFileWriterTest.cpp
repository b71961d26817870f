#include "AudioFileWriter.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
// Writes the fixture's two channels through a writer, in blocks of blockFrames.
bool writeThrough(AudioFileWriter& writer, const std::string& path, const AudioData& stereo, int blockFrames,
                  std::string& error)
{
    if (!writer.open(path, stereo.sampleRate, error))
        return false;
    std::vector<float> left, right;
    for (int64_t i = 0; i < stereo.getNumFrames(); ++i)
    {
        left.push_back(stereo.at(i, 0));
        right.push_back(stereo.at(i, 1));
    }
    for (int start = 0; start < static_cast<int>(left.size()); start += blockFrames)
    {
        const int n = std::min(blockFrames, static_cast<int>(left.size()) - start);
        if (!writer.write(left.data() + start, right.data() + start, n, error))
            return false;
    }
    return writer.commit(error);
}
} // namespace

TEST(AudioFileWriter, FormatFollowsTheExtensionInAnyCase)
{
    struct Case
    {
        const char* name;
        int format; // 0: refused
    };
    const Case cases[] = {
        { "out.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT },     { "OUT.WAV", SF_FORMAT_WAV | SF_FORMAT_FLOAT },
        { "a.b.Wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT },     { "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24 },
        { "out.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_24 },  { "dir.wav/out.Flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24 },
        { "out.ogg", 0 },  { "out", 0 },  { ".wav", 0 },  { "out.wav.txt", 0 },  { "out.wave", 0 },  { "flac", 0 },
    };
    ScratchFolder folder;
    const AudioData stereo = makeFixture(2, 1000);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        int format = -1;
        std::string error;
        EXPECT_EQ(AudioFileWriter::getFormatForPath(c.name, format, error), c.format != 0);
        if (c.format == 0)
        {
            EXPECT_NE(error.find("name it .wav (32-bit float) or .flac (24-bit)"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(format, c.format);
        // And the file written under that name really is in that format.
        const std::string name = std::string(c.name).substr(std::string(c.name).find_last_of('/') + 1);
        AudioFileWriter writer;
        ASSERT_TRUE(writeThrough(writer, folder / name, stereo, 256, error)) << error;
        const AudioData back = readAudio(folder / name);
        EXPECT_EQ(back.format, c.format);
        EXPECT_EQ(back.getNumFrames(), 1000);
        std::filesystem::remove(folder / name);
    }
}

// However the frames arrive and however they are chunked, the file's bytes are
// those of one whole write of clipped samples (the clock time in a WAV's PEAK
// chunk aside).
TEST(AudioFileWriter, ChunkedWritesGiveTheBytesOfOneWholeWrite)
{
    ScratchFolder folder;
    const AudioData stereo = makeFixture(2, 5003);
    for (const char* extension : { ".wav", ".flac" })
    {
        SCOPED_TRACE(extension);
        const std::string wholePath = folder / (std::string("whole") + extension);
        ASSERT_TRUE(writeAudio(wholePath, stereo,
                               std::string(extension) == ".wav" ? SF_FORMAT_WAV | SF_FORMAT_FLOAT
                                                                : SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
                               true));
        const std::string expected = wavBytesWithoutTime(wholePath);
        for (const int chunkFrames : { 1, 333, 4096, 65536 })
        {
            SCOPED_TRACE(chunkFrames);
            AudioFileWriter writer(chunkFrames);
            std::string error;
            const std::string path = folder / (std::string("chunked") + extension);
            ASSERT_TRUE(writeThrough(writer, path, stereo, 100, error)) << error;
            EXPECT_TRUE(wavBytesWithoutTime(path) == expected);
        }
    }
}

TEST(AudioFileWriter, NothingAppearsUntilCommitAndNothingStaysWhenAbandoned)
{
    ScratchFolder folder;
    const float left[3] = { 0.1f, 0.2f, 0.3f }, right[3] = { -0.1f, -0.2f, -0.3f };
    std::string error;
    {
        AudioFileWriter writer(2);
        ASSERT_TRUE(writer.open(folder / "out.wav", 44100.0, error)) << error;
        ASSERT_TRUE(writer.write(left, right, 3, error)) << error;
        EXPECT_TRUE(folder.list().empty()); // the pending file has no name yet
    }
    EXPECT_TRUE(folder.list().empty());

    // A failed open leaves nothing either.
    AudioFileWriter writer;
    EXPECT_FALSE(writer.open(folder / "missing/out.wav", 44100.0, error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_FALSE(writer.open(folder / "out.mp3", 44100.0, error));
    EXPECT_TRUE(folder.list().empty());
}
