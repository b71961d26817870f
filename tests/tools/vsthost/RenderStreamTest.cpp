#include "RenderStream.h"

#include "AudioFileReader.h"
#include "AudioFileWriter.h"
#include "HostTestSupport.h"
#include "HostedPlugin.h"
#include "PluckedChord.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Runs work() in a child process. The plug-in's executable, once loaded, stays mapped
// with its process-wide state (the chorus's start phases among it), so renderings that
// are compared must each start from a fresh load, in a process of their own.
template <typename Work>
void inChildProcess(Work work)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << "fork failed";
    if (child == 0)
    {
        work();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child process failed (its output is above), status " << status;
}

// The plug-in with a busy setting, so that any frame rendered twice, skipped or
// out of place changes the result.
void loadAndStart(HostedPlugin& plugin, double sampleRate, int blockSize)
{
    std::string error;
    ASSERT_TRUE(plugin.load(D1_PLUGIN_PATH, error)) << error;
    AEffect* effect = plugin.getEffect();
    effect->setParameter(effect, plugin.findParameter("Wrath"), 0.8f);
    effect->setParameter(effect, plugin.findParameter("Speed"), 0.9f);
    plugin.start(sampleRate, blockSize);
}

// Streams the folder's in.wav through a freshly loaded plug-in into its out.wav, in a
// process of its own, reading and writing in chunks of the given sizes; every frame
// must arrive.
void streamInChildProcess(const ScratchFolder& folder, double sampleRate, int blockSize, int64_t numFrames,
                          int readerChunk = AudioFileReader::defaultChunkFrames,
                          int writerChunk = AudioFileWriter::defaultChunkFrames)
{
    inChildProcess([&] {
        HostedPlugin plugin;
        loadAndStart(plugin, sampleRate, blockSize);
        AudioFileReader reader(readerChunk);
        AudioFileWriter writer(writerChunk);
        std::string error;
        ASSERT_TRUE(reader.open(folder / "in.wav", error)) << error;
        ASSERT_TRUE(writer.open(folder / "out.wav", reader.getSampleRate(), reader.getNumFrames(), error)) << error;
        RenderResult result;
        ASSERT_TRUE(renderStream(plugin, reader, writer, blockSize, result, error)) << error;
        ASSERT_TRUE(writer.commit(error)) << error;
        plugin.stop();
        EXPECT_EQ(result.numFrames, numFrames);
    });
}

// The whole signal in memory, cut into host blocks: the plain way to render,
// which streaming must match bit for bit.
AudioData renderWhole(const AudioData& stereo, int blockSize)
{
    HostedPlugin plugin;
    loadAndStart(plugin, stereo.sampleRate, blockSize);
    AEffect* effect = plugin.getEffect();
    const int numFrames = static_cast<int>(stereo.getNumFrames());
    AudioData out;
    out.channels = 2;
    out.sampleRate = stereo.sampleRate;
    out.samples.resize(stereo.samples.size());
    std::vector<float> inL(static_cast<size_t>(blockSize)), inR(inL), outL(inL), outR(inL);
    float* inputs[2] = { inL.data(), inR.data() };
    float* outputs[2] = { outL.data(), outR.data() };
    for (int start = 0; start < numFrames; start += blockSize)
    {
        const int n = std::min(blockSize, numFrames - start);
        for (int i = 0; i < n; ++i)
        {
            inL[static_cast<size_t>(i)] = stereo.at(start + i, 0);
            inR[static_cast<size_t>(i)] = stereo.at(start + i, 1);
        }
        plugin.setTransport(start, stereo.sampleRate);
        effect->processReplacing(effect, inputs, outputs, n);
        for (int i = 0; i < n; ++i)
        {
            out.samples[2 * static_cast<size_t>(start + i)] = outL[static_cast<size_t>(i)];
            out.samples[2 * static_cast<size_t>(start + i) + 1] = outR[static_cast<size_t>(i)];
        }
    }
    plugin.stop();
    return out;
}
} // namespace

// Chunks of the file that do not line up with the host's blocks must not
// change what the plug-in sees: the same block sizes, the same transport
// positions, the same samples.
TEST(RenderStream, ChunkedStreamingMatchesTheWholeSignalInBlocks)
{
    ScratchFolder folder;
    const AudioData stereo = makeFixture(2, 4321);
    ASSERT_TRUE(writeAudio(folder / "in.wav", stereo, SF_FORMAT_WAV | SF_FORMAT_FLOAT));

    for (const int blockSize : { 1, 64, 512, 5000 })
    {
        inChildProcess([&] {
            ASSERT_TRUE(writeAudio(folder / "expected.wav", renderWhole(stereo, blockSize), SF_FORMAT_WAV | SF_FORMAT_FLOAT));
        });
        const AudioData expected = readAudio(folder / "expected.wav");
        for (const int chunkFrames : { 1, 100, 1000, 65536 })
        {
            SCOPED_TRACE(testing::Message() << "block " << blockSize << ", chunk " << chunkFrames);
            streamInChildProcess(folder, stereo.sampleRate, blockSize, 4321, chunkFrames, chunkFrames + 7);

            const AudioData got = readAudio(folder / "out.wav");
            EXPECT_EQ(got.channels, 2);
            EXPECT_EQ(got.samples.size(), expected.samples.size());
            EXPECT_TRUE(got.samples == expected.samples);
        }
    }
}

// Streams of many chunks: the reading and the writing thread look for chunks at
// intervals rather than being woken for each, and every chunk must still arrive, in
// order, the last ones too.
TEST(RenderStream, LongStreamsMatchTheWholeSignalInBlocks)
{
    ScratchFolder folder;
    constexpr int blockSize = 512;
    for (const int64_t numFrames : { int64_t { 8 * 16384 }, int64_t { 13 * 16384 + 1000 } })
    {
        SCOPED_TRACE(numFrames);
        const AudioData stereo = makeFixture(2, numFrames);
        ASSERT_TRUE(writeAudio(folder / "in.wav", stereo, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
        inChildProcess([&] {
            ASSERT_TRUE(writeAudio(folder / "expected.wav", renderWhole(stereo, blockSize), SF_FORMAT_WAV | SF_FORMAT_FLOAT));
        });
        streamInChildProcess(folder, stereo.sampleRate, blockSize, numFrames);
        const AudioData expected = readAudio(folder / "expected.wav");
        const AudioData got = readAudio(folder / "out.wav");
        EXPECT_EQ(got.samples.size(), expected.samples.size());
        EXPECT_TRUE(got.samples == expected.samples);
    }
}

TEST(RenderStream, ReadErrorStopsTheRendering)
{
    class FailingSource final : public StereoSource
    {
    public:
        double getSampleRate() const override { return 44100.0; }
        int read(float* left, float* right, int maxFrames) override
        {
            if (numReads++ > 0)
                return -1;
            std::fill_n(left, maxFrames, 0.0f);
            std::fill_n(right, maxFrames, 0.0f);
            return maxFrames;
        }
        std::string getError() const override { return "the disk went away"; }

    private:
        int numReads = 0;
    };

    ScratchFolder folder;
    HostedPlugin plugin;
    loadAndStart(plugin, 44100.0, 64);
    FailingSource source;
    AudioFileWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(folder / "out.wav", 44100.0, AudioFileWriter::unknownLength, error)) << error;
    RenderResult result;
    EXPECT_FALSE(renderStream(plugin, source, writer, 64, result, error));
    EXPECT_EQ(error, "the disk went away");
    EXPECT_EQ(result.numFrames, 64);
}
