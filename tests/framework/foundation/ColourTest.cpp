/*
 * Checks Colour, a four-byte trivially copyable value stored as alpha, red, green and blue,
 * through construction, equality, brightening, blending, alpha changes, premultiplication, HSV
 * conversion both ways, hex text and a five-byte stream record. Many cases push factors to
 * infinity, NaN or far out of range and expect channels clamped to 0..255.
 */
#include "framework/foundation/Colour.h"

#include "framework/foundation/MemoryStream.h"
#include "framework/foundation/String.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace d1framework
{
// Lets gtest print a failing Colour as its ARGB value in hex, switching the stream back to decimal
// afterwards.
static std::ostream& operator<<(std::ostream& os, const Colour& c)
{
    return os << std::hex << "0x" << c.getARGB() << std::dec;
}

TEST(Colour, StoresAlphaRedGreenBlueInThatOrder)
{
    // Only a trivially copyable four-byte type can be read with memcpy below, so the layout the
    // test inspects is checked at compile time.
    static_assert(sizeof(Colour) == 4 && std::is_trivially_copyable<Colour>::value);
    // The constructor takes alpha last; the bytes hold it first.
    const Colour c(0x10, 0x20, 0x30, 0x80);
    unsigned char bytes[4];
    std::memcpy(bytes, &c, sizeof bytes);
    EXPECT_EQ(bytes[0], 0x80);
    EXPECT_EQ(bytes[1], 0x10);
    EXPECT_EQ(bytes[2], 0x20);
    EXPECT_EQ(bytes[3], 0x30);
    EXPECT_EQ(c.getARGB(), 0x80102030u);
    EXPECT_EQ(Colour(0x80102030u), c);

    const Colour fromValue(0x80FF0000u);
    EXPECT_EQ(fromValue.getAlpha(), 128);
    EXPECT_EQ(fromValue.getRed(), 255);
    EXPECT_EQ(fromValue.getGreen(), 0);
    EXPECT_EQ(fromValue.getBlue(), 0);
    EXPECT_EQ(Colour().getARGB(), 0u);
}

TEST(Colour, EqualityComparesEveryByte)
{
    const Colour base(1, 2, 3, 4);
    EXPECT_TRUE(base == Colour(1, 2, 3, 4));
    EXPECT_FALSE(base != Colour(1, 2, 3, 4));
    // Each other colour differs from the base in exactly one channel, so a comparison that skipped
    // any byte would fail.
    for (const Colour& other : { Colour(0, 2, 3, 4), Colour(1, 0, 3, 4), Colour(1, 2, 0, 4), Colour(1, 2, 3, 0) })
    {
        EXPECT_TRUE(base != other) << other;
        EXPECT_FALSE(base == other) << other;
    }
}

TEST(Colour, Brighter)
{
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case { float factor; Colour expected; };
    // Each colour channel is multiplied by the factor and clamped while alpha stays 0x40: at 2,
    // red 400 clamps to 255 and green becomes 200; at 0.999, 199.8 truncates to 199; a NaN factor
    // gives 0.
    const Case cases[] = {
        { 1.0f, Colour(200, 100, 0, 0x40) },
        { 2.0f, Colour(255, 200, 0, 0x40) },
        { -1.0f, Colour(0, 0, 0, 0x40) },
        { 0.5f, Colour(100, 50, 0, 0x40) },
        { 0.999f, Colour(199, 99, 0, 0x40) }, // truncated, not rounded
        // Factors whose products lie far outside any integer type clamp instead of converting.
        { 1e30f, Colour(255, 255, 0, 0x40) },
        { -1e30f, Colour(0, 0, 0, 0x40) },
        { infinity, Colour(255, 255, 0, 0x40) },
        { std::nanf(""), Colour(0, 0, 0, 0x40) },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.factor);
        EXPECT_EQ(Colour(200, 100, 0, 0x40).brighter(c.factor), c.expected);
    }
}

TEST(Colour, InterpolatedWith)
{
    const Colour from(0, 100, 255, 255);
    const Colour to(255, 200, 0, 0);
    struct Case { float t; Colour expected; };
    // All four channels, alpha included, move linearly from one colour to the other and are
    // truncated: at t = 0.25 red is 63.75 → 63, green 100 + 25 = 125, and blue and alpha 255 −
    // 63.75 = 191.25 → 191. A NaN t gives the all-zero colour.
    const Case cases[] = {
        { 0.0f, from },
        { 1.0f, to },
        { 0.5f, Colour(127, 150, 127, 127) },
        { 0.25f, Colour(63, 125, 191, 191) },
        // Outside 0..1 the channels overshoot; they clamp.
        { 2.0f, Colour(255, 255, 0, 0) },
        { -1.0f, Colour(0, 0, 255, 255) },
        { 1e30f, Colour(255, 255, 0, 0) },
        { std::nanf(""), Colour() },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(from.interpolatedWith(to, c.t), c.expected);
    }
}

