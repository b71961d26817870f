#include "AudioFileSeal.h"

#include "AudioFileWriter.h"
#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{
/** The bytes written into a file, each noted as libsndfile's writes are: numWritten of them,
    or all. */
struct Write
{
    std::string bytes;
    int64_t numWritten = -1;
};

/** Writes each of writes into the file at path one after the other, noting them in seal;
    answers the file's descriptor (readable and writable) and the bytes written in numWritten. */
int writeNoted(const std::string& path, AudioFileSeal& seal, const std::vector<Write>& writes, int64_t& numWritten)
{
    const int descriptor = open(path.c_str(), O_RDWR | O_CLOEXEC);
    numWritten = 0;
    for (const Write& write : writes)
    {
        const int64_t count = write.numWritten >= 0 ? write.numWritten : static_cast<int64_t>(write.bytes.size());
        if (pwrite(descriptor, write.bytes.data(), static_cast<size_t>(count), numWritten) != count)
            return -1;
        seal.noteWrite(numWritten, write.bytes.data(), static_cast<int64_t>(write.bytes.size()), count);
        numWritten += count;
    }
    return descriptor;
}

/** The bytes of a WAV of 32-bit float stereo as this host's writer begins it, before its audio. */
std::string floatWavHeader(const ScratchFolder& folder)
{
    const std::string path = folder / "header.wav";
    writeAudio(path, makeFixture(2, 0, 8000), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    return readBytes(path);
}
} // namespace

// A FLAC is cut after its last frame written whole, once its metadata is; a WAV after its
// last whole frame, its header counting just the frames before; anything else is not sealed
// and left as it is. The file is written as libsndfile writes, each write noted.
TEST(AudioFileSeal, AFileIsCutAfterItsLastWholeFrame)
{
    ScratchFolder folder;
    const std::string flacMetadata = std::string("fLaC\x80\0\0\x04", 8) + "meta";
    const std::string header = floatWavHeader(folder);
    ASSERT_EQ(header.size() % 8, 0u);
    const std::string audio(80, 'a'); // ten frames
    struct Case
    {
        const char* what;
        int format;
        std::vector<Write> writes;
        bool isSealed;
        size_t length; // after sealing
    };
    const Case cases[] = {
        { "a FLAC with a frame written in part", SF_FORMAT_FLAC,
          { { flacMetadata }, { "frame-1" }, { "frame-2" }, { "frame-3", 3 } }, true, flacMetadata.size() + 14 },
        { "a FLAC of its metadata", SF_FORMAT_FLAC, { { flacMetadata } }, true, flacMetadata.size() },
        { "a FLAC whose metadata is written in part", SF_FORMAT_FLAC, { { flacMetadata, 9 } }, false, 9 },
        { "a WAV with a frame written in part", SF_FORMAT_WAV, { { header }, { audio }, { "half" } }, true,
          header.size() + audio.size() },
        { "a WAV whose header is not known", SF_FORMAT_WAV, { { "RIFF" }, { audio } }, false, 4 + audio.size() },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = folder / "take";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(500, 'o');
        AudioFileSeal seal;
        seal.begin(c.format, AudioFileWriter::plainWavByteLimit);
        int64_t numWritten = 0;
        const int descriptor = writeNoted(path, seal, c.writes, numWritten);
        ASSERT_GE(descriptor, 0);
        if (c.format == SF_FORMAT_WAV)
            seal.learnWavHeader();
        EXPECT_EQ(AudioFileSeal::seal(descriptor, numWritten, &seal), c.isSealed);
        close(descriptor);
        const std::string bytes = readBytes(path);
        if (!c.isSealed)
        {
            EXPECT_EQ(bytes.substr(numWritten), std::string(500 - static_cast<size_t>(numWritten), 'o'));
            continue;
        }
        EXPECT_EQ(bytes.size(), c.length);
        if (c.format == SF_FORMAT_WAV)
        {
            EXPECT_EQ(littleEndianAt(bytes, 4), bytes.size() - 8);
            EXPECT_EQ(littleEndianAt(bytes, header.size() - 4), audio.size());
            EXPECT_EQ(readAudio(path).getNumFrames(), 10);
        }
    }
}
