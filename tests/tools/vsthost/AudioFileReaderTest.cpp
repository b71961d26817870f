/*
 * Tests AudioFileReader against files written by writeAudio into a ScratchFolder. Each test opens
 * a file, drains it through readInBlocks and compares the frames with the fixture that makeFixture
 * produced. A mono file must appear identically on both sides. A file the reader refuses must make
 * open() return false with a matching message, and read() must then give no frames.
 */
#include "AudioFileReader.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct Sides
{
    std::vector<float> left, right;
};

// Reads blocks until the reader returns zero, a negative count (which fails the expectation) or a
// short block. A short block counts as the end of the file, so a reader that returned one mid-file
// would truncate the result and fail the caller's size check.
Sides readInBlocks(AudioFileReader& reader, int blockFrames)
{
    Sides out;
    std::vector<float> left(static_cast<size_t>(blockFrames)), right(static_cast<size_t>(blockFrames));
    for (;;)
    {
        const int n = reader.read(left.data(), right.data(), blockFrames);
        EXPECT_GE(n, 0) << reader.getError();
        if (n <= 0)
            return out;
        out.left.insert(out.left.end(), left.begin(), left.begin() + n);
        out.right.insert(out.right.end(), right.begin(), right.begin() + n);
        // No further read follows a short block; for example, 3001 frames in blocks of 512 ends
        // after five full blocks and one of 441.
        if (n < blockFrames)
            return out;
    }
}
} // namespace

// Chunks of the file and blocks of the reader cut the signal at unrelated
// places; every frame must still arrive once, in order, on its own side. The
// longer file outlasts the short first read that open() makes.
TEST(AudioFileReader, ChunksAndBlocksOfAnySizeGiveEveryFrameOnce)
{
    ScratchFolder folder;
    for (const int64_t numFrames : { 3001, 10007 })
    {
        const AudioData stereo = makeFixture(2, numFrames);
        const std::string path = folder / ("in" + std::to_string(numFrames) + ".wav");
        ASSERT_TRUE(writeAudio(path, stereo, SF_FORMAT_WAV | SF_FORMAT_FLOAT));

        // The chunk sizes run from a single frame to more than either file holds, and 3001 equals
        // the shorter file exactly. This places chunk edges at, inside and beyond the end of the
        // signal.
        for (const int chunkFrames : { 1, 64, 1000, 3001, 65536 })
            for (const int blockFrames : { 1, 100, 512, 4000 })
            {
                SCOPED_TRACE(testing::Message() << numFrames << " frames, chunk " << chunkFrames << ", block " << blockFrames);
                AudioFileReader reader(chunkFrames);
                std::string error;
                ASSERT_TRUE(reader.open(path, error)) << error;
                EXPECT_EQ(reader.getNumChannels(), 2);
                EXPECT_EQ(reader.getSampleRate(), 44100.0);
                const Sides got = readInBlocks(reader, blockFrames);
                ASSERT_EQ(got.left.size(), static_cast<size_t>(numFrames));
                for (int64_t i = 0; i < numFrames; ++i)
                {
                    // The comparison is exact because a float WAV stores the fixture's samples
                    // without change.
                    ASSERT_EQ(got.left[static_cast<size_t>(i)], stereo.at(i, 0)) << i;
                    ASSERT_EQ(got.right[static_cast<size_t>(i)], stereo.at(i, 1)) << i;
                }
            }
    }
}

TEST(AudioFileReader, MonoFeedsBothSides)
{
    ScratchFolder folder;
    const AudioData mono = makeFixture(1, 777);
    ASSERT_TRUE(writeAudio(folder / "mono.flac", mono, SF_FORMAT_FLAC | SF_FORMAT_PCM_24));

    AudioFileReader reader(100);
    std::string error;
    ASSERT_TRUE(reader.open(folder / "mono.flac", error)) << error;
    EXPECT_EQ(reader.getNumChannels(), 1);
    const Sides got = readInBlocks(reader, 64);
    ASSERT_EQ(got.left.size(), 777u);
    EXPECT_EQ(got.left, got.right);
    // The FLAC is written as 24-bit integers, so samples come back quantised and are compared
    // within a tolerance rather than exactly.
    EXPECT_NEAR(got.left[500], mono.at(500, 0), 1e-6);
}

TEST(AudioFileReader, RefusesFilesItCannotRender)
{
    ScratchFolder folder;
    ASSERT_TRUE(writeAudio(folder / "three.wav", makeFixture(3, 100), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(writeAudio(folder / "empty.wav", makeFixture(2, 0), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    std::ofstream(folder / "zero-bytes.wav").close();
    std::ofstream(folder / "text.wav") << "not audio at all, just some words in a file";

    struct Case
    {
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        { "three.wav", "has 3 channels; this host takes mono or stereo files only" },
        { "empty.wav", "holds no audio" },
        { "zero-bytes.wav", "cannot read" },
        { "text.wav", "cannot read" },
        { "missing.wav", "cannot read" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AudioFileReader reader;
        std::string error;
        EXPECT_FALSE(reader.open(folder / c.name, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        float left = 0.0f, right = 0.0f;
        // A reader left unopened by a failed open() yields zero frames instead of stale data.
        EXPECT_EQ(reader.read(&left, &right, 1), 0);
    }
}
