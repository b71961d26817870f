/*
 * Checks MemoryBlock's sizing, sharing, ownership and stream records. A block either owns its
 * bytes or refers to caller bytes. Copies and assignments share the same bytes, while createCopy
 * duplicates them. The record that writeToStream produces is an 8-byte size followed by the bytes,
 * which readFromStream and createFromStream read back through MemoryStream. blockOf always makes
 * an owning copy, so tests can change it freely.
 */
#include "framework/foundation/MemoryBlock.h"

#include "framework/foundation/MemoryStream.h"
#include "framework/foundation/String.h"
#include "framework/foundation/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace d1framework
{
namespace
{
using Bytes = std::vector<uint8_t>;

// Copies the block's bytes out, so comparisons look at contents rather than pointers.
Bytes contentsOf(const MemoryBlock& block)
{
    return Bytes(block.getData(), block.getData() + block.getSize());
}

MemoryBlock blockOf(const Bytes& bytes)
{
    // The true flag copies the bytes into memory the block owns.
    return MemoryBlock(bytes.data(), static_cast<int64_t>(bytes.size()), true);
}
} // namespace

TEST(MemoryBlock, SizesAndOwnership)
{
    struct Case { int64_t requested; int64_t size; };
    // A negative request gives an empty block with a null pointer, just as zero does.
    const Case cases[] = { { -3, 0 }, { 0, 0 }, { 1, 1 }, { 100, 100 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.requested);
        MemoryBlock block(c.requested);
        EXPECT_EQ(block.getSize(), c.size);
        EXPECT_EQ(block.getData() == nullptr, c.size == 0);
        EXPECT_TRUE(block.ownsData());
    }

    // No bytes behind the pointer means no size, whether copied or referred to.
    for (bool copy : { true, false })
    {
        SCOPED_TRACE(copy);
        // A null pointer yields size 0 even when a size of 5 is given, while ownership still
        // follows the copy flag.
        const MemoryBlock block(nullptr, 5, copy);
        EXPECT_EQ(block.getData(), nullptr);
        EXPECT_EQ(block.getSize(), 0);
        EXPECT_EQ(block.ownsData(), copy);
    }
}

TEST(MemoryBlock, CopiesShareAndCreateCopyDoesNot)
{
    MemoryBlock original = blockOf({ 1, 2, 3 });
    MemoryBlock shared(original);
    MemoryBlock assigned;
    assigned = original;
    // Self-assignment must keep the shared bytes in place.
    assigned = assigned;
    EXPECT_EQ(shared.getData(), original.getData());
    EXPECT_EQ(assigned.getData(), original.getData());

    MemoryBlock copy = MemoryBlock::createCopy(original);
    EXPECT_NE(copy.getData(), original.getData());
    // Filling the original shows through every block that shares its bytes, but not through the
    // result of createCopy.
    EXPECT_TRUE(original.fill(0xaa));
    EXPECT_EQ(contentsOf(shared), (Bytes { 0xaa, 0xaa, 0xaa }));
    EXPECT_EQ(contentsOf(copy), (Bytes { 1, 2, 3 }));
    EXPECT_EQ(MemoryBlock::createCopy(MemoryBlock()).getSize(), 0);
}

TEST(MemoryBlock, SetSizeOnlyResizesOwnedBytes)
{
    MemoryBlock owning = blockOf({ 1, 2, 3 });
    // Growing keeps the existing bytes at the front; setSize(0) releases them and leaves a null
    // pointer.
    ASSERT_TRUE(owning.setSize(5));
    EXPECT_EQ(owning.getSize(), 5);
    EXPECT_EQ(owning.getData()[2], 3);
    EXPECT_TRUE(owning.setSize(0));
    EXPECT_EQ(owning.getData(), nullptr);
    EXPECT_FALSE(owning.setSize(-1));

    uint8_t callerBytes[] = { 4, 5 };
    MemoryBlock referring(callerBytes, 2, false);
    EXPECT_FALSE(referring.ownsData());
    EXPECT_EQ(referring.getData(), callerBytes);
    EXPECT_EQ(referring.getDataAt(1), callerBytes + 1);
    // A block over caller bytes refuses any resize, even to zero, and keeps its size.
    EXPECT_FALSE(referring.setSize(0));
    EXPECT_FALSE(referring.setSize(4));
    EXPECT_EQ(referring.getSize(), 2);
}

TEST(MemoryBlock, BlockOverCallerBytesRefusesEveryWrite)
{
    MemoryStream record;
    // A valid record for the readFromStream case below, written once and rewound before each use.
    ASSERT_TRUE(blockOf({ 9, 9 }).writeToStream(record));

    struct Case { const char* name; std::function<bool(MemoryBlock&)> write; };
    const Case cases[] = {
        { "fill", [](MemoryBlock& block) { return block.fill(0xaa); } },
        { "setSize to 0", [](MemoryBlock& block) { return block.setSize(0); } },
        { "setSize larger", [](MemoryBlock& block) { return block.setSize(4); } },
        { "readFromStream", [&record](MemoryBlock& block) { record.setPosition(0); return block.readFromStream(record); } },
        { "stream write", [](MemoryBlock& block) { MemoryStream stream(block); return stream.writeByte(7); } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const uint8_t callerBytes[] = { 4, 5 }; // the block's promise: read, never written
        MemoryBlock referring(callerBytes, sizeof callerBytes, false);
        // A second block sharing the same bytes shows that a refused write also leaves nothing
        // changed for other sharers.
        const MemoryBlock sharing(referring);
        EXPECT_FALSE(c.write(referring));
        EXPECT_EQ(callerBytes[0], 4);
        EXPECT_EQ(callerBytes[1], 5);
        EXPECT_EQ(referring.getData(), callerBytes);
        EXPECT_EQ(contentsOf(sharing), (Bytes { 4, 5 }));
    }
}

TEST(MemoryBlock, RecordRoundTrip)
{
    for (const Bytes& bytes : { Bytes {}, Bytes { 0x42 }, Bytes { 1, 2, 3, 4, 5 } })
    {
        SCOPED_TRACE(bytes.size());
        MemoryStream stream;
        EXPECT_TRUE(blockOf(bytes).writeToStream(stream));
        // The expected record is an 8-byte size with the low byte first, zero in the other seven
        // bytes for sizes this small, followed by the bytes; five bytes give
        // 5,0,0,0,0,0,0,0,1,2,3,4,5.
        Bytes expected(8, 0);
        expected[0] = static_cast<uint8_t>(bytes.size());
        expected.insert(expected.end(), bytes.begin(), bytes.end());
        EXPECT_EQ(contentsOf(stream.getMemoryBlock()), expected);

        stream.setPosition(0);
        // Starting from 9, 9 shows that a read replaces the old contents, even with an empty
        // record.
        MemoryBlock readBack = blockOf({ 9, 9 });
        EXPECT_TRUE(readBack.readFromStream(stream));
        EXPECT_EQ(contentsOf(readBack), bytes);
        EXPECT_TRUE(stream.isAtEnd());
    }
}

TEST(MemoryBlock, WriteToStreamReportsARefusedWrite)
{
    uint8_t callerBytes[8] = {};
    MemoryStream readOnly(MemoryBlock(callerBytes, 8, false));
    // The stream sits over caller bytes, so its write is refused and the failure reaches the
    // caller.
    EXPECT_FALSE(blockOf({ 1 }).writeToStream(readOnly));
}

TEST(MemoryBlock, CorruptRecordSizesAreRefusedBeforeAllocating)
{
    struct Case { const char* name; Bytes record; };
    // Each record's size is negative, too large for what follows, or cut short. Every one is
    // refused, and the block keeps 7, 7.
    const Case cases[] = {
        { "negative size", { 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 1, 2 } },
        { "size beyond the stream", { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 1, 2 } },
        { "one byte short", { 3, 0, 0, 0, 0, 0, 0, 0, 1, 2 } },
        { "size cut short", { 3, 0, 0 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MemoryStream stream(blockOf(c.record));
        MemoryBlock block = blockOf({ 7, 7 });
        EXPECT_FALSE(block.readFromStream(stream));
        EXPECT_EQ(contentsOf(block), (Bytes { 7, 7 })) << "a refused record leaves the block alone";
    }
}

TEST(MemoryBlock, ReadFromStreamRefusesCallerMemory)
{
    MemoryStream stream;
    ASSERT_TRUE(blockOf({ 1, 2 }).writeToStream(stream));
    stream.setPosition(0);
    uint8_t callerBytes[2] = {};
    MemoryBlock referring(callerBytes, 2, false);
    EXPECT_FALSE(referring.readFromStream(stream));
    // The read is refused and the caller's bytes stay zero.
    EXPECT_EQ(callerBytes[0], 0);
}

TEST(MemoryBlock, CreateFromStream)
{
    const Bytes ten = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 };
    struct Case { const char* name; int64_t maxBytes; Bytes expected; int64_t positionAfter; };
    // Each stream starts at position 4. A maxBytes of 0 or less ignores that and reads all ten
    // bytes. A maxBytes of 3 reads three bytes from position 4. A maxBytes of 20 gives a block of
    // the stream's length, 10, holding the six bytes from position 4 followed by four zeros.
    const Case cases[] = {
        { "maxBytes 0 reads the whole stream from its start", 0, ten, 10 },
        { "negative maxBytes also", -1, ten, 10 },
        { "maxBytes 3 reads from the position", 3, { 4, 5, 6 }, 7 },
        { "maxBytes 20 keeps the stream length and zeroes what did not arrive", 20, { 4, 5, 6, 7, 8, 9, 0, 0, 0, 0 }, 10 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MemoryStream stream(blockOf(ten));
        stream.setPosition(4);
        MemoryBlock block = MemoryBlock::createFromStream(stream, c.maxBytes);
        EXPECT_TRUE(block.ownsData());
        EXPECT_EQ(contentsOf(block), c.expected);
        EXPECT_EQ(stream.getPosition(), c.positionAfter);
    }

    MemoryStream empty;
    EXPECT_EQ(MemoryBlock::createFromStream(empty, 0).getSize(), 0);
}

TEST(MemoryBlock, LoadFromFile)
{
    TemporaryFolder folder;
    const std::string bytes("\x00\x01\xff", 3);
    EXPECT_EQ(contentsOf(MemoryBlock::loadFromFile(String(folder.write("file", bytes).c_str()))), (Bytes { 0, 1, 0xff }));
    // A missing path, the folder itself and an empty file all give an empty block that owns its
    // data.
    for (const std::string& path : { folder.path("missing"), folder.path(), folder.write("empty", "") })
    {
        SCOPED_TRACE(path);
        const MemoryBlock block = MemoryBlock::loadFromFile(String(path.c_str()));
        EXPECT_EQ(block.getSize(), 0);
        EXPECT_TRUE(block.ownsData());
    }
}

TEST(MemoryBlock, ToHexString)
{
    // Hex digits are uppercase and two per byte, with a space between bytes only when asked for.
    EXPECT_STREQ(blockOf({ 0x01, 0xab }).toHexString(true).toUTF8(), "01 AB");
    EXPECT_STREQ(blockOf({ 0x01, 0xab }).toHexString(false).toUTF8(), "01AB");
    EXPECT_TRUE(MemoryBlock().toHexString(true).isEmpty());
}
} // namespace d1framework
