#include "PluckedChord.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Rendering
{
    std::vector<float> left, right;
};

Rendering readInChunks(PluckedChord& chord, int chunkFrames)
{
    Rendering out;
    std::vector<float> left(static_cast<size_t>(chunkFrames)), right(static_cast<size_t>(chunkFrames));
    for (;;)
    {
        const int n = chord.read(left.data(), right.data(), chunkFrames);
        out.left.insert(out.left.end(), left.begin(), left.begin() + n);
        out.right.insert(out.right.end(), right.begin(), right.begin() + n);
        if (n < chunkFrames)
            return out;
    }
}
} // namespace

// The chord is summed string by string in every chunk: wherever the chunks are
// cut (inside a string's first period, at a strum's start), each frame must
// come out bit for bit as in one whole read.
TEST(PluckedChord, ChunksGiveTheSameSamplesAsOneWholeRead)
{
    const double sampleRate = 8000.0;
    const double seconds = 1.3; // both strums and every string start inside it
    PluckedChord whole(sampleRate, seconds);
    const Rendering expected = readInChunks(whole, static_cast<int>(whole.getNumFrames()) + 1);
    ASSERT_EQ(expected.left.size(), 10400u);

    for (const int chunkFrames : { 1, 7, 97, 400, 4096 })
    {
        SCOPED_TRACE(chunkFrames);
        PluckedChord chord(sampleRate, seconds);
        const Rendering got = readInChunks(chord, chunkFrames);
        EXPECT_EQ(got.left, expected.left);
        EXPECT_EQ(got.right, expected.right);
    }
}

TEST(PluckedChord, EndsAfterItsLength)
{
    PluckedChord chord(8000.0, 1.0);
    EXPECT_EQ(chord.getNumFrames(), 8000);
    std::vector<float> left(9000), right(9000);
    EXPECT_EQ(chord.read(left.data(), right.data(), 9000), 8000);
    EXPECT_EQ(chord.read(left.data(), right.data(), 9000), 0);
    EXPECT_EQ(PluckedChord(8000.0, 0.0001).getNumFrames(), 0);
}
