/*
 * Builds typed reads and writes on Stream's own read, write, position and length operations.
 * Numbers are stored little-endian, apart from writeIntBigEndian; floats and doubles go through
 * their bit patterns, and strings as a 32-bit length followed by NUL-terminated UTF-8. Writers
 * report whether every byte was accepted. Readers do not check for short reads: they return what
 * arrived, with missing bytes read as zero.
 */
#include "framework/foundation/Stream.h"

#include "framework/foundation/ByteOrder.h"
#include "framework/foundation/String.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace d1framework
{
void Stream::skip(int64_t n)
{
    setPosition(getPosition() + n);
}

bool Stream::isAtEnd()
{
    return getPosition() >= getLength();
}

template <typename Word>
bool Stream::writeLittleEndian(Word word)
{
    // Converts the word in place before its bytes are written.
    ByteOrder::toLittleEndian(word);
    return write(&word, sizeof(word)) == static_cast<int64_t>(sizeof(word));
}

template <typename Word>
Word Stream::readLittleEndian()
{
    // Zeroed first, so bytes that do not arrive read as 0 in the high-order positions.
    Word word = 0;
    read(&word, sizeof(word));
    ByteOrder::fromLittleEndian(word);
    return word;
}

bool Stream::writeByte(int value)
{
    // Only the low 8 bits are kept: 300 is written as 44.
    const auto byte = static_cast<uint8_t>(value);
    return write(&byte, 1) == 1;
}

bool Stream::writeBool(bool value)
{
    return writeByte(value ? 1 : 0);
}

bool Stream::writeShort(int16_t value)
{
    return writeLittleEndian(static_cast<uint16_t>(value));
}

bool Stream::writeInt(int32_t value)
{
    return writeLittleEndian(static_cast<uint32_t>(value));
}

bool Stream::writeIntBigEndian(int32_t value)
{
    auto word = static_cast<uint32_t>(value);
    ByteOrder::toBigEndian(word);
    return write(&word, sizeof(word)) == static_cast<int64_t>(sizeof(word));
}

bool Stream::writeInt64(int64_t value)
{
    return writeLittleEndian(static_cast<uint64_t>(value));
}

bool Stream::writeFloat(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return writeLittleEndian(bits);
}

bool Stream::writeDouble(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return writeLittleEndian(bits);
}

int8_t Stream::readByte()
{
    uint8_t byte = 0;
    read(&byte, 1);
    return static_cast<int8_t>(byte);
}

bool Stream::readBool()
{
    // readByte is signed, so bytes 0x80 to 0xFF read as negative and give false; only 1 to 127
    // give true.
    return readByte() > 0;
}

int16_t Stream::readShort()
{
    return static_cast<int16_t>(readLittleEndian<uint16_t>());
}

int32_t Stream::readInt()
{
    return static_cast<int32_t>(readLittleEndian<uint32_t>());
}

int64_t Stream::readInt64()
{
    return static_cast<int64_t>(readLittleEndian<uint64_t>());
}

float Stream::readFloat()
{
    const uint32_t bits = readLittleEndian<uint32_t>();
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

double Stream::readDouble()
{
    const uint64_t bits = readLittleEndian<uint64_t>();
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

bool Stream::writeString(const String& text)
{
    // The stored length counts the terminating NUL, which is written too.
    const int64_t length = static_cast<int64_t>(text.getNumBytes()) + 1;
    // For "ab" this writes the length 3, then 'a', 'b' and 0.
    return writeInt(static_cast<int32_t>(length)) && write(text.toUTF8(), length) == length;
}

String Stream::readString()
{
    // Read as unsigned, so a negative stored length becomes a large one, which the clamp below
    // limits.
    const auto storedLength = static_cast<uint32_t>(readInt());
    if (storedLength == 0)
        return {};

    // A corrupt length must not allocate or read more than the stream still holds.
    const int64_t remaining = std::max<int64_t>(0, getLength() - getPosition());
    // A stored length of 1000 with 10 bytes left reads at most 10.
    const int64_t toRead = std::min<int64_t>(storedLength, remaining);
    auto* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(toRead) + 1));
    if (buffer == nullptr)
    {
        // Skipping keeps the stream positioned past the string even when no buffer could be had.
        skip(toRead);
        return {};
    }
    const int64_t numRead = std::max<int64_t>(0, read(buffer, toRead));
    // Terminated after the bytes actually read, so a short read still gives a terminated buffer.
    buffer[numRead] = 0;
    String text(buffer);
    std::free(buffer);
    return text;
}
} // namespace d1framework