TEST(Colour, AlphaChanges)
{
    const Colour c(10, 20, 30, 200);
    EXPECT_EQ(c.withAlpha(7), Colour(10, 20, 30, 7));
    // Only alpha is scaled, truncated and clamped: 200 × 0.999 = 199.8 gives 199, 200 × 2 = 400
    // gives 255, and a negative factor gives 0.
    EXPECT_EQ(c.withMultipliedAlpha(0.5f), Colour(10, 20, 30, 100));
    EXPECT_EQ(c.withMultipliedAlpha(0.999f), Colour(10, 20, 30, 199));
    EXPECT_EQ(c.withMultipliedAlpha(2.0f), Colour(10, 20, 30, 255));
    EXPECT_EQ(c.withMultipliedAlpha(-1.0f), Colour(10, 20, 30, 0));
    EXPECT_EQ(c.withMultipliedAlpha(std::numeric_limits<float>::infinity()), Colour(10, 20, 30, 255));
}

TEST(Colour, Premultiply)
{
    struct Case { Colour in, expected; };
    // Each colour channel becomes channel × alpha / 255, truncated: with alpha 100, red 100 gives
    // 39.2 → 39, green 200 gives 78.4 → 78 and blue 2 gives 0; alpha 0 clears every channel and
    // alpha 255 changes none.
    const Case cases[] = {
        { Colour(255, 0, 0, 128), Colour(128, 0, 0, 128) },
        { Colour(255, 254, 1, 255), Colour(255, 254, 1, 255) },
        { Colour(255, 100, 3, 0), Colour(0, 0, 0, 0) },
        { Colour(100, 200, 2, 100), Colour(39, 78, 0, 100) }, // quotients truncated
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.in);
        Colour colour = c.in;
        colour.premultiply();
        EXPECT_EQ(colour, c.expected);
    }
}

TEST(Colour, ToHSV)
{
    struct Case { Colour colour; double h, s, v; };
    // Hue, saturation and value all come out in 0..1, hue as a fraction of a turn. For red 255,
    // green 0, blue 1, red is the maximum, so hue is (0 − 1) / 255 / 6, negative, and wraps to 1 −
    // 1/1530.
    const Case cases[] = {
        { Colour(255, 0, 0, 255), 0.0, 1.0, 1.0 },
        { Colour(0, 0, 255, 255), 2.0 / 3.0, 1.0, 1.0 },
        { Colour(0, 255, 0, 0), 1.0 / 3.0, 1.0, 1.0 }, // alpha is ignored
        { Colour(255, 0, 255, 255), 5.0 / 6.0, 1.0, 1.0 }, // red ties blue: red's formula, negative, wrapped
        { Colour(255, 255, 0, 255), 1.0 / 6.0, 1.0, 1.0 }, // red ties green: red's formula
        { Colour(0, 255, 255, 255), 0.5, 1.0, 1.0 },      // green ties blue: green's formula
        { Colour(255, 0, 1, 255), 1.0 - 1.0 / (6.0 * 255.0), 1.0, 1.0 },
        { Colour(0, 0, 0, 255), 0.0, 0.0, 0.0 },
        { Colour(51, 51, 51, 255), 0.0, 0.0, 0.2 },
        { Colour(255, 128, 128, 255), 0.0, 127.0 / 255.0, 1.0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.colour);
        // Pre-filling with −1 shows every output slot was written.
        double hsv[3] = { -1, -1, -1 };
        c.colour.toHSV(hsv);
        EXPECT_DOUBLE_EQ(hsv[0], c.h);
        EXPECT_DOUBLE_EQ(hsv[1], c.s);
        EXPECT_DOUBLE_EQ(hsv[2], c.v);
    }
}

TEST(Colour, FromHSV)
{
    struct Case { double h, s, v; Colour expected; };
    // The hue times six picks one of six sectors and channels are truncated: at h = 0.95, 5.7
    // falls in sector 5 with fraction 0.7, giving blue 255 × 0.3 = 76.5 → 76; at half value, 127.5
    // → 127.
    const Case cases[] = {
        { 0.5, 1.0, 1.0, Colour(0, 255, 255, 255) },
        { 0.0, 1.0, 1.0, Colour(255, 0, 0, 255) },
        { 1.0, 1.0, 1.0, Colour(255, 0, 0, 255) }, // h = 1 is taken as 0
        { 1.0 / 3.0, 1.0, 1.0, Colour(0, 255, 0, 255) },
        { 2.0 / 3.0, 1.0, 0.5, Colour(0, 0, 127, 255) },
        { 0.75, 1.0, 1.0, Colour(127, 0, 255, 255) },   // sector 4
        { 0.95, 1.0, 1.0, Colour(255, 0, 76, 255) },    // sector 5
        { 0.25, 0.0, 0.4, Colour(102, 102, 102, 255) }, // no saturation: grey
        { 0.25, -1.0, 0.4, Colour(102, 102, 102, 255) },
        // Values outside 0..1 clamp rather than converting out-of-range numbers.
        { 0.0, 0.0, 7.0, Colour(255, 255, 255, 255) },
        { 0.0, 1.0, -1.0, Colour(0, 0, 0, 255) },
        { std::nan(""), 1.0, 1.0, Colour(255, 0, 0, 255) }, // a NaN hue lands in sector 0
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.h << ", " << c.s << ", " << c.v);
        EXPECT_EQ(Colour::fromHSV(c.h, c.s, c.v), c.expected);
    }
}

