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
    logStringArray(nullptr, 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "first\n\nthird %d\n");
}
} // namespace d1framework
