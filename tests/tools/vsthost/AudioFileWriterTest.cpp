#include "AudioFileWriter.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace
{
// Writes the fixture's two channels through a writer, in blocks of blockFrames.
bool writeThrough(AudioFileWriter& writer, const std::string& path, const AudioData& stereo, int blockFrames,
                  std::string& error, int64_t expectedFrames = -2)
{
    if (!writer.open(path, stereo.sampleRate, expectedFrames == -2 ? stereo.getNumFrames() : expectedFrames, error))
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
        ASSERT_TRUE(writer.open(folder / "out.wav", 44100.0, 3, error)) << error;
        ASSERT_TRUE(writer.write(left, right, 3, error)) << error;
        EXPECT_TRUE(folder.list().empty()); // the pending file has no name yet
    }
    EXPECT_TRUE(folder.list().empty());

    // A failed open leaves nothing either.
    AudioFileWriter writer;
    EXPECT_FALSE(writer.open(folder / "missing/out.wav", 44100.0, 3, error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_FALSE(writer.open(folder / "out.mp3", 44100.0, 3, error));
    EXPECT_TRUE(folder.list().empty());
}

// The sizes in a plain WAV header are 32-bit: the whole file but its first 8 bytes, and
// the audio alone, must each stay below 4 GiB.
TEST(AudioFileWriter, APlainWavHoldsWhatItsSizesCanCount)
{
    constexpr int64_t riffLimit = 0xFFFFFFFFLL;
    constexpr int64_t maxInt64 = std::numeric_limits<int64_t>::max();
    struct Case
    {
        const char* what;
        int64_t numFrames;
        int channels;
        int bytesPerSample;
        bool fits;
    };
    const Case cases[] = {
        { "2850 s of stereo float at 192 kHz (4.38 GB)", 2850LL * 192000, 2, 4, false },
        { "the longest built-in signal: 600 s of stereo float at 768 kHz (3.69 GB)", 600LL * 768000, 2, 4, true },
        { "a short file", 44100, 2, 4, true },
        { "nothing", 0, 2, 4, true },
        { "4 GiB of audio exactly", (riffLimit + 1) / 8, 2, 4, false },
        { "within a header's room of 4 GiB", (riffLimit - 1024) / 8, 2, 4, true },
        { "a frame more", (riffLimit - 1024) / 8 + 1, 2, 4, false },
        { "mono 16-bit, the same bytes", (riffLimit - 1024) / 2, 1, 2, true },
        { "mono 16-bit, a frame more", (riffLimit - 1024) / 2 + 1, 1, 2, false },
        { "a length not known", -1, 2, 4, false },
        { "a count that overflows", maxInt64 / 4, 2, 4, false },
        { "the largest count", maxInt64, 2, 4, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AudioFileWriter::fitsPlainWav(c.numFrames, c.channels, c.bytesPerSample), c.fits);
    }
}

// A WAV whose audio may pass 4 GiB is begun as RF64, which counts sizes in 64 bits; one
// that ends below 4 GiB is then closed as a RIFF WAV (with the room RF64 kept as a JUNK
// chunk), so it reads everywhere. One that certainly fits is a plain WAV from the start,
// of the size told before it is written.
TEST(AudioFileWriter, AWavThatMayPassFourGiBIsBegunAsRF64)
{
    ScratchFolder folder;
    const AudioData stereo = makeFixture(2, 3000);
    struct Case
    {
        const char* what;
        int64_t expectedFrames;
        bool isBegunAsRF64;
    };
    const Case cases[] = {
        { "the length of the audio", 3000, false },
        { "a length not known", -1, true },
        { "a length past 4 GiB", 2850LL * 192000, true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        AudioFileWriter writer(1000);
        std::string error;
        ASSERT_TRUE(writeThrough(writer, folder / "out.wav", stereo, 700, error, c.expectedFrames)) << error;
        const std::string bytes = readBytes(folder / "out.wav");
        ASSERT_GT(bytes.size(), 44u);
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(bytes.substr(8, 4), "WAVE");
        EXPECT_EQ(littleEndianAt(bytes, 4), bytes.size() - 8);
        const size_t data = bytes.find("data");
        ASSERT_NE(data, std::string::npos);
        EXPECT_EQ(littleEndianAt(bytes, data + 4), 3000u * 2 * 4);
        EXPECT_EQ(bytes.size(), data + 8 + 3000 * 2 * 4);
        EXPECT_EQ(bytes.substr(12, 4), c.isBegunAsRF64 ? "JUNK" : "fmt ");
        if (c.expectedFrames == 3000)
        {
            EXPECT_EQ(AudioFileWriter::getWavSize(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100.0, 3000),
                      static_cast<int64_t>(bytes.size()));
        }
        const AudioData back = readAudio(folder / "out.wav");
        EXPECT_EQ(back.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
        EXPECT_TRUE(back.samples == stereo.samples);
    }
}

namespace
{
/** A file of any length kept in no memory: its first bytes and its length only, what
    libsndfile needs to write a header and seek over audio it has written. */
class HeaderOnlyFile
{
public:
    static constexpr size_t headBytes = 4096;

    static SF_VIRTUAL_IO calls()
    {
        return { [](void* user) { return self(user).length; },
                 [](sf_count_t offset, int whence, void* user) {
                     HeaderOnlyFile& file = self(user);
                     file.position = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file.position : file.length) + offset;
                     return file.position;
                 },
                 [](void* bytes, sf_count_t count, void* user) {
                     HeaderOnlyFile& file = self(user);
                     const sf_count_t n = std::max<sf_count_t>(0, std::min(count, file.length - file.position));
                     for (sf_count_t i = 0; i < n; ++i)
                         static_cast<char*>(bytes)[i] = file.byteAt(file.position + i);
                     file.position += n;
                     return n;
                 },
                 [](const void* bytes, sf_count_t count, void* user) {
                     HeaderOnlyFile& file = self(user);
                     for (sf_count_t i = 0; i < count && file.position + i < static_cast<sf_count_t>(headBytes); ++i)
                         file.head[static_cast<size_t>(file.position + i)] = static_cast<const char*>(bytes)[i];
                     file.position += count;
                     file.length = std::max(file.length, file.position);
                     return count;
                 },
                 [](void* user) { return self(user).position; } };
    }

    uint32_t uint32At(size_t at) const { return static_cast<uint32_t>(uintAt(at, 4)); }
    uint64_t uint64At(size_t at) const { return uintAt(at, 8); }

    std::string head = std::string(headBytes, '\0');
    sf_count_t length = 0;

private:
    static HeaderOnlyFile& self(void* user) { return *static_cast<HeaderOnlyFile*>(user); }
    char byteAt(sf_count_t at) const { return at < static_cast<sf_count_t>(headBytes) ? head[static_cast<size_t>(at)] : 0; }
    uint64_t uintAt(size_t at, int numBytes) const
    {
        uint64_t value = 0;
        for (int i = numBytes - 1; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(head[at + static_cast<size_t>(i)]);
        return value;
    }

    sf_count_t position = 0;
};
} // namespace

// Past 4 GiB a WAV says so: an RF64 header whose 64-bit sizes count the whole file and
// the audio. Just below, the same writer closes a plain RIFF WAV whose sizes are right.
// One of a length said is of the size told before it is written. The audio goes to a file
// that keeps only its header, so nothing of 4 GiB is stored.
TEST(AudioFileWriter, AWavPastFourGiBHasAnRF64Header)
{
    struct Case
    {
        const char* what;
        int64_t numFrames;
        int64_t expectedFrames;
        bool isRF64;
    };
    const Case cases[] = {
        { "2850 s of stereo at 192 kHz, said so", 2850LL * 192000, 2850LL * 192000, true },
        { "a frame past 4 GiB of audio, length not known", (1LL << 32) / 8 + 1, AudioFileWriter::unknownLength, true },
        { "a little below 4 GiB, length not known", (1LL << 32) / 8 - 4096, AudioFileWriter::unknownLength, false },
    };
    const std::vector<float> silence(2 * 65536, 0.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        HeaderOnlyFile file;
        SF_VIRTUAL_IO calls = HeaderOnlyFile::calls();
        SNDFILE* sound = AudioFileWriter::openSound(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 192000.0, c.expectedFrames, calls, &file);
        ASSERT_NE(sound, nullptr) << sf_strerror(nullptr);
        for (int64_t done = 0; done < c.numFrames;)
        {
            const int64_t n = std::min<int64_t>(65536, c.numFrames - done);
            ASSERT_EQ(sf_writef_float(sound, silence.data(), n), n);
            done += n;
        }
        ASSERT_EQ(sf_close(sound), 0);

        const uint64_t audioBytes = static_cast<uint64_t>(c.numFrames) * 8;
        if (c.expectedFrames == c.numFrames)
        {
            EXPECT_EQ(AudioFileWriter::getWavSize(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 192000.0, c.numFrames), file.length)
                << "not the size the file has";
        }
        const size_t data = file.head.find("data");
        ASSERT_NE(data, std::string::npos);
        EXPECT_EQ(static_cast<uint64_t>(file.length), data + 8 + audioBytes);
        EXPECT_EQ(file.head.substr(8, 4), "WAVE");
        if (c.isRF64)
        {
            // The 32-bit sizes say "see ds64", the chunk right after "WAVE".
            EXPECT_EQ(file.head.substr(0, 4), "RF64");
            EXPECT_EQ(file.uint32At(4), 0xFFFFFFFFu);
            EXPECT_EQ(file.uint32At(data + 4), 0xFFFFFFFFu);
            ASSERT_EQ(file.head.substr(12, 4), "ds64");
            EXPECT_EQ(file.uint64At(20), static_cast<uint64_t>(file.length) - 8);
            EXPECT_EQ(file.uint64At(28), audioBytes);
            EXPECT_EQ(file.uint64At(36), static_cast<uint64_t>(c.numFrames));
        }
        else
        {
            EXPECT_EQ(file.head.substr(0, 4), "RIFF");
            EXPECT_EQ(file.uint32At(4), static_cast<uint64_t>(file.length) - 8);
            EXPECT_EQ(file.uint32At(data + 4), audioBytes);
        }
    }
}

// A plain WAV is begun only for audio said to fit in it; a source that then runs on past
// what the header can count fails the write, whether the surplus comes in a full chunk or
// in the last frames, and leaves nothing. A WAV begun as RF64 takes any length. The limit
// of the header's sizes is made small here, so that a few thousand frames pass it.
TEST(AudioFileWriter, AudioLongerThanAPlainWavCanCountFailsTheWrite)
{
    constexpr int64_t fittingFrames = 1000;
    constexpr int64_t maxPlainWavBytes = 1024 + fittingFrames * 8; // the header's room and the audio
    struct Case
    {
        const char* what;
        int64_t expectedFrames;
        int numFrames;
        int chunkFrames;
        bool isWritten;
    };
    const Case cases[] = {
        { "as long as was said, all a plain WAV holds", fittingFrames, fittingFrames, 4096, true },
        { "a frame more, in the last chunk", fittingFrames, fittingFrames + 1, 4096, false },
        { "far more, past it in a full chunk", fittingFrames, 5000, 700, false },
        { "said to be longer than a plain WAV holds", fittingFrames + 1, 5000, 700, true },
    };
    ASSERT_TRUE(AudioFileWriter::fitsPlainWav(fittingFrames, 2, 4, maxPlainWavBytes));
    ASSERT_FALSE(AudioFileWriter::fitsPlainWav(fittingFrames + 1, 2, 4, maxPlainWavBytes));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        const AudioData stereo = makeFixture(2, c.numFrames);
        AudioFileWriter writer(c.chunkFrames, maxPlainWavBytes);
        std::string error;
        EXPECT_EQ(writeThrough(writer, folder / "out.wav", stereo, 256, error, c.expectedFrames), c.isWritten) << error;
        if (!c.isWritten)
        {
            EXPECT_NE(error.find("could not write all of " + (folder / "out.wav") + ": the audio is longer than the input said"),
                      std::string::npos) << error;
            EXPECT_TRUE(folder.list().empty());
            continue;
        }
        const AudioData back = readAudio(folder / "out.wav");
        EXPECT_EQ(back.getNumFrames(), c.numFrames);
        EXPECT_TRUE(back.samples == stereo.samples);
    }
}

// A file written in place that a signal ends part way is left a whole file of the audio
// handed to it: a WAV's header counts just the frames in it (as a plain WAV, or as RF64
// past what a plain header counts), and its PEAK chunk, whose peaks were never measured, is
// gone; a FLAC ends at the end of a frame. A FLAC given no whole chunk yet is left as it was.
// A child process writes each and raises the signal.
TEST(AudioFileWriter, AFileWrittenInPlaceThatASignalEndsIsLeftWhole)
{
    constexpr int chunkFrames = 1000;
    constexpr int64_t smallPlainWav = 1024 + 2000 * 8;
    struct Case
    {
        const char* what;
        const char* name;
        int64_t expectedFrames;
        int64_t maxPlainWavBytes;
        int numFrames;
        int64_t framesKept; // -1: the old file is kept
    };
    const Case cases[] = {
        { "a WAV of a known length", "take.wav", 6000, AudioFileWriter::plainWavByteLimit, 5000, 4000 },
        { "a WAV of a length not known", "take.wav", AudioFileWriter::unknownLength, AudioFileWriter::plainWavByteLimit,
          5000, 4000 },
        { "a WAV past what a plain header counts", "take.wav", AudioFileWriter::unknownLength, smallPlainWav, 5000, 4000 },
        { "a WAV with no audio written yet", "take.wav", 6000, AudioFileWriter::plainWavByteLimit, 500, 0 },
        { "a FLAC", "take.flac", AudioFileWriter::unknownLength, AudioFileWriter::plainWavByteLimit, 20000, 16384 },
        { "a FLAC given no whole chunk", "take.flac", AudioFileWriter::unknownLength, AudioFileWriter::plainWavByteLimit,
          500, -1 },
    };
    std::string oldBytes;
    for (int i = 0; oldBytes.size() < 500000; ++i)
        oldBytes += "old take " + std::to_string(i) + "\n";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        ScratchFolder logs;
        std::string target;
        ASSERT_TRUE(makeFileWrittenInPlace(folder, c.name, oldBytes, target));
        const AudioData stereo = makeFixture(2, c.numFrames, 8000);
        const int status = runInChildAsUser(logs / "err", [&] {
            PendingFile::removeOnSignals();
            AudioFileWriter writer(chunkFrames, c.maxPlainWavBytes);
            std::string error;
            std::vector<float> left, right;
            for (int64_t i = 0; i < stereo.getNumFrames(); ++i)
            {
                left.push_back(stereo.at(i, 0));
                right.push_back(stereo.at(i, 1));
            }
            if (!writer.open(target, 8000.0, c.expectedFrames, error) || writer.getInPlaceReason().empty())
                return 3;
            for (int start = 0; start < c.numFrames; start += 100)
                if (!writer.write(left.data() + start, right.data() + start, std::min(100, c.numFrames - start), error))
                    return 4;
            raise(SIGTERM);
            return 5;
        });
        if (WIFEXITED(status) && WEXITSTATUS(status) == d1test::cannotDropPrivileges)
            GTEST_SKIP() << "root cannot become an unprivileged user here";
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        const std::string bytes = readBytes(target);
        if (c.framesKept < 0)
        {
            EXPECT_EQ(readBytes(logs / "err"), "stopped by SIGTERM: " + target + " is left as it was\n");
            EXPECT_TRUE(bytes == oldBytes) << "the old contents are lost";
            continue;
        }
        EXPECT_EQ(readBytes(logs / "err"), "stopped by SIGTERM: " + target + " now holds the audio rendered before the "
                                           "signal, as a whole file; its old contents are lost\n");
        EXPECT_EQ(bytes.find("old take"), std::string::npos) << "the old file's bytes follow";
        const AudioData back = readAudio(target);
        ASSERT_EQ(back.channels, 2);
        EXPECT_EQ(back.sampleRate, 8000);
        ASSERT_EQ(back.getNumFrames(), c.framesKept);
        const bool isWav = std::string(c.name) == "take.wav";
        for (size_t i = 0; i < back.samples.size(); ++i)
            ASSERT_NEAR(back.samples[i], stereo.samples[i], isWav ? 0.0f : 1.0f / 8388608) << "sample " << i;
        if (!isWav)
        {
            EXPECT_EQ(bytes.substr(0, 4), "fLaC");
            continue;
        }
        const uint64_t audioBytes = static_cast<uint64_t>(c.framesKept) * 8;
        const size_t data = bytes.find("data");
        ASSERT_NE(data, std::string::npos);
        EXPECT_EQ(bytes.size(), data + 8 + audioBytes);
        EXPECT_EQ(bytes.find("PEAK"), std::string::npos);
        if (c.maxPlainWavBytes == smallPlainWav)
        {
            EXPECT_EQ(bytes.substr(0, 4), "RF64");
            EXPECT_EQ(littleEndianAt(bytes, 4), 0xFFFFFFFFu);
            EXPECT_EQ(littleEndianAt(bytes, data + 4), 0xFFFFFFFFu);
            ASSERT_EQ(bytes.substr(12, 4), "ds64");
            auto uint64At = [&](size_t at) { return littleEndianAt(bytes, at) | uint64_t { littleEndianAt(bytes, at + 4) } << 32; };
            EXPECT_EQ(uint64At(20), bytes.size() - 8);
            EXPECT_EQ(uint64At(28), audioBytes);
            EXPECT_EQ(uint64At(36), static_cast<uint64_t>(c.framesKept));
        }
        else
        {
            EXPECT_EQ(bytes.substr(0, 4), "RIFF");
            EXPECT_EQ(littleEndianAt(bytes, 4), bytes.size() - 8);
            EXPECT_EQ(littleEndianAt(bytes, data + 4), audioBytes);
            const size_t fact = bytes.find("fact");
            ASSERT_NE(fact, std::string::npos);
            EXPECT_EQ(littleEndianAt(bytes, fact + 8), static_cast<uint32_t>(c.framesKept));
        }
    }
}