TEST(Colour, HSVRoundTripOfPrimariesAndSecondaries)
{
    // Each primary, secondary and white must come back unchanged after toHSV then fromHSV.
    for (const uint32_t argb : { 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu, 0xFFFFFFFFu })
    {
        double hsv[3];
        Colour(argb).toHSV(hsv);
        EXPECT_EQ(Colour::fromHSV(hsv[0], hsv[1], hsv[2]), Colour(argb)) << std::hex << argb;
    }
}

TEST(Colour, ParsesHexText)
{
    struct Case { const char* text; uint32_t argb; };
    // Spaces and every '#' are skipped and digits of either case count, so "##80#10#20#30" reads
    // as 0x80102030; the digits left must make exactly four bytes, alpha first.
    const Case cases[] = {
        { "#FF00FF00", 0xFF00FF00u },
        { "#ff00ff00", 0xFF00FF00u },
        { "#FF 00 FF 00", 0xFF00FF00u },
        { " # ff 00 FF 00 ", 0xFF00FF00u },
        { "80102030", 0x80102030u },   // the '#' is optional
        { "#aBcDeF01", 0xABCDEF01u },
        { "##80#10#20#30", 0x80102030u },
        // Anything but exactly four bytes gives the all-zero colour.
        { "#00FF00", 0 },              // six digits: no alpha
        { "#FF00FF0", 0 },             // odd count
        { "#FF00FF001", 0 },
        { "#FF00FF0011", 0 },          // five bytes
        { "", 0 },
        { "#", 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Colour(String(c.text)).getARGB(), c.argb);
    }
}

TEST(Colour, PrintsHexText)
{
    struct Case { uint32_t argb; const char* text; };
    // The text is '#' and eight upper-case digits with leading zeros, and parsing it gives the
    // same value back.
    const Case cases[] = {
        { 0x80FF0000u, "#80FF0000" },
        { 0x00000000u, "#00000000" },
        { 0x0A0B0C0Du, "#0A0B0C0D" },
        { 0xFFABCDEFu, "#FFABCDEF" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const String text = Colour(c.argb).toString();
        EXPECT_STREQ(text.toUTF8(), c.text);
        EXPECT_EQ(Colour(text).getARGB(), c.argb);
    }
}

TEST(Colour, StreamRecord)
{
    const Colour colours[] = { Colour(0x80102030u), Colour(), Colour(0xFFFFFFFFu), Colour(0x7F80FF01u) };
    MemoryStream stream;
    for (const Colour& c : colours)
        EXPECT_TRUE(c.writeToStream(stream));

    // Five bytes each: 0, then alpha, red, green, blue.
    ASSERT_EQ(stream.getLength(), 20);
    const uint8_t firstRecord[] = { 0, 0x80, 0x10, 0x20, 0x30 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(stream.getData()[i], firstRecord[i]) << "byte " << i;

    stream.setPosition(0);
    for (const Colour& expected : colours)
    {
        // Each read starts from a different value, so a match shows the record set all four
        // channels.
        Colour read(0x12345678u);
        EXPECT_TRUE(read.readFromStream(stream));
        EXPECT_EQ(read, expected);
    }

    // The leading byte is dropped whatever its value.
    const uint8_t foreign[] = { 0x99, 1, 2, 3, 4 };
    MemoryStream foreignStream(MemoryBlock(foreign, sizeof foreign, false));
    Colour read;
    EXPECT_TRUE(read.readFromStream(foreignStream));
    // After the dropped byte come alpha 1, red 2, green 3 and blue 4, while the constructor takes
    // alpha last.
    EXPECT_EQ(read, Colour(2, 3, 4, 1));
}

TEST(Colour, StreamRecordCutShort)
{
    const uint8_t partial[] = { 0, 0x80, 0x10 };
    MemoryStream stream(MemoryBlock(partial, sizeof partial, false));
    Colour read(0xFFFFFFFFu);
    EXPECT_FALSE(read.readFromStream(stream));
    // A record cut after red still keeps what it read: alpha 0x80 and red 0x10, with green and
    // blue 0 rather than the 0xFF they started with, and the read reports failure.
    EXPECT_EQ(read, Colour(0x10, 0, 0, 0x80));

    // A read-only stream takes nothing.
    MemoryStream readOnly(MemoryBlock(partial, sizeof partial, false));
    EXPECT_FALSE(Colour(0x01020304u).writeToStream(readOnly));
    // The length staying 3 shows nothing was appended before the write failed.
    EXPECT_EQ(readOnly.getLength(), 3);
}
} // namespace d1framework
