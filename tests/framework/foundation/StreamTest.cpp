/*
 * Checks Stream's typed reads and writes against MemoryStream. Each writer case writes one value,
 * compares the stored bytes with a fixed layout, then rewinds and reads the value back, expecting
 * to land exactly at the end. The same table then runs against a stream over a caller's block
 * wrapped with the flag false, where every writer must return false. The other tests pin down what
 * reads yield when too few bytes remain, how readBool and skip behave, and how readString handles
 * short or corrupt length prefixes.
 */
#include "framework/foundation/Stream.h"

#include "framework/foundation/MemoryStream.h"
#include "framework/foundation/String.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace d1framework
{
namespace
{
using Bytes = std::vector<uint8_t>;

// The comparison covers the whole block, not just up to the position. The expected bytes match
// only if the block holds exactly the bytes written, with no slack.
Bytes contentsOf(const MemoryStream& stream)
{
    const uint8_t* data = stream.getData();
    return Bytes(data, data + stream.getMemoryBlock().getSize());
}

/** An owning copy of the bytes, for a writable stream positioned at 0. */
MemoryBlock blockOf(const Bytes& bytes)
{
    return MemoryBlock(bytes.data(), static_cast<int64_t>(bytes.size()), true);
}

// One row of the encoding table. write does a single typed write and returns its success flag,
// bytes is the exact expected content, and readsBack reads from position 0 and checks the value.
struct WriterCase
{
    const char* name;
    std::function<bool(Stream&)> write;
    Bytes bytes;
    std::function<bool(Stream&)> readsBack;
};

const std::vector<WriterCase>& writerCases()
{
    // Built once as a function-local static and shared by both writer tests. Multi-byte values are
    // stored low byte first, except with writeIntBigEndian, which is why reading it back with
    // readInt gives 0x78563412. writeByte keeps only the low 8 bits, and readByte returns them
    // signed, so 0x1ff comes back as -1. A string is a 4-byte length that counts the trailing NUL,
    // then the bytes and the NUL: "abc" takes 8 bytes, and the empty String still writes length 1
    // and one NUL.
    static const std::vector<WriterCase> cases = {
        { "byte 0x1ff keeps the low bits", [](Stream& s) { return s.writeByte(0x1ff); }, { 0xff },
          [](Stream& s) { return s.readByte() == -1; } },
        { "byte 0x7f", [](Stream& s) { return s.writeByte(0x7f); }, { 0x7f }, [](Stream& s) { return s.readByte() == 127; } },
        { "bool true", [](Stream& s) { return s.writeBool(true); }, { 0x01 }, [](Stream& s) { return s.readBool(); } },
        { "bool false", [](Stream& s) { return s.writeBool(false); }, { 0x00 }, [](Stream& s) { return !s.readBool(); } },
        { "short", [](Stream& s) { return s.writeShort(0x1234); }, { 0x34, 0x12 },
          [](Stream& s) { return s.readShort() == 0x1234; } },
        { "negative short", [](Stream& s) { return s.writeShort(-2); }, { 0xfe, 0xff }, [](Stream& s) { return s.readShort() == -2; } },
        { "int", [](Stream& s) { return s.writeInt(0x12345678); }, { 0x78, 0x56, 0x34, 0x12 },
          [](Stream& s) { return s.readInt() == 0x12345678; } },
        { "negative int", [](Stream& s) { return s.writeInt(std::numeric_limits<int32_t>::min()); }, { 0x00, 0x00, 0x00, 0x80 },
          [](Stream& s) { return s.readInt() == std::numeric_limits<int32_t>::min(); } },
        { "int big-endian", [](Stream& s) { return s.writeIntBigEndian(0x12345678); }, { 0x12, 0x34, 0x56, 0x78 },
          [](Stream& s) { return s.readInt() == 0x78563412; } },
        { "int64", [](Stream& s) { return s.writeInt64(0x0102030405060708); }, { 8, 7, 6, 5, 4, 3, 2, 1 },
          [](Stream& s) { return s.readInt64() == 0x0102030405060708; } },
        { "negative int64", [](Stream& s) { return s.writeInt64(-1); }, Bytes(8, 0xff), [](Stream& s) { return s.readInt64() == -1; } },
        { "float 1.0", [](Stream& s) { return s.writeFloat(1.0f); }, { 0x00, 0x00, 0x80, 0x3f },
          [](Stream& s) { return s.readFloat() == 1.0f; } },
        { "float -0.5", [](Stream& s) { return s.writeFloat(-0.5f); }, { 0x00, 0x00, 0x00, 0xbf },
          [](Stream& s) { return s.readFloat() == -0.5f; } },
        { "double 1.0", [](Stream& s) { return s.writeDouble(1.0); }, { 0, 0, 0, 0, 0, 0, 0xf0, 0x3f },
          [](Stream& s) { return s.readDouble() == 1.0; } },
        { "string abc", [](Stream& s) { return s.writeString(String("abc")); }, { 4, 0, 0, 0, 'a', 'b', 'c', 0 },
          [](Stream& s) { return s.readString() == "abc"; } },
        { "empty string", [](Stream& s) { return s.writeString(String()); }, { 1, 0, 0, 0, 0 },
          [](Stream& s) { return s.readString().isEmpty(); } },
        { "one-letter string", [](Stream& s) { return s.writeString(String("x")); }, { 2, 0, 0, 0, 'x', 0 },
          [](Stream& s) { return s.readString() == "x"; } },
        { "double NaN keeps its pattern", [](Stream& s) { return s.writeDouble(std::numeric_limits<double>::quiet_NaN()); },
          { 0, 0, 0, 0, 0, 0, 0xf8, 0x7f }, [](Stream& s) { return std::isnan(s.readDouble()); } },
    };
    return cases;
}
} // namespace

// isAtEnd after the read proves the reader consumed exactly as many bytes as the writer produced.
TEST(Stream, TypedWritersProduceTheFixedEncoding)
{
    for (const WriterCase& c : writerCases())
    {
        SCOPED_TRACE(c.name);
        MemoryStream stream;
        EXPECT_TRUE(c.write(stream));
        EXPECT_EQ(contentsOf(stream), c.bytes);
        stream.setPosition(0);
        EXPECT_TRUE(c.readsBack(stream));
        EXPECT_TRUE(stream.isAtEnd());
    }
}

TEST(Stream, TypedWritersReportAStreamThatRefusesBytes)
{
    const uint8_t callerBytes[4] = {};
    // Even the one-byte writes, which would fit in these four bytes, must fail, so the refusal
    // does not depend on space.
    MemoryStream readOnly(MemoryBlock(callerBytes, sizeof(callerBytes), false));
    for (const WriterCase& c : writerCases())
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.write(readOnly));
    }
}

