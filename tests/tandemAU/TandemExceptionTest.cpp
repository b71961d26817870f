/*
 * Checks that TandemException keeps at most 255 characters of its message, keeps a shorter one
 * whole and reads a null message as empty. It also checks that FormatException and EOFException
 * derive from it and MacOSException does not.
 */
#include "tandemAU/TandemException.h"

#include "tandemAU/MacOSException.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

using namespace d1tandem;

TEST(TandemExceptionTest, KeepsAtMost255Characters)
{
    const std::string longText(300, 'x');
    EXPECT_EQ(std::string(TandemException(longText.c_str()).what()), std::string(255, 'x'));
    EXPECT_STREQ(TandemException("VST could not open editor").what(), "VST could not open editor");
    EXPECT_STREQ(TandemException(nullptr).what(), "");
}

TEST(TandemExceptionTest, FormatAndEndOfFileAreTandemExceptionsAndMacOSIsNot)
{
    static_assert(std::is_base_of_v<TandemException, FormatException>);
    static_assert(std::is_base_of_v<TandemException, EOFException>);
    static_assert(!std::is_base_of_v<TandemException, MacOSException>);
    // Caught through the base reference, the end-of-file error still gives its own text.
    try
    {
        throw EOFException("End of file error");
    }
    catch (const TandemException& e)
    {
        EXPECT_STREQ(e.what(), "End of file error");
    }
}
