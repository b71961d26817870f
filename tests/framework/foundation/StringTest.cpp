/*
 * Pins down String, a text type holding UTF-8 bytes, through table-driven cases that cover
 * construction, searching, extracting, editing, case mapping, hex, durations and numbers. Search
 * offsets and several returned positions count bytes, while substring, insert, removeRange and the
 * case-mapping ranges count code points. Edits that walk the text stop at the first malformed
 * UTF-8 sequence. checkNumbers runs once as the program starts and once under a decimal-comma
 * locale, so number formatting and parsing must give the same text in both.
 */
#include "framework/foundation/String.h"

#include "framework/foundation/StringComparator.h"

#include "framework/foundation/CommaDecimalLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace d1framework
{
namespace
{
/** The two forms of the empty text: no record, and a record holding "". */
std::vector<String> bothEmptyForms()
{
    // Removing the only character is the route used to get the second empty form.
    const String emptyRecord = String("a").removeRange(0, 1);
    return { String(), emptyRecord };
}

/** Number formatting and parsing that must read the same in every locale. */
void checkNumbers()
{
    struct FormatCase
    {
        double value;
        int decimals;
        const char* expected;
    };
    // Decimals are capped at 99: asking for 150 gives the same 99 zeros as asking for 99.
    const std::string hundredDecimals = "1." + std::string(99, '0');
    // -1 decimals gives six. Rounding follows the binary value, half to even, so 2.5 at 0 decimals
    // gives 2 and -0.25 at 1 gives -0.2. 0.1 at 20 decimals shows the stored binary value, and
    // 1e21 is written in full, not in exponent form.
    const FormatCase formatCases[] = {
        { 3.14159, 2, "3.14" },
        { 3.14159, -1, "3.141590" },
        { 3.14159, 0, "3" },
        { 2.5, 0, "2" },
        { -0.25, 1, "-0.2" },
        { 0.1, 20, "0.10000000000000000555" },
        { 1.0, 99, hundredDecimals.c_str() },
        { 1.0, 150, hundredDecimals.c_str() },
        { 1e21, 0, "1000000000000000000000" },
    };
    for (const FormatCase& c : formatCases)
    {
        SCOPED_TRACE(testing::Message() << c.value << " with " << c.decimals << " decimals");
        EXPECT_STREQ(String(c.value, c.decimals).toUTF8(), c.expected);
    }
    EXPECT_STREQ(String(0.5f, 1).toUTF8(), "0.5");

    // The longest fixed text there is: a sign, 309 digits, the point and 99 decimals.
    const String longest(-1.7976931348623157e308, 150);
    // 1 + 309 + 1 + 99 = 410 bytes, so any C buffer holding a fixed-format number needs 411 with
    // the NUL.
    EXPECT_EQ(longest.getNumBytes(), 1 + 309 + 1 + 99);
    EXPECT_TRUE(longest.startsWith("-17976931348623157"));
    EXPECT_TRUE(longest.endsWith(("." + std::string(99, '0')).c_str()));

    EXPECT_STREQ(String(0).toUTF8(), "0");
    EXPECT_STREQ(String(-42).toUTF8(), "-42");
    // INT_MIN, whose magnitude is not a positive int, still prints all ten digits and its sign.
    EXPECT_STREQ(String(INT_MIN).toUTF8(), "-2147483648");

    struct ParseCase
    {
        const char* text;
        double doubleValue;
        int intValue;
    };
    // getDoubleValue skips leading spaces and reads as far as a number goes, so " -2.25e1x" gives
    // -22.5. It takes no comma in any locale, so "0,5" gives 0. getIntValue reads digits only, so
    // "3.9" gives 3 and "1e3" gives 1, and it clamps out-of-range values to INT_MAX or INT_MIN.
    // getFloatValue equals the double cast to float.
    const ParseCase parseCases[] = {
        { "0.5", 0.5, 0 },
        { " -2.25e1x", -22.5, -2 },
        { "0,5", 0.0, 0 },
        { "+8", 8.0, 8 },
        { "3.9", 3.9, 3 },
        { "1e3", 1000.0, 1 },
        { "abc", 0.0, 0 },
        { "99999999999", 99999999999.0, INT_MAX },
        { "-99999999999", -99999999999.0, INT_MIN },
    };
    for (const ParseCase& c : parseCases)
    {
        SCOPED_TRACE(c.text);
        const String text(c.text);
        EXPECT_EQ(text.getDoubleValue(), c.doubleValue);
        EXPECT_EQ(text.getFloatValue(), static_cast<float>(c.doubleValue));
        EXPECT_EQ(text.getIntValue(), c.intValue);
    }
}
} // namespace

TEST(String, ConstructsFromBytes)
{
    struct Case
    {
        const char* name;
        String value;
        const char* expected;
    };
    const char* hello = "hello";
    // A range is a byte start and count that stops at the first NUL: "hi" with count 10 gives
    // "hi". A negative start or count, a start on or past the NUL, or a null pointer gives the
    // empty text.
    const Case cases[] = {
        { "plain", String("h\xC3\xA9llo"), "h\xC3\xA9llo" },
        { "null", String(static_cast<const char*>(nullptr)), "" },
        { "range", String(hello, 1, 3), "ell" },
        { "zero count", String(hello, 1, 0), "" },
        { "count past the NUL", String("hi", 0, 10), "hi" },
        { "start on the NUL", String("hi", 2, 1), "" },
        { "negative count", String(hello, 1, -1), "" },
        { "negative start", String(hello, -1, 2), "" },
        { "start past the NUL", String("hi", 5, 1), "" },
        { "null range", String(nullptr, 0, 3), "" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.value.toUTF8(), c.expected);
        EXPECT_EQ(c.value.getNumBytes(), static_cast<int>(std::strlen(c.expected)));
    }
}

TEST(String, BothEmptyFormsBehaveAlike)
{
    // Callers that test for emptiness must not use search results. An empty text is not matched by
    // startsWith("") or contains(""), and indexOf gives -1, yet endsWith("") is true. toUTF16
    // gives a pointer to a 0 unit, but toUTF32 gives null, so its result must be checked.
    for (const String& empty : bothEmptyForms())
    {
        EXPECT_TRUE(empty.isEmpty());
        EXPECT_STREQ(empty.toUTF8(), "");
        EXPECT_EQ(empty.getNumBytes(), 0);
        EXPECT_EQ(empty.length(), 0);
        EXPECT_TRUE(empty == "");
        EXPECT_TRUE(empty == nullptr);
        EXPECT_STREQ(empty.getCharPointer(3), "");
        EXPECT_EQ(empty.toUTF16()[0], 0);
        EXPECT_EQ(empty.toUTF32(), nullptr);
        EXPECT_FALSE(empty.startsWith(""));
        EXPECT_FALSE(empty.contains(""));
        EXPECT_TRUE(empty.endsWith(""));
        EXPECT_EQ(empty.indexOf(0, ""), -1);
        EXPECT_EQ(empty.findCharacterPosition('a', 0, true), nullptr);
        EXPECT_EQ(empty.findFirstOfAny("a", true), nullptr);
        EXPECT_TRUE(empty.substring(0, -1).isEmpty());
        EXPECT_TRUE(empty.toUpperCase(0, -1).isEmpty());
        EXPECT_TRUE(empty.replace("a", "b", false).isEmpty());
        EXPECT_TRUE((empty + "").isEmpty());
        EXPECT_STREQ((empty + "x").toUTF8(), "x");
        EXPECT_EQ(empty.getIntValue(), 0);
        EXPECT_EQ(empty.getDoubleValue(), 0.0);
        EXPECT_EQ(empty.getHexValue(), 0u);
    }
}

TEST(String, CopiesKeepTheirValueWhenTheOriginalChanges)
{
    String original("abc");
    // A copy made by construction shares the record, as ConvertsToWideText shows, yet each later
    // change to original (+=, insert, assignment) leaves it as "abc".
    const String shared = original;
    String privateCopy;
    privateCopy.assignCopyOf(original);

    original += "def";
    EXPECT_STREQ(shared.toUTF8(), "abc");
    original.insert(0, "x");
    original = String("other");
    EXPECT_STREQ(shared.toUTF8(), "abc");
    EXPECT_STREQ(privateCopy.toUTF8(), "abc");
    // assignCopyOf makes a buffer of its own, so its pointer differs from the shared copy's even
    // though the texts are equal.
    EXPECT_NE(privateCopy.toUTF8(), shared.toUTF8());

    String a("first"), b("second");
    a.swapWith(b);
    EXPECT_STREQ(a.toUTF8(), "second");
    EXPECT_STREQ(b.toUTF8(), "first");

    String self("self");
    const String& alias = self;
    // Assigning from an alias of itself, by either route, must keep the text. Letting go of the
    // old record before reading the source would lose it.
    self = alias;
    EXPECT_STREQ(self.toUTF8(), "self");
    self.assignCopyOf(alias);
    EXPECT_STREQ(self.toUTF8(), "self");
}

TEST(String, LengthCountsCodePointsUpToAMalformedSequence)
{
    // length counts code points: a four-byte sequence plus '!' counts 2.
    EXPECT_EQ(String("h\xC3\xA9llo").length(), 5);
    EXPECT_EQ(String("\xF0\x9F\x98\x80!").length(), 2);
    // In 61 C3 41 62, the lead byte C3 is not followed by a continuation byte, so counting stops
    // after 'a' at 1. getNumBytes still reports all 4 bytes.
    EXPECT_EQ(String("\x61\xC3\x41\x62").length(), 1);
    EXPECT_EQ(String("\x61\xC3\x41\x62").getNumBytes(), 4);
}

TEST(String, ComparesBytesUpToTheNul)
{
    const String text("abc");
    EXPECT_TRUE(text == "abc");
    // Comparison stops at the NUL ending the C string, so "abc\0zzz" equals "abc".
    EXPECT_TRUE(text == "abc\0zzz");
    EXPECT_FALSE(text == "ab");
    EXPECT_TRUE(text != "abd");
    EXPECT_TRUE(text < "abd");
    EXPECT_TRUE(text > "ab");
    // A null pointer compares as the empty text: below any non-empty String, and not below
    // String().
    EXPECT_TRUE(text > nullptr);
    EXPECT_FALSE(String() < nullptr);

    const StringComparator comparator;
    // StringComparator ignores the case of the letters compared here, and puts the empty String
    // below "b".
    EXPECT_EQ(comparator.compare(String("Hello"), String("hELLO")), 0);
    EXPECT_LT(comparator.compare(String("abc"), String("ABD")), 0);
    EXPECT_GT(comparator.compare(String("b"), String()), 0);
}

TEST(String, CharPointerAndBufferCopy)
{
    const String text("a\xC3\xA9z");
    // getCharPointer takes a code-point index and returns a pointer into the text. Index 1 lands
    // on the two-byte sequence, index 2 on 'z', and an index past the end gives "" rather than
    // null.
    EXPECT_STREQ(text.getCharPointer(1), "\xC3\xA9z");
    EXPECT_STREQ(text.getCharPointer(2), "z");
    EXPECT_STREQ(text.getCharPointer(9), "");
    char buffer[8] = { 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x' };
    // copyToBuffer writes the bytes and the NUL, so the buffer needs getNumBytes() + 1 bytes, 5
    // here. The empty String still writes the NUL.
    text.copyToBuffer(buffer);
    EXPECT_STREQ(buffer, "a\xC3\xA9z");
    String().copyToBuffer(buffer);
    EXPECT_STREQ(buffer, "");
}

TEST(String, Concatenates)
{
    EXPECT_STREQ((String("ab") + "cd").toUTF8(), "abcd");
    EXPECT_STREQ((String("ab") + nullptr).toUTF8(), "ab");
    EXPECT_TRUE((String() + nullptr).isEmpty());

    String built;
    built += "";
    EXPECT_TRUE(built.isEmpty());
    built += "x";
    built += "\xC3\xA9";
    EXPECT_STREQ(built.toUTF8(), "x\xC3\xA9");
    // The source is the String's own buffer, read during the append that grows it, and the text
    // must come out doubled.
    built += built.toUTF8();
    EXPECT_STREQ(built.toUTF8(), "x\xC3\xA9x\xC3\xA9");
}

TEST(String, SearchesByteOffsets)
{
    struct Case
    {
        int fromByte;
        const char* pattern;
        int expected;
    };
    const String text("abcabc");
    // indexOf starts at a byte offset. An empty or null pattern is found at any offset below the
    // length, but not at the length itself: 6 gives -1. A negative start, a start past the text,
    // or a pattern longer than what remains also gives -1.
    const Case cases[] = {
        { 0, "bc", 1 },  { 2, "bc", 4 },  { 5, "bc", -1 },  { 0, "x", -1 },    { 0, "abcabcd", -1 },
        { 0, "", 0 },    { 5, "", 5 },    { 6, "", -1 },     { 6, "c", -1 },    { 7, "c", -1 },
        { -1, "a", -1 }, { 3, "abc", 3 }, { 0, nullptr, 0 }, { INT_MAX, "", -1 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.fromByte << " " << (c.pattern != nullptr ? c.pattern : "(null)"));
        EXPECT_EQ(text.indexOf(c.fromByte, c.pattern), c.expected);
    }

    EXPECT_TRUE(text.startsWith("abc"));
    EXPECT_TRUE(text.startsWith(""));
    EXPECT_FALSE(text.startsWith("bc"));
    EXPECT_FALSE(text.startsWith("abcabcabc"));
    EXPECT_TRUE(text.contains("ca"));
    EXPECT_TRUE(text.contains(""));
    EXPECT_FALSE(text.contains("cb"));
    EXPECT_TRUE(text.endsWith("bc"));
    EXPECT_TRUE(text.endsWith(""));
    EXPECT_TRUE(text.endsWith("abcabc"));
    EXPECT_FALSE(text.endsWith("xabcabc"));
    EXPECT_FALSE(text.endsWith("ab"));
}

TEST(String, SearchesCodePoints)
{
    // Bytes: a 0, / 1, the two-byte character 2 and 3, / 4, c 5, / 6, NUL 7.
    const String text("a/\xC3\xA9/c/");
    EXPECT_TRUE(text.containsChar(0xE9));
    EXPECT_FALSE(text.containsChar('z'));
    EXPECT_FALSE(text.containsChar(0));
    // indexOfChar takes a code point and answers in bytes, so 'c' is at 5 although it is the fifth
    // code point.
    EXPECT_EQ(text.indexOfChar(0xE9), 2);
    EXPECT_EQ(text.indexOfChar('c'), 5);
    EXPECT_EQ(text.indexOfChar('z'), -1);
    EXPECT_EQ(text.countOccurrences('/'), 3);
    EXPECT_EQ(text.countOccurrences('z'), 0);

    struct Case
    {
        int occurrence;
        bool atStart;
        int expectedOffset;
    };
    // occurrence counts from 0. A negative value or one beyond the count falls back to the last
    // '/', at 6. With atStart false the pointer sits just past the character, which for the last
    // '/' is the NUL at 7.
    const Case cases[] = {
        { 0, true, 1 },  { 0, false, 2 }, { 1, true, 4 },  { 2, false, 7 },
        { 3, true, 6 },  { 99, true, 6 }, { -1, true, 6 }, { -1, false, 7 },
        { INT_MIN, true, 6 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.occurrence << (c.atStart ? " at start" : " after"));
        const char* found = text.findCharacterPosition('/', c.occurrence, c.atStart);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found - text.toUTF8(), c.expectedOffset);
    }
    // An absent character gives null even for "the last occurrence".
    EXPECT_EQ(text.findCharacterPosition('z', -1, true), nullptr);

    // The set matches by code point, and atStart false steps over the whole two-byte match, from 2
    // to 4. An empty set matches nothing.
    EXPECT_EQ(text.findFirstOfAny("c\xC3\xA9", true) - text.toUTF8(), 2);
    EXPECT_EQ(text.findFirstOfAny("c\xC3\xA9", false) - text.toUTF8(), 4);
    EXPECT_EQ(text.findFirstOfAny("xyz", true), nullptr);
    EXPECT_EQ(text.findFirstOfAny("", true), nullptr);
}

TEST(String, Extracts)
{
    struct Case
    {
        const char* name;
        String result;
        const char* expected;
    };
    const String abc("abc");
    const String path("a/b/c");
    const String accented("h\xC3\xA9llo");
    // substring takes code-point positions, with end -1 meaning the end. A reversed range or a
    // negative start gives empty. The occurrence number works as in findCharacterPosition: -1 or
    // beyond the count means the last. An absent character gives the whole text for both upTo and
    // from. fromFirstOccurrenceOf with an absent substring gives empty, while
    // upToFirstOccurrenceOf gives the whole text, and an empty substring matches at 0.
    const Case cases[] = {
        { "substring to the end", abc.substring(1, -1), "bc" },
        { "substring of nothing", abc.substring(2, 2), "" },
        { "substring reversed", abc.substring(2, 1), "" },
        { "substring past the end", abc.substring(1, 10), "bc" },
        { "substring starting past the end", abc.substring(5, 10), "" },
        { "substring of negative start", abc.substring(-1, 2), "" },
        { "substring of code points", accented.substring(1, 3), "\xC3\xA9l" },
        { "up to the last slash", path.upToOccurrenceOf('/', -1, false), "a/b" },
        { "up to and with the first slash", path.upToOccurrenceOf('/', 0, true), "a/" },
        { "up to the second slash", path.upToOccurrenceOf('/', 1, false), "a/b" },
        { "up to a slash beyond the count", path.upToOccurrenceOf('/', 7, false), "a/b" },
        { "up to an absent char", path.upToOccurrenceOf('x', 0, false), "a/b/c" },
        { "up to a leading char", path.upToOccurrenceOf('a', 0, false), "" },
        { "from the first slash", path.fromOccurrenceOf('/', 0, false), "b/c" },
        { "from and with the first slash", path.fromOccurrenceOf('/', 0, true), "/b/c" },
        { "from the last slash", path.fromOccurrenceOf('/', -1, false), "c" },
        { "from an absent char", path.fromOccurrenceOf('x', 0, false), "a/b/c" },
        { "from a trailing char", abc.fromOccurrenceOf('c', 0, false), "" },
        { "up to any of", path.upToFirstOccurrenceOfAny("/c", false), "a" },
        { "up to and with any of", path.upToFirstOccurrenceOfAny("/c", true), "a/" },
        { "up to none of", path.upToFirstOccurrenceOfAny("xy", false), "a/b/c" },
        { "from a substring", path.fromFirstOccurrenceOf("/b", false), "/c" },
        { "from and with a substring", path.fromFirstOccurrenceOf("/b", true), "/b/c" },
        { "from an absent substring", path.fromFirstOccurrenceOf("zz", true), "" },
        { "from an empty substring", path.fromFirstOccurrenceOf("", false), "a/b/c" },
        { "up to a substring", path.upToFirstOccurrenceOf("/b", false), "a" },
        { "up to and with a substring", path.upToFirstOccurrenceOf("/b", true), "a/b" },
        { "up to an absent substring", path.upToFirstOccurrenceOf("zz", false), "a/b/c" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.result.toUTF8(), c.expected);
    }
}

TEST(String, SplitsAtTheFirstOccurrence)
{
    String before("old"), after("old");
    String("key=a=b").splitAtFirstOccurrenceOf('=', before, after);
    EXPECT_STREQ(before.toUTF8(), "key");
    EXPECT_STREQ(after.toUTF8(), "a=b");

    // When the separator is absent, both outputs are cleared whatever they held, and code point 0
    // counts as absent.
    for (uint32_t absent : { static_cast<uint32_t>('='), 0u })
    {
        before = "old";
        after = "old";
        String("no equals").splitAtFirstOccurrenceOf(absent, before, after);
        EXPECT_TRUE(before.isEmpty());
        EXPECT_TRUE(after.isEmpty());
    }

    String both("left|right");
    String right;
    // The source is also an output, and the split still gives left and right, so it must not
    // overwrite the source before reading both parts.
    both.splitAtFirstOccurrenceOf('|', both, right);
    EXPECT_STREQ(both.toUTF8(), "left");
    EXPECT_STREQ(right.toUTF8(), "right");
}

TEST(String, Inserts)
{
    struct Case
    {
        const char* text;
        int index;
        const char* inserted;
        const char* expected;
    };
    // insert takes a code-point index clamped to the end: 2 and 50 on "ab" both append, and 3 on
    // the empty text gives "x". Index 1 in the two-character text lands between the sequences.
    // Empty and null insertions change nothing.
    const Case cases[] = {
        { "bc", 0, "a", "abc" },
        { "\xC3\xA9\xC3\xA9", 1, "-", "\xC3\xA9-\xC3\xA9" },
        { "ab", 2, "c", "abc" },
        { "ab", 50, "c", "abc" },
        { "", 3, "x", "x" },
        { "ab", 1, "", "ab" },
        { "ab", 1, nullptr, "ab" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.text << " at " << c.index);
        String text(c.text);
        text.insert(c.index, c.inserted);
        EXPECT_STREQ(text.toUTF8(), c.expected);
    }
    String empty;
    empty.insert(0, "");
    EXPECT_TRUE(empty.isEmpty());
}

TEST(String, RemovesAndReplaces)
{
    struct Case
    {
        const char* name;
        String result;
        const char* expected;
    };
    const String text("h\xC3\xA9llo");
    // C3 followed by 41 is malformed, because the lead byte lacks its continuation.
    const String broken("ab\xC3\x41xy");
    // removeRange takes a code-point start and count, so (1,2) drops the two-byte character and
    // the first l, and (3,99) stops at the end. Replacing with 0 ends the text at the first match,
    // while 0 as the target is not found. replace scans left to right and resumes after each
    // match, so "aaa" gives "ba". An empty pattern replaces nothing. On broken, removeCharacter
    // and replace-all drop everything from the malformed byte on, while replace-first copies the
    // rest untouched.
    const Case cases[] = {
        { "range in the middle", text.removeRange(1, 2), "hlo" },
        { "range past the end", text.removeRange(3, 99), "h\xC3\xA9l" },
        { "range starting past the end", text.removeRange(9, 1), "h\xC3\xA9llo" },
        { "empty range", text.removeRange(1, 0), "h\xC3\xA9llo" },
        { "range of negative start", text.removeRange(-1, 2), "h\xC3\xA9llo" },
        { "last character", text.dropLastCharacter(), "h\xC3\xA9ll" },
        { "last multi-byte character", String("a\xC3\xA9").dropLastCharacter(), "a" },
        { "a character", text.removeCharacter('l'), "h\xC3\xA9o" },
        { "an accented character", text.removeCharacter(0xE9), "hllo" },
        { "code point 0", text.removeCharacter(0), "h\xC3\xA9llo" },
        { "a set", text.removeCharacters("lo\xC3\xA9"), "h" },
        { "an empty set", text.removeCharacters(""), "h\xC3\xA9llo" },
        { "a character replaced", text.replaceCharacter('l', 'L'), "h\xC3\xA9LLo" },
        { "by a multi-byte one", text.replaceCharacter('o', 0x20AC), "h\xC3\xA9ll\xE2\x82\xAC" },
        { "replaced by 0", text.replaceCharacter('l', 0), "h\xC3\xA9" },
        { "0 replaced", text.replaceCharacter(0, 'x'), "h\xC3\xA9llo" },
        { "walking edits end at a broken sequence", broken.removeCharacter('x'), "ab" },
        { "replace all", String("abcab").replace("ab", "x", false), "xcx" },
        { "replace the first", String("abcab").replace("ab", "x", true), "xcab" },
        { "replace with nothing", String("abcab").replace("ab", "", false), "c" },
        { "replace with null", String("abcab").replace("ab", nullptr, false), "c" },
        { "replace without match", String("abcab").replace("zz", "x", false), "abcab" },
        { "replace an empty pattern", String("abcab").replace("", "x", false), "abcab" },
        { "replace does not overlap", String("aaa").replace("aa", "b", false), "ba" },
        { "replace grows the text", String("a.b").replace(".", "\xC3\xA9\xC3\xA9", false), "a\xC3\xA9\xC3\xA9" "b" },
        { "replace at the end", String("xab").replace("ab", "!", false), "x!" },
        { "replace the first keeps the rest as is", broken.replace("a", "A", true), "Ab\xC3\x41xy" },
        { "replace all ends at a broken sequence", broken.replace("a", "A", false), "Ab" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.result.toUTF8(), c.expected);
    }
    EXPECT_TRUE(String("a").dropLastCharacter().isEmpty());
    EXPECT_TRUE(String("aaa").removeCharacter('a').isEmpty());
}

TEST(String, MapsCase)
{
    struct Pair
    {
        uint32_t upper;
        uint32_t lower;
    };
    // Each pair must map both ways. Besides the ASCII letters, the table includes values above
    // 127.
    const Pair pairs[] = {
        { 'A', 'a' }, { 'Z', 'z' }, { 128, 135 }, { 142, 132 }, { 143, 134 }, { 144, 130 },
        { 146, 145 }, { 153, 148 }, { 154, 129 }, { 165, 164 },
    };
    for (const Pair& p : pairs)
    {
        SCOPED_TRACE(p.upper);
        EXPECT_EQ(toLowerCodePoint(p.upper), p.lower);
        EXPECT_EQ(toUpperCodePoint(p.lower), p.upper);
    }
    // These values must map to themselves in both directions.
    for (uint32_t unchanged : { 0u, static_cast<uint32_t>('@'), static_cast<uint32_t>('['), 0xC9u, 0xE9u, 233u, 0x1F600u })
    {
        SCOPED_TRACE(unchanged);
        EXPECT_EQ(toLowerCodePoint(unchanged), unchanged);
        EXPECT_EQ(toUpperCodePoint(unchanged), unchanged);
    }

    const String text("Hello W\xC3\xB6rld \xC2\xA5");
    // The range is code-point start and end, end exclusive, with -1 meaning the end: (1,3) changes
    // only e and l. A reversed range or a negative start leaves the text as it is. Multi-byte
    // characters go through the same table, so the last one lowers from 165 to 164, while the one
    // after W maps to itself.
    EXPECT_STREQ(text.toUpperCase(0, -1).toUTF8(), "HELLO W\xC3\xB6RLD \xC2\xA5");
    EXPECT_STREQ(text.toLowerCase(0, -1).toUTF8(), "hello w\xC3\xB6rld \xC2\xA4");
    EXPECT_STREQ(text.toUpperCase(1, 3).toUTF8(), "HELlo W\xC3\xB6rld \xC2\xA5");
    EXPECT_STREQ(text.toUpperCase(3, 1).toUTF8(), "Hello W\xC3\xB6rld \xC2\xA5");
    EXPECT_STREQ(text.toLowerCase(-1, -1).toUTF8(), "Hello W\xC3\xB6rld \xC2\xA5");
}

TEST(String, FormatsDurations)
{
    struct Case
    {
        int seconds;
        const char* expected;
    };
    // The leading field is unpadded and the rest have two digits: 61 is 1:01 and 3661 is 1:01:01.
    // A fourth field starts at 216000 seconds, so its unit is 60 hours. Zero and negative values
    // give the empty text.
    const Case cases[] = {
        { 0, "" },         { 59, "59" },           { 60, "1:00" },    { 61, "1:01" },
        { 3600, "1:00:00" }, { 3661, "1:01:01" },    { 216000, "1:00:00:00" },
        { 216000 + 3661, "1:01:01:01" },            { -5, "" },          { -61, "" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.seconds);
        EXPECT_STREQ(String::formatDuration(c.seconds).toUTF8(), c.expected);
    }
}

TEST(String, WritesAndReadsHex)
{
    const uint8_t bytes[] = { 0x01, 0xAB, 0xF0 };
    // A third argument of 1 puts a space between bytes and 0 puts none. A count of 0 or below
    // gives empty. Integers print in uppercase at full width: 8 digits for uint32_t, 16 for
    // uint64_t.
    EXPECT_STREQ(String::toHexString(bytes, 2, 1).toUTF8(), "01 AB");
    EXPECT_STREQ(String::toHexString(bytes, 3, 0).toUTF8(), "01ABF0");
    EXPECT_TRUE(String::toHexString(bytes, 0, 1).isEmpty());
    EXPECT_TRUE(String::toHexString(bytes, -2, 1).isEmpty());
    EXPECT_STREQ(String::toHexString(uint32_t { 0x1A2B }).toUTF8(), "00001A2B");
    EXPECT_STREQ(String::toHexString(uint64_t { 0xFEDCBA9876543210u }).toUTF8(), "FEDCBA9876543210");

    struct Case
    {
        const char* text;
        uint64_t expected;
    };
    // Spaces are skipped, so " 1 2 " gives 0x12. The other cases fix how odd counts and non-hex
    // bytes come out. Of 18 digits only the last 16 remain, because the earlier ones shift out of
    // the 64 bits.
    const Case cases[] = {
        { "ff 01", 0xFF01 },  { "FF01", 0xFF01 }, { "abc", 0 },   { "zz", 0 },     { "0g", 0 },
        { "", 0 },            { " 1 2 ", 0x12 },  { "\xC3\xA9" "1", 0x01 },
        { "0123456789abcdef01", 0x23456789ABCDEF01u },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(String(c.text).getHexValue(), c.expected);
    }
}

TEST(String, ConvertsToWideText)
{
    const String text("a\xC3\xA9\xF0\x9F\x98\x80");
    const uint16_t* utf16 = text.toUTF16();
    EXPECT_EQ(String::utf16Length(utf16), 3);
    EXPECT_EQ(utf16[0], 'a');
    EXPECT_EQ(utf16[1], 0xE9);
    EXPECT_EQ(utf16[2], 0xF600); // one unit per code point: the low 16 bits
    const uint32_t* utf32 = text.toUTF32();
    ASSERT_NE(utf32, nullptr);
    // toUTF32 keeps the full value, and both length functions count units up to the terminating 0.
    // A null pointer has length 0.
    EXPECT_EQ(String::utf32Length(utf32), 3);
    EXPECT_EQ(utf32[2], 0x1F600u);
    EXPECT_EQ(String::utf16Length(nullptr), 0);

    // The copies live in the shared record, so a copy of the String sees them too.
    const String shared = text;
    EXPECT_EQ(shared.toUTF32()[1], 0xE9u);
}

TEST(String, ConstructsFromWideText)
{
    // UTF-16 input joins a surrogate pair into one four-byte sequence. An unpaired high surrogate,
    // in the middle or at the end, becomes its own three-byte sequence.
    const uint16_t pair[] = { 'a', 0xD83D, 0xDE00, 0 };
    EXPECT_STREQ(String(pair).toUTF8(), "a\xF0\x9F\x98\x80");
    const uint16_t loneHigh[] = { 0xD800, 'A', 0 };
    EXPECT_STREQ(String(loneHigh).toUTF8(), "\xED\xA0\x80" "A");
    const uint16_t highAtTheEnd[] = { 'x', 0xD800, 0 };
    EXPECT_STREQ(String(highAtTheEnd).toUTF8(), "x\xED\xA0\x80");
    const uint16_t emptyUtf16[] = { 0 };
    EXPECT_TRUE(String(emptyUtf16).isEmpty());
    EXPECT_TRUE(String(static_cast<const uint16_t*>(nullptr)).isEmpty());

    // From UTF-32, a value above 0x10FFFF becomes U+FFFD, encoded as EF BF BD, and a lone low
    // surrogate is encoded as it stands.
    const uint32_t wide[] = { 0x1F600, 0x110000, 'A', 0xDC00, 0 };
    EXPECT_STREQ(String(wide).toUTF8(), "\xF0\x9F\x98\x80\xEF\xBF\xBD" "A\xED\xB0\x80");
    const uint32_t emptyUtf32[] = { 0 };
    EXPECT_TRUE(String(emptyUtf32).isEmpty());
}

TEST(String, CopiesUtf16WithinALimit)
{
    const uint16_t source[] = { 'a', 'b', 'c', 0 };
    struct Case
    {
        int maxUnits;
        std::vector<uint16_t> expected;
    };
    // At most maxUnits units are written, and the unit at maxUnits - 1 is 0. So 0 or below writes
    // nothing, 1 writes only the 0, and 3 writes two letters and the 0. With 5, both index 3 and
    // index 4 become 0.
    const Case cases[] = {
        { 0, { 9, 9, 9, 9, 9 } },
        { -1, { 9, 9, 9, 9, 9 } },
        { 1, { 0, 9, 9, 9, 9 } },
        { 3, { 'a', 'b', 0, 9, 9 } },
        { 4, { 'a', 'b', 'c', 0, 9 } },
        { 5, { 'a', 'b', 'c', 0, 0 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.maxUnits);
        std::vector<uint16_t> target(5, 9);
        String::copyUtf16(target.data(), source, c.maxUnits);
        EXPECT_EQ(target, c.expected);
    }
}

TEST(String, NumbersInTheCLocale)
{
    checkNumbers();
}

TEST(String, NumbersIgnoreTheHostLocale)
{
    const CommaDecimalLocale german;
    if (!german.isActive())
        GTEST_SKIP() << "no German locale is installed and none could be generated (install the locales package)";
    char printed[16];
    std::snprintf(printed, sizeof(printed), "%.1f", 0.5);
    // This proves the locale really changes printf output before checkNumbers runs; without it,
    // the test could pass without exercising a comma locale.
    ASSERT_STREQ(printed, "0,5") << "the locale in force does not use a decimal comma";
    checkNumbers();
}
} // namespace d1framework
