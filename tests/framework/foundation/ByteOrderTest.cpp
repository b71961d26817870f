/*
 * Checks ByteOrder's in-place swaps of single values and of arrays, and its conversions to and
 * from little- and big-endian, which must put a value's bytes in the same order in memory on any
 * processor.
 */
#include "framework/foundation/ByteOrder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace d1framework
{
TEST(ByteOrder, SwapsReverseTheBytes)
{
    uint16_t u16 = 0x1234;
    ByteOrder::swap(u16);
    EXPECT_EQ(u16, 0x3412);

    uint32_t u32 = 0x12345678;
    EXPECT_EQ(ByteOrder::swap(u32), 0x78563412u);
    EXPECT_EQ(u32, 0x78563412u);

    uint64_t u64 = 0x0102030405060708;
    ByteOrder::swap(u64);
    EXPECT_EQ(u64, 0x0807060504030201u);

    int16_t s16 = -2; // fe ff
    ByteOrder::swap(s16);
    EXPECT_EQ(s16, static_cast<int16_t>(0xfeff));
}

TEST(ByteOrder, ArraysSwapEveryElementAndIgnoreCountsBelowOne)
{
    uint32_t words[] = { 0x11223344, 0xaabbccdd };
    // Counts of zero and minus one must leave the array untouched, so the first word still reads
    // 0x11223344 before the real swap of two.
    ByteOrder::swapArray(words, 0);
    ByteOrder::swapArray(words, -1);
    EXPECT_EQ(words[0], 0x11223344u);
    ByteOrder::swapArray(words, 2);
    EXPECT_EQ(words[0], 0x44332211u);
    EXPECT_EQ(words[1], 0xddccbbaau);
}

TEST(ByteOrder, ConversionsGiveTheSameBytesOnAnyProcessor)
{
    const uint32_t value = 0x12345678;
    uint32_t little = value;
    ByteOrder::toLittleEndian(little);
    uint32_t big = value;
    ByteOrder::toBigEndian(big);
    uint8_t littleBytes[4], bigBytes[4];
    // Copying the converted words out byte by byte shows their memory layout: little-endian puts
    // the low byte 0x78 first, big-endian the high byte 0x12.
    std::memcpy(littleBytes, &little, 4);
    std::memcpy(bigBytes, &big, 4);
    EXPECT_EQ(littleBytes[0], 0x78);
    EXPECT_EQ(littleBytes[3], 0x12);
    EXPECT_EQ(bigBytes[0], 0x12);
    EXPECT_EQ(bigBytes[3], 0x78);

    ByteOrder::fromLittleEndian(little);
    ByteOrder::fromBigEndian(big);
    EXPECT_EQ(little, value);
    EXPECT_EQ(big, value);

    uint16_t halves[] = { 0x0102, 0x0304 };
    ByteOrder::toBigEndian(halves, 2);
    ByteOrder::fromBigEndian(halves, 2);
    EXPECT_EQ(halves[1], 0x0304);
}
} // namespace d1framework
