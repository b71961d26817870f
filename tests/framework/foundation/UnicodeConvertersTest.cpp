/*
 * Drives the six UTF-8/UTF-16/UTF-32 converters through single runs and tables of cases, and
 * checks three things per run: the ConversionResult, how many source units were consumed, and
 * exactly which target units were written. Every conversion goes through convert, which gives the
 * converter a buffer one unit larger than the end it is told about and checks that the extra unit
 * is untouched, so a write past the end fails the test. runCases feeds Case rows into convert
 * under a trace naming the row and its mode. The tests cover surrogates and out-of-range values,
 * illegal UTF-8, a target one unit short, a source cut mid-sequence, and the two UTF-8 legality
 * checks.
 */
#include "framework/foundation/UnicodeConverters.h"

#include <gtest/gtest.h>

#include <vector>

namespace d1framework
{
namespace
{
// What one converter run produced, taken from where the converter left its source and target
// pointers.
template <typename Target>
struct Outcome
{
    ConversionResult result;
    // Count of source units the converter moved its source pointer over; on an error it marks
    // where the converter stopped.
    long sourceUnitsConsumed;
    // Only the units between the start of the target and the final target pointer, so unwritten
    // guard-filled units never appear here.
    std::vector<Target> written;
};

/** Runs one conversion over the whole source into a target of targetUnits units. */
template <typename Source, typename Target>
Outcome<Target> convert(ConversionResult (*converter)(const Source**, const Source*, Target**, Target*, int),
                        const std::vector<Source>& source, size_t targetUnits, int flags)
{
    // Filling with 0x5A as well means a unit the converter never wrote is never mistaken for
    // output.
    std::vector<Target> target(targetUnits + 1, Target(0x5A)); // one guard unit past the end
    const Source* from = source.data();
    Target* to = target.data();
    // The converter advances from and to through the pointers it receives, and the result reflects
    // where it stopped; its end is target.data() + targetUnits, leaving the last vector element as
    // the guard.
    const ConversionResult result = converter(&from, source.data() + source.size(), &to, target.data() + targetUnits, flags);
    EXPECT_EQ(target[targetUnits], Target(0x5A)) << "wrote past the target end";
    return { result, from - source.data(), std::vector<Target>(target.data(), to) };
}

using Bytes = std::vector<uint8_t>;
using Units16 = std::vector<uint16_t>;
using Units32 = std::vector<uint32_t>;

// One table row: input, mode, target size, and the expected result, consumed count and written
// units, matching the fields of Outcome.
template <typename Source, typename Target>
struct Case
{
    const char* name;
    std::vector<Source> source;
    int flags;
    size_t targetUnits;
    ConversionResult result;
    long consumed;
    std::vector<Target> written;
};

// Runs each row through convert and compares all three outputs, so one failing row doesn't hide
// the others.
template <typename Source, typename Target>
void runCases(ConversionResult (*converter)(const Source**, const Source*, Target**, Target*, int),
              const std::vector<Case<Source, Target>>& cases)
{
    for (const auto& c : cases)
    {
        // Rows for the two modes share a name, so the mode is added to tell them apart; any flag
        // other than strictConversion is labelled lenient.
        SCOPED_TRACE(testing::Message() << c.name << (c.flags == strictConversion ? " (strict)" : " (lenient)"));
        const Outcome<Target> outcome = convert(converter, c.source, c.targetUnits, c.flags);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.sourceUnitsConsumed, c.consumed);
        EXPECT_EQ(outcome.written, c.written);
    }
}

// Short names so the table rows fit on one line.
constexpr int strict = strictConversion;
constexpr int lenient = lenientConversion;
} // namespace

