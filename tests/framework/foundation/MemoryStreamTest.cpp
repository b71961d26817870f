/*
 * Checks how a MemoryStream reads, writes and moves its position over a MemoryBlock. A write at
 * the position overwrites bytes there and grows the block only as far as the new end. Positions
 * are clamped to the bytes, reads stop at the end, and negative counts are ignored. A block built
 * with false (over caller memory) gives a read-only stream, while an empty block gives a writable
 * one. getMemoryBlock hands out the same block the stream keeps using, so a later reset or write
 * shows through it. Each test compares whole contents through contentsOf.
 */
#include "framework/foundation/MemoryStream.h"

#include <gtest/gtest.h>

#include <vector>

namespace d1framework
{
namespace
{
using Bytes = std::vector<uint8_t>;

// Copies the block's bytes into a vector so that whole contents compare in one EXPECT_EQ. For a
// block of size 0 the pointer range is empty, so the result is empty.
Bytes contentsOf(const MemoryBlock& block)
{
    return Bytes(block.getData(), block.getData() + block.getSize());
}
} // namespace

TEST(MemoryStream, WritesOverwriteInTheMiddleAndGrowExactlyToTheNewEnd)
{
    const uint8_t start[] = { 1, 2, 3 };
    // Built with true, the stream is writable; OverCallerMemoryIsReadOnly shows the false case.
    MemoryStream stream(MemoryBlock(start, 3, true));
    ASSERT_TRUE(stream.isWritable());

    stream.setPosition(2);
    const uint8_t more[] = { 7, 8, 9, 10 };
    // From position 2, the first of the four bytes overwrites the 3 and the other three are
    // appended, so the length becomes 2 + 4 = 6, not 3 + 4 = 7.
    EXPECT_EQ(stream.write(more, 4), 4);
    EXPECT_EQ(stream.getPosition(), 6);
    EXPECT_EQ(contentsOf(stream.getMemoryBlock()), (Bytes { 1, 2, 7, 8, 9, 10 }));

    stream.setPosition(1);
    // An overwrite that ends before the end leaves the length at 6.
    EXPECT_EQ(stream.write(more, 1), 1);
    EXPECT_EQ(stream.getLength(), 6);
    EXPECT_EQ(contentsOf(stream.getMemoryBlock()), (Bytes { 1, 7, 7, 8, 9, 10 }));
}

TEST(MemoryStream, PositionIsClampedToTheBytes)
{
    MemoryStream stream(MemoryBlock(Bytes(5).data(), 5, true));
    struct Case { int64_t requested; int64_t expected; };
    // Below 0 clamps to 0, and past the length of 5 clamps to 5; 5 itself is allowed as the end
    // position.
    const Case cases[] = { { -5, 0 }, { 0, 0 }, { 3, 3 }, { 5, 5 }, { 15, 5 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.requested);
        stream.setPosition(c.requested);
        EXPECT_EQ(stream.getPosition(), c.expected);
    }
}

TEST(MemoryStream, ReadsStopAtTheEnd)
{
    const uint8_t bytes[] = { 1, 2, 3 };
    MemoryStream stream(MemoryBlock(bytes, 3, true));
    uint8_t dest[8] = {};
    stream.setPosition(1);
    // From position 1 only 2 of the 3 bytes remain, so a request for 8 returns 2.
    EXPECT_EQ(stream.read(dest, 8), 2);
    EXPECT_EQ(dest[0], 2);
    EXPECT_EQ(dest[1], 3);
    EXPECT_EQ(stream.read(dest, 8), 0);
    EXPECT_TRUE(stream.isAtEnd());
}

TEST(MemoryStream, NegativeCountsDoNothing)
{
    const uint8_t bytes[] = { 1, 2, 3 };
    MemoryStream stream(MemoryBlock(bytes, 3, true));
    stream.setPosition(1);
    uint8_t dest[4] = { 9, 9, 9, 9 };
    // Negative counts return 0 and leave the position, the length and the destination untouched.
    EXPECT_EQ(stream.read(dest, -1), 0);
    EXPECT_EQ(stream.write(dest, -1), 0);
    EXPECT_EQ(stream.getPosition(), 1);
    EXPECT_EQ(stream.getLength(), 3);
    EXPECT_EQ(dest[0], 9);
}

TEST(MemoryStream, OverCallerMemoryIsReadOnly)
{
    uint8_t callerBytes[] = { 5, 6 };
    MemoryStream stream(MemoryBlock(callerBytes, 2, false));
    EXPECT_FALSE(stream.isWritable());
    EXPECT_EQ(stream.write(callerBytes, 1), 0);
    EXPECT_EQ(stream.readByte(), 5);
    // On this read-only stream reset keeps both the length and the position.
    stream.reset();
    EXPECT_EQ(stream.getLength(), 2);
    EXPECT_EQ(stream.getPosition(), 1);
    EXPECT_EQ(callerBytes[0], 5);
}

TEST(MemoryStream, EmptyBlocksMakeWritableStreams)
{
    // Sizes 0 and -3 both give an empty block with no data, and writeInt still grows it to 4
    // bytes.
    for (int64_t size : { int64_t(0), int64_t(-3) })
    {
        SCOPED_TRACE(size);
        MemoryStream stream { MemoryBlock(size) };
        EXPECT_TRUE(stream.isWritable());
        EXPECT_EQ(stream.getData(), nullptr);
        EXPECT_TRUE(stream.writeInt(1));
        EXPECT_EQ(stream.getLength(), 4);
    }
}

TEST(MemoryStream, SharesItsBlockAndResetEmptiesIt)
{
    MemoryBlock kept;
    {
        MemoryStream stream;
        stream.writeShort(0x0102);
        // kept shares the stream's block, so the reset and the later writeByte both show in it
        // after the stream is gone.
        kept = stream.getMemoryBlock();
        stream.reset();
        EXPECT_EQ(stream.getLength(), 0);
        EXPECT_EQ(stream.getPosition(), 0);
        EXPECT_EQ(kept.getSize(), 0); // the same block, emptied through the stream
        stream.writeByte(7);
    }
    EXPECT_EQ(contentsOf(kept), (Bytes { 7 }));
}
} // namespace d1framework
