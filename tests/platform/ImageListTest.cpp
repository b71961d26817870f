#include "platform/ImageList.h"

#include "platform/CoreFoundation.h"

#include <gtest/gtest.h>

#include <cstring>

namespace d1platform
{
TEST(ImageList, FindsTheProgramAndTheLibraryHoldingCode)
{
    const std::vector<LoadedImage> images = listLoadedImages();
    ASSERT_GE(images.size(), 2u);
    EXPECT_EQ(std::memcmp(images[0].header, "\x7F" "ELF", 4), 0);
    EXPECT_EQ(images[0].header, imageHeaderOf(reinterpret_cast<const void*>(&listLoadedImages)));
    EXPECT_NE(images[0].path.find("platform_tests"), std::string::npos);

    // The header found for a function of the host-services library is one of the images, named
    // as this program links it: by its SONAME.
    const void* header = imageHeaderOf(reinterpret_cast<const void*>(&CFRetain));
    ASSERT_NE(header, nullptr);
    bool found = false;
    for (const LoadedImage& image : images)
        if (image.header == header)
            found = image.path.find("libd1audiounit.so.1") != std::string::npos;
    EXPECT_TRUE(found);
    EXPECT_EQ(imageHeaderOf(nullptr), nullptr);
}
} // namespace d1platform
