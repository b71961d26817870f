#include "AnnouncedLength.h"

#include "framework/foundation/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <limits>
#include <string>

namespace
{
// Chunks looked at before the audio: far more than any writer puts there.
constexpr int maxChunks = 1000;

/** The bytes a frame of the file takes where every frame takes the same, or 0. */
int64_t bytesPerFrameOf(const SF_INFO& info)
{
    int bytesPerSample = 0;
    switch (info.format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            bytesPerSample = 1;
            break;
        case SF_FORMAT_PCM_16:
            bytesPerSample = 2;
            break;
        case SF_FORMAT_PCM_24:
            bytesPerSample = 3;
            break;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            bytesPerSample = 4;
            break;
        case SF_FORMAT_DOUBLE:
            bytesPerSample = 8;
            break;
        default:
            break;
    }
    return static_cast<int64_t>(bytesPerSample) * info.channels;
}

uint64_t littleEndian(const unsigned char* bytes, int numBytes)
{
    uint64_t value = 0;
    for (int i = numBytes - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

uint64_t bigEndian(const unsigned char* bytes, int numBytes)
{
    uint64_t value = 0;
    for (int i = 0; i < numBytes; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

/** A file's bytes read at any offset within it; a read that would pass its end fails. */
class HeaderBytes
{
public:
    explicit HeaderBytes(const std::string& path)
    {
        // Only a regular file, never waited on: anything else has no bytes to read.
        std::string refusal;
        struct stat info {};
        if (d1framework::openRegularFile(path.c_str(), O_RDONLY, -1, fd, refusal) == d1framework::FileAccess::done
            && fstat(fd, &info) == 0)
            size = static_cast<uint64_t>(info.st_size);
    }
    ~HeaderBytes()
    {
        if (fd >= 0)
            close(fd);
    }
    HeaderBytes(const HeaderBytes&) = delete;
    HeaderBytes& operator=(const HeaderBytes&) = delete;

    bool read(unsigned char* bytes, size_t count, uint64_t at) const
    {
        return at <= size && count <= size - at
               && pread(fd, bytes, count, static_cast<off_t>(at)) == static_cast<ssize_t>(count);
    }

private:
    int fd = -1;
    uint64_t size = 0;
};

constexpr int64_t unknown = -1;

int64_t framesIn(uint64_t numBytes, int64_t bytesPerFrame)
{
    if (bytesPerFrame <= 0 || numBytes > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return unknown;
    return static_cast<int64_t>(numBytes) / bytesPerFrame;
}

/** RIFF WAV and RF64: the size of the audio that the data chunk gives (RF64 keeps it in
    its ds64 chunk). Chunks follow one another, each padded to an even length. */
int64_t wavAudioBytes(const HeaderBytes& file)
{
    unsigned char head[12];
    if (!file.read(head, sizeof head, 0) || std::memcmp(head + 8, "WAVE", 4) != 0
        || (std::memcmp(head, "RIFF", 4) != 0 && std::memcmp(head, "RF64", 4) != 0))
        return unknown;
    const bool isRF64 = std::memcmp(head, "RF64", 4) == 0;
    int64_t ds64DataSize = unknown;
    uint64_t at = 12;
    unsigned char chunk[16];
    for (int numChunks = 0; numChunks < maxChunks && file.read(chunk, 8, at); ++numChunks)
    {
        const uint32_t size = static_cast<uint32_t>(littleEndian(chunk + 4, 4));
        if (isRF64 && std::memcmp(chunk, "ds64", 4) == 0 && file.read(chunk + 8, 8, at + 16))
        {
            const uint64_t dataSize = littleEndian(chunk + 8, 8);
            if (dataSize <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                ds64DataSize = static_cast<int64_t>(dataSize);
        }
        if (std::memcmp(chunk, "data", 4) == 0)
        {
            // 0xFFFFFFFF in a RIFF file, or 0, is the size of a writer that never knew it.
            if (isRF64 && size == 0xFFFFFFFFu)
                return ds64DataSize;
            return size != 0 && size != 0xFFFFFFFFu ? static_cast<int64_t>(size) : unknown;
        }
        at += 8 + static_cast<uint64_t>(size) + (size & 1);
    }
    return unknown;
}

/** Sony Wave64: chunks named by 16-byte GUIDs whose first four bytes are the RIFF names,
    each with a 64-bit size that counts its 24-byte head, each starting on an 8-byte
    boundary. The size of the audio the data chunk gives. */
int64_t w64AudioBytes(const HeaderBytes& file)
{
    constexpr uint64_t chunkHead = 24;
    unsigned char head[40];
    if (!file.read(head, sizeof head, 0) || std::memcmp(head, "riff", 4) != 0 || std::memcmp(head + 24, "wave", 4) != 0)
        return unknown;
    uint64_t at = sizeof head;
    unsigned char chunk[chunkHead];
    for (int numChunks = 0; numChunks < maxChunks && file.read(chunk, sizeof chunk, at); ++numChunks)
    {
        const uint64_t size = littleEndian(chunk + 16, 8);
        if (size < chunkHead)
            return unknown;
        if (std::memcmp(chunk, "data", 4) == 0)
            return size > chunkHead && size - chunkHead <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                       ? static_cast<int64_t>(size - chunkHead)
                       : unknown;
        const uint64_t next = at + ((size + 7) & ~uint64_t { 7 });
        if (next <= at)
            return unknown; // a size that wraps round
        at = next;
    }
    return unknown;
}

/** AIFF and AIFF-C: the frames the COMM chunk counts (0: a writer that never knew them).
    Chunks follow one another, each padded to an even length. */
int64_t aiffFrames(const HeaderBytes& file)
{
    unsigned char head[12];
    if (!file.read(head, sizeof head, 0) || std::memcmp(head, "FORM", 4) != 0
        || (std::memcmp(head + 8, "AIFF", 4) != 0 && std::memcmp(head + 8, "AIFC", 4) != 0))
        return unknown;
    uint64_t at = 12;
    unsigned char chunk[14];
    for (int numChunks = 0; numChunks < maxChunks && file.read(chunk, 8, at); ++numChunks)
    {
        const uint32_t size = static_cast<uint32_t>(bigEndian(chunk + 4, 4));
        if (std::memcmp(chunk, "COMM", 4) == 0)
        {
            // The channels (16 bits), then the frames (32 bits).
            if (size < 6 || !file.read(chunk + 8, 6, at + 8))
                return unknown;
            const uint64_t frames = bigEndian(chunk + 10, 4);
            return frames != 0 ? static_cast<int64_t>(frames) : unknown;
        }
        at += 8 + static_cast<uint64_t>(size) + (size & 1);
    }
    return unknown;
}

/** Sun/NeXT AU: the size of the audio at byte 8 (0xFFFFFFFF: not known), big-endian after
    ".snd", little-endian after "dns.". */
int64_t auAudioBytes(const HeaderBytes& file)
{
    unsigned char head[12];
    if (!file.read(head, sizeof head, 0))
        return unknown;
    uint64_t size = 0;
    if (std::memcmp(head, ".snd", 4) == 0)
        size = bigEndian(head + 8, 4);
    else if (std::memcmp(head, "dns.", 4) == 0)
        size = littleEndian(head + 8, 4);
    else
        return unknown;
    return size != 0 && size != 0xFFFFFFFFu ? static_cast<int64_t>(size) : unknown;
}
} // namespace

int64_t readAnnouncedFrames(const std::string& path, const SF_INFO& info)
{
    const HeaderBytes file(path);
    int64_t audioBytes = unknown;
    switch (info.format & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_AIFF:
            return aiffFrames(file);
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_RF64:
            audioBytes = wavAudioBytes(file);
            break;
        case SF_FORMAT_W64:
            audioBytes = w64AudioBytes(file);
            break;
        case SF_FORMAT_AU:
            audioBytes = auAudioBytes(file);
            break;
        default:
            return unknown;
    }
    return audioBytes >= 0 ? framesIn(static_cast<uint64_t>(audioBytes), bytesPerFrameOf(info)) : unknown;
}

bool isLengthMarkedUnknown(const SF_INFO& info)
{
    if (info.seekable)
        return false;
    // libsndfile takes an input it cannot seek to be SF_COUNT_MAX bytes long: audio said to run
    // to its end counts at least SF_COUNT_MAX / 17 frames (16 bytes a frame at most), far more
    // than any header gives.
    if (info.frames > SF_COUNT_MAX / 64)
        return true;
    const int majorFormat = info.format & SF_FORMAT_TYPEMASK;
    const int64_t bytesPerFrame = bytesPerFrameOf(info);
    return (majorFormat == SF_FORMAT_WAV || majorFormat == SF_FORMAT_WAVEX) && bytesPerFrame > 0
           && info.frames == static_cast<sf_count_t>(0xFFFFFFFFu / static_cast<uint64_t>(bytesPerFrame));
}