// A code point above U+FFFF exercises the surrogate pair and the four-byte form, converted in both
// directions between every pair of encodings; 8 target units is more than any of the three forms
// needs.
TEST(UnicodeConverters, GrinningFaceThroughAllSixConversions)
{
    const Units32 utf32 { 0x1F600 };
    const Units16 utf16 { 0xD83D, 0xDE00 };
    const Bytes utf8 { 0xF0, 0x9F, 0x98, 0x80 };
    for (int flags : { strict, lenient })
    {
        SCOPED_TRACE(flags);
        auto a = convert(convertUtf32ToUtf16, utf32, 8, flags);
        EXPECT_EQ(a.result, conversionOk);
        EXPECT_EQ(a.written, utf16);
        auto b = convert(convertUtf16ToUtf32, utf16, 8, flags);
        EXPECT_EQ(b.result, conversionOk);
        EXPECT_EQ(b.written, utf32);
        auto c = convert(convertUtf16ToUtf8, utf16, 8, flags);
        EXPECT_EQ(c.result, conversionOk);
        EXPECT_EQ(c.written, utf8);
        auto d = convert(convertUtf8ToUtf16, utf8, 8, flags);
        EXPECT_EQ(d.result, conversionOk);
        EXPECT_EQ(d.written, utf16);
        auto e = convert(convertUtf32ToUtf8, utf32, 8, flags);
        EXPECT_EQ(e.result, conversionOk);
        EXPECT_EQ(e.written, utf8);
        auto f = convert(convertUtf8ToUtf32, utf8, 8, flags);
        EXPECT_EQ(f.result, conversionOk);
        EXPECT_EQ(f.written, utf32);
    }
}

TEST(UnicodeConverters, EncodesEachUtf8Length)
{
    // Each pair sits on a length boundary: 0x7F/0x80 move from one to two bytes, 0x7FF/0x800 from
    // two to three, 0xFFFF/0x10000 from three to four, and 0x10FFFF is the last value allowed.
    const Units32 values { 0x41, 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF };
    const Bytes bytes { 0x41, 0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF,
                        0xF0, 0x90, 0x80, 0x80, 0xF4, 0x8F, 0xBF, 0xBF };
    // The 20 expected bytes fit in 32 units, so running out of target room never affects these
    // results.
    auto encoded = convert(convertUtf32ToUtf8, values, 32, strict);
    EXPECT_EQ(encoded.result, conversionOk);
    EXPECT_EQ(encoded.written, bytes);
    auto decoded = convert(convertUtf8ToUtf32, bytes, 32, strict);
    EXPECT_EQ(decoded.result, conversionOk);
    EXPECT_EQ(decoded.written, values);
}

TEST(UnicodeConverters, SurrogatesAndOutOfRangeValuesFromUtf16AndUtf32)
{
    // Lenient mode encodes a lone surrogate as its own three-byte form; strict mode stops at the
    // bad unit, so consumed is its index: 0 for the high surrogate followed by 0x41, and 1 after
    // the 'A' for the lone low one.
    runCases<uint16_t, uint8_t>(convertUtf16ToUtf8, {
        { "unpaired high", { 0xD800, 0x41 }, lenient, 16, conversionOk, 2, { 0xED, 0xA0, 0x80, 0x41 } },
        { "unpaired high", { 0xD800, 0x41 }, strict, 16, sourceIllegal, 0, {} },
        { "lone low", { 0x41, 0xDC00 }, lenient, 16, conversionOk, 2, { 0x41, 0xED, 0xB0, 0x80 } },
        { "lone low", { 0x41, 0xDC00 }, strict, 16, sourceIllegal, 1, { 0x41 } },
    });
    // Lenient UTF-16 to UTF-32 passes a lone surrogate through unchanged as its value.
    runCases<uint16_t, uint32_t>(convertUtf16ToUtf32, {
        { "unpaired high", { 0xD800, 0x41 }, lenient, 16, conversionOk, 2, { 0xD800, 0x41 } },
        { "unpaired high", { 0xD800, 0x41 }, strict, 16, sourceIllegal, 0, {} },
        { "lone low", { 0xDC00 }, lenient, 16, conversionOk, 1, { 0xDC00 } },
        { "lone low", { 0xDC00 }, strict, 16, sourceIllegal, 0, {} },
    });
    // Unlike the UTF-16 to UTF-32 direction, lenient UTF-32 to UTF-16 writes 0xFFFD instead of the
    // surrogate value.
    runCases<uint32_t, uint16_t>(convertUtf32ToUtf16, {
        { "surrogate value", { 0x41, 0xD800 }, lenient, 16, conversionOk, 2, { 0x41, 0xFFFD } },
        { "surrogate value", { 0x41, 0xD800 }, strict, 16, sourceIllegal, 1, { 0x41 } },
        // Strict mode reports a value above U+10FFFF yet carries on.
        { "above U+10FFFF", { 0x110000, 0x41 }, strict, 16, sourceIllegal, 2, { 0x41 } },
        { "above U+10FFFF", { 0x110000, 0x41 }, lenient, 16, conversionOk, 2, { 0xFFFD, 0x41 } },
    });
    // Lenient mode writes the surrogate value directly as three bytes; a value above U+10FFFF
    // becomes EF BF BD, the UTF-8 form of U+FFFD, and the run reports sourceIllegal in both modes
    // while still converting the following 0x41.
    runCases<uint32_t, uint8_t>(convertUtf32ToUtf8, {
        { "surrogate value", { 0xDC00 }, lenient, 16, conversionOk, 1, { 0xED, 0xB0, 0x80 } },
        { "surrogate value", { 0xDC00 }, strict, 16, sourceIllegal, 0, {} },
        { "above U+10FFFF", { 0x110000, 0x41 }, strict, 16, sourceIllegal, 2, { 0xEF, 0xBF, 0xBD, 0x41 } },
        { "above U+10FFFF", { 0x110000, 0x41 }, lenient, 16, sourceIllegal, 2, { 0xEF, 0xBF, 0xBD, 0x41 } },
    });
}