TEST(Stream, ReadBoolTakesTheByteAsSigned)
{
    struct Case { uint8_t byte; bool expected; };
    // readBool takes the byte as signed and is true only above zero: 0x7f is 127, but 0x80 and
    // 0xff read as -128 and -1 and give false.
    const Case cases[] = { { 0x00, false }, { 0x01, true }, { 0x7f, true }, { 0x80, false }, { 0xff, false } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.byte));
        MemoryStream stream(blockOf({ c.byte }));
        EXPECT_EQ(stream.readBool(), c.expected);
    }
}

TEST(Stream, ShortReadsKeepTheArrivedBytesLow)
{
    // When fewer bytes remain than the type needs, the bytes that arrive fill the low end and the
    // rest are zero: 0x34,0x12 read as an int give 0x1234, and the position stops at 2.
    MemoryStream partial(blockOf({ 0x34, 0x12 }));
    EXPECT_EQ(partial.readInt(), 0x1234);
    EXPECT_EQ(partial.getPosition(), 2);

    // Three 0xff bytes give 0xffffff, not -1, because the missing high bytes are zero and no sign
    // is extended.
    MemoryStream partial64(blockOf({ 0xff, 0xff, 0xff }));
    EXPECT_EQ(partial64.readInt64(), 0xffffff);

    // An empty stream yields zero from every typed read. readByte gives 0 too, so a 0 cannot be
    // told apart from the end without isAtEnd.
    MemoryStream exhausted;
    EXPECT_EQ(exhausted.readByte(), 0);
    EXPECT_FALSE(exhausted.readBool());
    EXPECT_EQ(exhausted.readShort(), 0);
    EXPECT_EQ(exhausted.readInt(), 0);
    EXPECT_EQ(exhausted.readInt64(), 0);
    EXPECT_EQ(exhausted.readFloat(), 0.0f);
    EXPECT_EQ(exhausted.readDouble(), 0.0);
}

TEST(Stream, SkipMovesWithinTheStream)
{
    // skip is relative to the current position and goes both ways. From 0, skip 3 reaches 3 and
    // readByte gives 4, leaving position 4. Back 2 reaches 2 and gives 3. A skip of 100 stops at
    // the size, 5.
    MemoryStream stream(blockOf({ 1, 2, 3, 4, 5 }));
    stream.skip(3);
    EXPECT_EQ(stream.readByte(), 4);
    stream.skip(-2);
    EXPECT_EQ(stream.readByte(), 3);
    stream.skip(100);
    EXPECT_TRUE(stream.isAtEnd());
    EXPECT_EQ(stream.getPosition(), 5);
}

TEST(Stream, ReadStringOfShortAndCorruptRecords)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        const char* text;
        int64_t positionAfter;
    };
    // After the 4-byte prefix, readString consumes the stated length or whatever remains,
    // whichever is less, and the text ends at the first NUL or the last byte read. So
    // {4,0,0,0,'a',0,'b',0} ends at 8 with "a", and {9,0,0,0,'a','b'} ends at 6 with "ab". The
    // all-ones prefix still reads the three bytes left, and a two-byte prefix is consumed and
    // gives the empty text.
    const Case cases[] = {
        { "length 0 reads nothing more", { 0, 0, 0, 0, 'a', 0 }, "", 4 },
        { "length 1 is the empty text", { 1, 0, 0, 0, 0, 'a' }, "", 5 },
        { "text after an embedded NUL is dropped", { 4, 0, 0, 0, 'a', 0, 'b', 0 }, "a", 8 },
        { "no NUL stored", { 3, 0, 0, 0, 'a', 'b', 'c' }, "abc", 7 },
        { "length beyond the end", { 9, 0, 0, 0, 'a', 'b' }, "ab", 6 },
        { "corrupt length near 4 GiB", { 0xff, 0xff, 0xff, 0xff, 'a', 'b', 'c' }, "abc", 7 },
        { "length cut short", { 5, 0 }, "", 2 },
        { "exhausted", {}, "", 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The bytes sit in a block of exactly their size, so an over-read shows under the sanitizers.
        MemoryStream stream(blockOf(c.bytes));
        EXPECT_STREQ(stream.readString().toUTF8(), c.text);
        EXPECT_EQ(stream.getPosition(), c.positionAfter);
    }
}
} // namespace d1framework
