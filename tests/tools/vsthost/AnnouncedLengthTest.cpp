#include "AnnouncedLength.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace
{
std::string littleEndian64(uint64_t value)
{
    std::string bytes;
    for (int i = 0; i < 8; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}
} // namespace

// Headers that lie or say nothing answer no length, and none sends the reading astray; a
// length said in a form libsndfile also reads is found.
TEST(AnnouncedLength, HeadersThatLieOrSayNothingAnnounceNoLength)
{
    const std::string guidTail(12, '\x11');
    struct Case
    {
        const char* what;
        std::string bytes;
        int format;
        int64_t frames;
    };
    const Case cases[] = {
        { "a little-endian AU of 4000 bytes", std::string("dns.\x18\0\0\0\xa0\x0f\0\0", 12) + std::string(4012, '\0'),
          SF_FORMAT_AU | SF_FORMAT_PCM_16, 1000 },
        { "an AU whose writer did not know the size", std::string(".snd\0\0\0\x18\xff\xff\xff\xff", 12) + std::string(12, '\0'),
          SF_FORMAT_AU | SF_FORMAT_PCM_16, -1 },
        { "an AIFF with a name of odd length before its COMM chunk",
          std::string("FORM\0\0\0\x28" "AIFFNAME\0\0\0\x05" "Drift\0" "COMM\0\0\0\x12\0\x02\0\0\x03\xe8\0\x10", 42)
              + std::string(10, '\0'),
          SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1000 },
        { "an AIFF that counts no frames",
          std::string("FORM\0\0\0\x2e" "AIFFCOMM\0\0\0\x12\0\x02\0\0\0\0\0\x10", 24) + std::string(14, '\0'),
          SF_FORMAT_AIFF | SF_FORMAT_PCM_16, -1 },
        { "an AIFF whose COMM chunk is too short for its frames",
          std::string("FORM\0\0\0\x1e" "AIFFCOMM\0\0\0\x02\0\x02" "SSND\0\0\0\x08", 30) + std::string(8, '\0'),
          SF_FORMAT_AIFF | SF_FORMAT_PCM_16, -1 },
        // A chunk size that wraps round to the start of the file, where the bytes read as a
        // data chunk of a huge size.
        { "a Wave64 chunk whose size wraps round",
          std::string("riff\0\0\0\0data", 12) + std::string(12, '\0') + "wave" + guidTail + "junk" + guidTail
              + littleEndian64(0 - 32ull),
          SF_FORMAT_W64 | SF_FORMAT_PCM_16, -1 },
        { "a WAV whose data chunk says more than 4 GiB in RF64 but has no ds64",
          std::string("RF64\xff\xff\xff\xffWAVEdata\xff\xff\xff\xff", 20), SF_FORMAT_RF64 | SF_FORMAT_FLOAT, -1 },
        { "a WAV with no data chunk", std::string("RIFF\x04\0\0\0WAVE", 12), SF_FORMAT_WAV | SF_FORMAT_PCM_16, -1 },
    };
    ScratchFolder folder;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::ofstream(folder / "file", std::ios::binary | std::ios::trunc) << c.bytes;
        SF_INFO info {};
        info.format = c.format;
        info.channels = 2;
        EXPECT_EQ(readAnnouncedFrames(folder / "file", info), c.frames);
    }

    // A FIFO is not waited on.
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
    SF_INFO info {};
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    info.channels = 2;
    EXPECT_EQ(readAnnouncedFrames(folder / "pipe", info), -1);
}
