#include "tandemAU/MacOSException.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace d1tandem;

TEST(MacOSExceptionTest, DescribesItsStatus)
{
    const MacOSException fileNotFound(-43);
    EXPECT_EQ(fileNotFound.getStatus(), -43);
    EXPECT_STREQ(fileNotFound.what(), "Mac OS error code -43");
    // A 16-bit file-manager code keeps its sign when widened.
    const std::int16_t endOfFile = -39;
    EXPECT_STREQ(MacOSException(endOfFile).what(), "Mac OS error code -39");
}