TEST(UnicodeConverters, IllegalAndSurrogateUtf8)
{
    for (int flags : { strict, lenient })
    {
        // In both modes a bad sequence stops the run at its lead byte: for the overlong NUL, 'A'
        // is written and consumed is 1, and none of the rejected bytes appear in the output.
        runCases<uint8_t, uint16_t>(convertUtf8ToUtf16, {
            { "overlong NUL", { 0x41, 0xC0, 0x80 }, flags, 16, sourceIllegal, 1, { 0x41 } },
            { "stray continuation", { 0x80 }, flags, 16, sourceIllegal, 0, {} },
            { "lead F5", { 0xF5, 0x80, 0x80, 0x80 }, flags, 16, sourceIllegal, 0, {} },
            { "above U+10FFFF", { 0xF4, 0x90, 0x80, 0x80 }, flags, 16, sourceIllegal, 0, {} },
        });
        // The bad continuation 0x41 makes the whole sequence illegal at its lead 0xE2 rather than
        // converting the 'A' inside it.
        runCases<uint8_t, uint32_t>(convertUtf8ToUtf32, {
            { "overlong NUL", { 0xC0, 0x80 }, flags, 16, sourceIllegal, 0, {} },
            { "bad continuation", { 0xE2, 0x41, 0xAC }, flags, 16, sourceIllegal, 0, {} },
        });
    }
    // Sequences for U+D800: the legality test of the converter refuses them after ED,
    // so they never reach the surrogate rule.
    runCases<uint8_t, uint16_t>(convertUtf8ToUtf16, {
        { "encoded surrogate", { 0xED, 0xA0, 0x80 }, lenient, 16, sourceIllegal, 0, {} },
    });
}

// Each target is one unit short of the next character, and the converter must stop before that
// character with targetExhausted, writing none of it; for example 'A' plus 0x20AC need 1 + 3
// bytes, so with 3 bytes 'A' is written, consumed is 1, and the guard check catches any partial
// write.
TEST(UnicodeConverters, TargetOneUnitShort)
{
    runCases<uint32_t, uint8_t>(convertUtf32ToUtf8, {
        { "three-byte character in two", { 0x41, 0x20AC }, strict, 3, targetExhausted, 1, { 0x41 } },
        { "four-byte character in three", { 0x1F600 }, strict, 3, targetExhausted, 0, {} },
        { "replacement character in two", { 0x110000 }, lenient, 2, targetExhausted, 0, {} },
    });
    runCases<uint16_t, uint8_t>(convertUtf16ToUtf8, {
        { "pair in three bytes", { 0xD83D, 0xDE00 }, strict, 3, targetExhausted, 0, {} },
    });
    runCases<uint32_t, uint16_t>(convertUtf32ToUtf16, {
        { "pair in one unit", { 0x41, 0x1F600 }, strict, 2, targetExhausted, 1, { 0x41 } },
        { "no room at all", { 0x41 }, strict, 0, targetExhausted, 0, {} },
    });
    runCases<uint8_t, uint16_t>(convertUtf8ToUtf16, {
        { "pair in one unit", { 0xF0, 0x9F, 0x98, 0x80 }, strict, 1, targetExhausted, 0, {} },
        { "no room at all", { 0xC3, 0xA9 }, strict, 0, targetExhausted, 0, {} },
    });
    runCases<uint16_t, uint32_t>(convertUtf16ToUtf32, {
        { "pair with no room", { 0x41, 0xD83D, 0xDE00 }, strict, 1, targetExhausted, 1, { 0x41 } },
    });
    runCases<uint8_t, uint32_t>(convertUtf8ToUtf32, {
        { "no room at all", { 0xE2, 0x82, 0xAC }, strict, 0, targetExhausted, 0, {} },
    });
}

