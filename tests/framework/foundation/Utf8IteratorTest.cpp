/*
 * Checks Utf8Iterator, which answers one code point per next() call until it answers 0 at the NUL
 * or at a broken sequence, and records the position before and after each answer. The table test
 * walks each text to its 0 answer and checks what was answered and where both positions end;
 * further tests cover null text, skipBytes, skipCodePoints and round trips through encodeUtf8.
 */
#include "framework/foundation/Utf8Iterator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace d1framework
{
namespace
{
// One text to walk, with the code points it should answer and the two byte offsets from its start
// where the walk ends.
struct WalkCase
{
    const char* name;
    const char* bytes;
    std::vector<uint32_t> codePoints; // answered before the 0
    int stopOffset;                   // previous position at the 0 answer
    int positionAfterStop;            // current position at the 0 answer
};

// For "\xC3\xA9" the walker answers 0xE9, then answers 0 with the previous position on the NUL at
// offset 2 and the current one past it at 3; single bytes such as 0x80, 0xF8 and 0xFF are answered
// as their own values, while a broken sequence answers 0 with the previous position at the start
// of that sequence.
const WalkCase walkCases[] = {
    { "two-byte", "\xC3\xA9", { 0xE9 }, 2, 3 },
    { "four-byte", "\xF0\x9F\x98\x80", { 0x1F600 }, 4, 5 },
    { "three-byte among ASCII", "a\xE2\x82\xAC" "b", { 'a', 0x20AC, 'b' }, 5, 6 },
    { "lone continuation byte", "\x80", { 0x80 }, 1, 2 },
    { "bytes F8 and FF", "\xF8\xFF", { 0xF8, 0xFF }, 2, 3 },
    { "lead followed by ASCII", "\xC3\x41", {}, 0, 2 },
    { "lead before the NUL", "x\xC3", { 'x' }, 1, 3 },
    { "three-byte cut short", "\xE2\x82", {}, 0, 3 },
    { "four-byte cut by ASCII", "\xF0\x9F\x41\x80", {}, 0, 3 },
    { "overlong NUL ends the walk", "\xC0\x80z", {}, 0, 2 },
    { "empty", "", {}, 0, 1 },
};
} // namespace

TEST(Utf8Iterator, WalksValidMalformedAndTruncatedText)
{
    for (const WalkCase& c : walkCases)
    {
        SCOPED_TRACE(c.name);
        Utf8Iterator walker(c.bytes);
        std::vector<uint32_t> answered;
        for (uint32_t codePoint = walker.next(); codePoint != 0; codePoint = walker.next())
        {
            answered.push_back(codePoint);
            // Stops the test if more code points are answered than there are bytes, so a walker
            // that never answers 0 cannot loop forever.
            ASSERT_LE(answered.size(), std::strlen(c.bytes));
        }
        EXPECT_EQ(answered, c.codePoints);
        EXPECT_EQ(walker.getPreviousPosition() - c.bytes, c.stopOffset);
        // The walk ends past the byte that broke it, at most just past the NUL as at the end.
        EXPECT_EQ(walker.getPosition() - c.bytes, c.positionAfterStop);
        EXPECT_LE(walker.getPosition() - c.bytes, static_cast<long>(std::strlen(c.bytes)) + 1);
    }
}

TEST(Utf8Iterator, NullTextWalksAsEmpty)
{
    // Both a null text and a default-constructed walker answer 0 on the first call.
    Utf8Iterator walker(nullptr);
    EXPECT_EQ(walker.next(), 0u);
    Utf8Iterator unset;
    EXPECT_EQ(unset.next(), 0u);
}

TEST(Utf8Iterator, SkipBytesStopsOnTheNul)
{
    const char* text = "abc";
    Utf8Iterator walker(text);
    walker.skipBytes(2);
    EXPECT_EQ(walker.getPosition(), text + 2);
    // Only one byte is left before the NUL, so skipping 10 bytes from offset 2 ends at offset 3.
    walker.skipBytes(10);
    EXPECT_EQ(walker.getPosition(), text + 3);
    EXPECT_EQ(walker.next(), 0u);
}

TEST(Utf8Iterator, SkipCodePointsStopsAtTheEndOrTheBrokenSequence)
{
    const char* text = "a\xC3\xA9" "b";
    EXPECT_EQ(skipCodePoints(text, 0), text);
    // Counts are in code points: 'a' takes one byte and the é takes two, so two code points end at
    // offset 3; a count past the end stops at the NUL and a negative count moves nothing.
    EXPECT_EQ(skipCodePoints(text, 2), text + 3);
    EXPECT_EQ(skipCodePoints(text, 99), text + 4);
    EXPECT_EQ(skipCodePoints(text, -3), text);

    const char* broken = "ab\xC3\x41z";
    // The walk stops at the start of the broken \xC3\x41 sequence at offset 2, before the 'z'.
    EXPECT_EQ(skipCodePoints(broken, 5), broken + 2);
}

TEST(Utf8Iterator, EncodedCodePointsWalkBackUnchanged)
{
    // Includes values the walker can answer that are not Unicode scalars.
    for (uint32_t codePoint : { 0x01u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD800u, 0xFFFFu, 0x10000u, 0x10FFFFu, 0x1FFFFFu })
    {
        SCOPED_TRACE(codePoint);
        // Zeroed so the encoded bytes, at most four, are followed by a NUL that ends the walk.
        char bytes[5] = {};
        const int numBytes = encodeUtf8(codePoint, bytes);
        // 0x1FFFFF is the largest value that fits the four-byte form, so every value here expects
        // one to four bytes.
        EXPECT_EQ(numBytes, codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4);
        Utf8Iterator walker(bytes);
        EXPECT_EQ(walker.next(), codePoint);
        EXPECT_EQ(walker.next(), 0u);
    }
}
} // namespace d1framework
