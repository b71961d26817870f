#include "framework/foundation/String.h"

#include "framework/foundation/StringComparator.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace d1framework
{
namespace
{
/** The two forms of the empty text: no record, and a record holding "". */
std::vector<String> bothEmptyForms()
{
    const String emptyRecord = String("a").removeRange(0, 1);
    return { String(), emptyRecord };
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
    const String shared = original;
    String privateCopy;
    privateCopy.assignCopyOf(original);

    original += "def";
    EXPECT_STREQ(shared.toUTF8(), "abc");
    original.insert(0, "x");
    original = String("other");
    EXPECT_STREQ(shared.toUTF8(), "abc");
    EXPECT_STREQ(privateCopy.toUTF8(), "abc");
    EXPECT_NE(privateCopy.toUTF8(), shared.toUTF8());

    String a("first"), b("second");
    a.swapWith(b);
    EXPECT_STREQ(a.toUTF8(), "second");
    EXPECT_STREQ(b.toUTF8(), "first");

    String self("self");
    const String& alias = self;
    self = alias;
    EXPECT_STREQ(self.toUTF8(), "self");
    self.assignCopyOf(alias);
    EXPECT_STREQ(self.toUTF8(), "self");
}

TEST(String, LengthCountsCodePointsUpToAMalformedSequence)
{
    EXPECT_EQ(String("h\xC3\xA9llo").length(), 5);
    EXPECT_EQ(String("\xF0\x9F\x98\x80!").length(), 2);
    EXPECT_EQ(String("\x61\xC3\x41\x62").length(), 1);
    EXPECT_EQ(String("\x61\xC3\x41\x62").getNumBytes(), 4);
}

TEST(String, ComparesBytesUpToTheNul)
{
    const String text("abc");
    EXPECT_TRUE(text == "abc");
    EXPECT_TRUE(text == "abc\0zzz");
    EXPECT_FALSE(text == "ab");
    EXPECT_TRUE(text != "abd");
    EXPECT_TRUE(text < "abd");
    EXPECT_TRUE(text > "ab");
    EXPECT_TRUE(text > nullptr);
    EXPECT_FALSE(String() < nullptr);

    const StringComparator comparator;
    EXPECT_EQ(comparator.compare(String("Hello"), String("hELLO")), 0);
    EXPECT_LT(comparator.compare(String("abc"), String("ABD")), 0);
    EXPECT_GT(comparator.compare(String("b"), String()), 0);
}

TEST(String, CharPointerAndBufferCopy)
{
    const String text("a\xC3\xA9z");
    EXPECT_STREQ(text.getCharPointer(1), "\xC3\xA9z");
    EXPECT_STREQ(text.getCharPointer(2), "z");
    EXPECT_STREQ(text.getCharPointer(9), "");
    char buffer[8] = { 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x' };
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
    built += built.toUTF8();
    EXPECT_STREQ(built.toUTF8(), "x\xC3\xA9x\xC3\xA9");
}
} // namespace d1framework
