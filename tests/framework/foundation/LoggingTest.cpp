/*
 * Checks the logging helpers by capturing the standard streams: logMessage writes text unformatted
 * to stderr with one newline, logStringArray logs each String in turn, and printStackSize writes
 * one line to stdout.
 */
#include "framework/foundation/Logging.h"

#include "framework/foundation/String.h"

#include <gtest/gtest.h>

#include <string>

namespace d1framework
{
TEST(Logging, WritesTextAsItStandsOneLineEach)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    // A text that already ends in a newline gets no second one, and a null text writes nothing,
    // not even the newline.
    const Case cases[] = {
        { "plain", "plain\n" },
        { "100% %s %i %n", "100% %s %i %n\n" }, // never a format
        { "ends\n", "ends\n" },
        { "", "\n" },
        { "gr\xC3\xBC\xC3\x9F" "e", "gr\xC3\xBC\xC3\x9F" "e\n" },
        { nullptr, "" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        testing::internal::CaptureStderr();
        logMessage(c.text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
    }
}

TEST(Logging, StringArrayLogsEachElementInOrder)
{
    const String strings[] = { String("first"), String(), String("third %d") };
    testing::internal::CaptureStderr();
    logStringArray(strings, 3);
    // A null array writes nothing whatever count is given, so only the three lines from the first
    // call reach stderr.
    logStringArray(nullptr, 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "first\n\nthird %d\n");
}

TEST(Logging, StackSizeLineGoesToStandardOutput)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    printStackSize();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::string prefix = "Current stack size: ";
    ASSERT_GT(printed.size(), prefix.size() + 1) << printed;
    EXPECT_EQ(printed.substr(0, prefix.size()), prefix);
    EXPECT_EQ(printed.back(), '\n');
    const std::string number = printed.substr(prefix.size(), printed.size() - prefix.size() - 1);
    // The number may carry a minus sign, so only digits and '-' are allowed between the prefix and
    // the final newline.
    EXPECT_EQ(number.find_first_not_of("-0123456789"), std::string::npos) << printed;
}
} // namespace d1framework
