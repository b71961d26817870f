#include "AudioFileSeal.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace
{
uint32_t littleEndian32(const unsigned char* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 | static_cast<uint32_t>(bytes[2]) << 16
           | static_cast<uint32_t>(bytes[3]) << 24;
}

// A header being made in a fixed buffer (a signal handler may not allocate).
class HeaderBytes
{
public:
    void putId(const char* id) { putBytes(id, 4); }
    void put32(uint64_t value) { putLittleEndian(value, 4); }
    void put64(uint64_t value) { putLittleEndian(value, 8); }
    void putBytes(const void* bytes, size_t count)
    {
        if (size + count <= sizeof buffer)
            std::memcpy(buffer + size, bytes, count);
        size += count;
    }
    void putZeros(size_t count)
    {
        if (size + count <= sizeof buffer)
            std::memset(buffer + size, 0, count);
        size += count;
    }
    size_t getSize() const { return size; }

    /** Writes it at the start of the file; false unless it all fitted and went out. */
    bool writeTo(int descriptor) const
    {
        if (size > sizeof buffer)
            return false;
        for (size_t done = 0; done < size;)
        {
            const ssize_t written = pwrite(descriptor, buffer + done, size - done, static_cast<off_t>(done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            done += static_cast<size_t>(written);
        }
        return true;
    }

private:
    void putLittleEndian(uint64_t value, int numBytes)
    {
        unsigned char bytes[8];
        for (int i = 0; i < numBytes; ++i)
            bytes[i] = static_cast<unsigned char>(value >> (8 * i));
        putBytes(bytes, static_cast<size_t>(numBytes));
    }

    unsigned char buffer[1024];
    size_t size = 0;
};

constexpr uint32_t sizeInDs64 = 0xFFFFFFFF; // an RF64 size that the ds64 chunk gives
} // namespace

void AudioFileSeal::begin(int newMajorFormat, int64_t newMaxPlainWavBytes)
{
    isKnown.store(false);
    wholeWritesEnd.store(0);
    majorFormat = newMajorFormat;
    maxPlainWavBytes = newMaxPlainWavBytes;
    numHeaderBytes = 0;
    audioStart = 0;
    fmtStart = fmtBytes = 0;
    hasFact = false;
}

void AudioFileSeal::noteWrite(int64_t at, const void* bytes, int64_t numBytes, int64_t numWritten)
{
    // Kept until learnt, and left alone then: the handler reads it.
    if (!isKnown.load() && at >= 0 && at < static_cast<int64_t>(maxHeaderBytes))
    {
        const size_t count = static_cast<size_t>(std::min<int64_t>(numWritten, static_cast<int64_t>(maxHeaderBytes) - at));
        std::memcpy(header + at, bytes, count);
        numHeaderBytes = std::max(numHeaderBytes, static_cast<size_t>(at) + count);
        // libFLAC writes its metadata before the first frame: a FLAC is whole from then on.
        if (majorFormat == SF_FORMAT_FLAC && isFlacMetadataWhole())
            isKnown.store(true);
    }
    if (numWritten == numBytes && at + numBytes > wholeWritesEnd.load())
        wholeWritesEnd.store(at + numBytes);
}

bool AudioFileSeal::isFlacMetadataWhole() const
{
    if (numHeaderBytes < 4 || std::memcmp(header, "fLaC", 4) != 0)
        return false;
    // Blocks of a 4-byte header (the last one flagged) and the length it gives.
    for (size_t at = 4; at + 4 <= numHeaderBytes;)
    {
        const size_t next = at + 4
                            + (static_cast<size_t>(header[at + 1]) << 16 | static_cast<size_t>(header[at + 2]) << 8
                               | header[at + 3]);
        if (next > numHeaderBytes)
            return false;
        if ((header[at] & 0x80) != 0)
            return true;
        at = next;
    }
    return false;
}

bool AudioFileSeal::learnWavHeader()
{
    if (isKnown.load())
        return true;
    if (numHeaderBytes < 12 || (std::memcmp(header, "RIFF", 4) != 0 && std::memcmp(header, "RF64", 4) != 0)
        || std::memcmp(header + 8, "WAVE", 4) != 0)
        return false;
    fmtBytes = 0;
    hasFact = false;
    for (size_t at = 12; at + 8 <= numHeaderBytes;)
    {
        const uint32_t size = littleEndian32(header + at + 4);
        if (std::memcmp(header + at, "data", 4) == 0)
        {
            audioStart = static_cast<int64_t>(at) + 8;
            if (fmtBytes == 0)
                return false;
            isKnown.store(true);
            return true;
        }
        const size_t next = at + 8 + size + (size & 1);
        if (next > numHeaderBytes)
            return false;
        if (std::memcmp(header + at, "fmt ", 4) == 0)
        {
            fmtStart = at;
            fmtBytes = next - at;
        }
        else if (std::memcmp(header + at, "fact", 4) == 0)
            hasFact = size >= 4;
        at = next;
    }
    return false;
}

bool AudioFileSeal::seal(int descriptor, int64_t numWritten, const void* self)
{
    const AudioFileSeal& seal = *static_cast<const AudioFileSeal*>(self);
    if (!seal.isKnown.load())
        return false;
    // libFLAC writes each frame in one write.
    if (seal.majorFormat == SF_FORMAT_FLAC)
        return ftruncate(descriptor, static_cast<off_t>(seal.wholeWritesEnd.load())) == 0;
    return seal.sealWav(descriptor, numWritten);
}

// The header is made anew from the one learnt: its fmt chunk, sizes for the frames written,
// and a JUNK chunk over whatever else it held (a PEAK chunk's peaks were never measured).
bool AudioFileSeal::sealWav(int descriptor, int64_t numWritten) const
{
    if (numWritten < audioStart)
        return false;
    const int64_t audioBytes = (numWritten - audioStart) / bytesPerFrame * bytesPerFrame;
    const int64_t end = audioStart + audioBytes;
    const uint64_t numFrames = static_cast<uint64_t>(audioBytes / bytesPerFrame);
    const bool isPlain = end - 8 <= maxPlainWavBytes && audioBytes <= maxPlainWavBytes && numFrames <= 0xFFFFFFFFu;
    HeaderBytes made;
    made.putId(isPlain ? "RIFF" : "RF64");
    made.put32(isPlain ? static_cast<uint64_t>(end - 8) : sizeInDs64);
    made.putId("WAVE");
    if (!isPlain)
    {
        made.putId("ds64");
        made.put32(28);
        made.put64(static_cast<uint64_t>(end - 8));
        made.put64(static_cast<uint64_t>(audioBytes));
        made.put64(numFrames);
        made.put32(0); // no table of other sizes
    }
    made.putBytes(header + fmtStart, fmtBytes);
    if (isPlain && hasFact)
    {
        made.putId("fact");
        made.put32(4);
        made.put32(numFrames);
    }
    const int64_t room = audioStart - 8 - static_cast<int64_t>(made.getSize());
    if (room != 0)
    {
        if (room < 8)
            return false;
        made.putId("JUNK");
        made.put32(static_cast<uint64_t>(room - 8));
        made.putZeros(static_cast<size_t>(room - 8));
    }
    made.putId("data");
    made.put32(isPlain ? static_cast<uint64_t>(audioBytes) : sizeInDs64);
    // The header first: a file cut short of it would say nothing true.
    return made.writeTo(descriptor) && ftruncate(descriptor, static_cast<off_t>(end)) == 0;
}
