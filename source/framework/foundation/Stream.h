#pragma once

#include <cstdint>

namespace d1framework
{
class String;

/** The framework's byte-stream interface, with typed values in a fixed encoding:
    numbers little-endian, floats as their IEEE 754 bit patterns, a string as a
    32-bit byte count that includes a terminating NUL, then the bytes and the NUL.
    Stored state chunks and files depend on this encoding. Failures are counts:
    nothing throws. A stream belongs to one thread at a time. */
class Stream
{
public:
    virtual ~Stream() = default;

    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    /** Returns the number of bytes written: 0 when the stream cannot take them
        or n is 0 or less. */
    virtual int64_t write(const void* data, int64_t n) = 0;
    /** Returns the number of bytes read: 0 at the end or when n is 0 or less. */
    virtual int64_t read(void* dest, int64_t n) = 0;
    virtual int64_t getPosition() = 0;
    virtual int64_t getLength() = 0;
    virtual void setPosition(int64_t position) = 0;
    /** Moves the position by n (which may be negative). */
    virtual void skip(int64_t n);

    bool isWritable() const noexcept { return writable != 0; }
    bool isAtEnd();

    // Typed writers answer true when every byte of the value was written.
    /** The low 8 bits of value. */
    bool writeByte(int value);
    /** One byte, 0 or 1. */
    bool writeBool(bool value);
    bool writeShort(int16_t value);
    bool writeInt(int32_t value);
    /** Most significant byte first; has no reader. */
    bool writeIntBigEndian(int32_t value);
    bool writeInt64(int64_t value);
    bool writeFloat(float value);
    bool writeDouble(double value);
    /** A 32-bit length (the UTF-8 bytes + 1), the bytes, then a NUL. */
    bool writeString(const String& text);

    // Typed readers: a value cut short by the end of the stream keeps the bytes
    // that arrived in its low-order positions, with zeros above; at the end
    // every number reads as 0 and every bool as false.
    /** A signed byte (128..255 read as -128..-1). */
    int8_t readByte();
    /** True when the byte, taken as signed, is greater than 0. */
    bool readBool();
    int16_t readShort();
    int32_t readInt();
    int64_t readInt64();
    float readFloat();
    double readDouble();
    /** Reads the stored length and that many bytes (never more than the stream
        still holds); the text ends at the first NUL among them. */
    String readString();

protected:
    Stream() = default;

    /** Set by each implementation. */
    uint8_t writable = 0;

private:
    template <typename Word>
    bool writeLittleEndian(Word word);
    template <typename Word>
    Word readLittleEndian();
};
} // namespace d1framework