// A sequence cut off by the end of the source gives sourceExhausted in both modes, with consumed
// left at the start of the incomplete sequence and nothing of it written.
TEST(UnicodeConverters, TruncatedSource)
{
    for (int flags : { strict, lenient })
    {
        runCases<uint8_t, uint32_t>(convertUtf8ToUtf32, {
            { "three-byte cut after two", { 0x41, 0xE2, 0x82 }, flags, 16, sourceExhausted, 1, { 0x41 } },
            { "four-byte cut after three", { 0xF0, 0x9F, 0x98 }, flags, 16, sourceExhausted, 0, {} },
        });
        runCases<uint8_t, uint16_t>(convertUtf8ToUtf16, {
            { "two-byte cut after one", { 0xC3 }, flags, 16, sourceExhausted, 0, {} },
        });
        runCases<uint16_t, uint8_t>(convertUtf16ToUtf8, {
            { "high surrogate last", { 0x41, 0xD83D }, flags, 16, sourceExhausted, 1, { 0x41 } },
        });
        runCases<uint16_t, uint32_t>(convertUtf16ToUtf32, {
            { "high surrogate last", { 0xD83D }, flags, 16, sourceExhausted, 0, {} },
        });
    }
}

// Checks both the pointer-range form and the length form of the UTF-8 legality test against the
// same table.
TEST(UnicodeConverters, Utf8Legality)
{
    struct LegalityCase
    {
        Bytes bytes;
        bool legal;
    };
    // The rows sit on either side of each UTF-8 rule: C1 BF and E0 9F 80 and F0 8F are overlong
    // forms, C2 80 and E0 A0 80 and F0 90 80 80 are the smallest legal forms, ED 9F BF is the last
    // value below the surrogates and ED A0 80 the first surrogate, F4 8F BF BF is U+10FFFF and F4
    // 90 80 80 lies above it.
    const LegalityCase cases[] = {
        { { 0x41 }, true },                   { { 0x80 }, false },                  { { 0xC1, 0xBF }, false },
        { { 0xC2, 0x80 }, true },             { { 0xC2, 0xC0 }, false },            { { 0xE0, 0x9F, 0x80 }, false },
        { { 0xE0, 0xA0, 0x80 }, true },       { { 0xED, 0x9F, 0xBF }, true },       { { 0xED, 0xA0, 0x80 }, false },
        { { 0xF0, 0x8F, 0xBF, 0xBF }, false }, { { 0xF0, 0x90, 0x80, 0x80 }, true }, { { 0xF4, 0x8F, 0xBF, 0xBF }, true },
        { { 0xF4, 0x90, 0x80, 0x80 }, false }, { { 0xF5, 0x80, 0x80, 0x80 }, false }, { { 0xE2, 0x82, 0x41 }, false },
        { { 0xF8, 0x88, 0x80, 0x80, 0x80 }, false },
    };
    for (const LegalityCase& c : cases)
    {
        // Rows have no names, so the lead byte in hex and the length identify a failing row.
        SCOPED_TRACE(testing::Message() << std::hex << int(c.bytes[0]) << " length " << c.bytes.size());
        EXPECT_EQ(isLegalUtf8Sequence(c.bytes.data(), c.bytes.data() + c.bytes.size()), c.legal);
        // The length form is called only for sequences of at most four bytes, so the five-byte F8
        // row checks only the range form.
        if (c.bytes.size() <= 4)
        {
            EXPECT_EQ(isLegalUtf8(c.bytes.data(), static_cast<int>(c.bytes.size())), c.legal);
        }
    }
    const Bytes euro { 0xE2, 0x82, 0xAC };
    // A valid three-byte sequence cut to two bytes is illegal, and so are an empty range and a
    // length of zero.
    EXPECT_FALSE(isLegalUtf8Sequence(euro.data(), euro.data() + 2));
    EXPECT_FALSE(isLegalUtf8Sequence(euro.data(), euro.data()));
    EXPECT_FALSE(isLegalUtf8(euro.data(), 0));
}
} // namespace d1framework
