/*
 * Checks where the pixels of a 10 x 10 MemorySurface sit inside its block and that the whole block
 * starts zeroed.
 */
#include "framework/graphics/MemorySurface.h"

#include <gtest/gtest.h>

namespace d1framework
{
namespace
{
TEST(MemorySurface, TenByTenHasItsMarginAroundPixelZero)
{
    MemorySurface surface({ 10, 10 });
    int32_t stride = 0;
    uint32_t* pixels = surface.lockPixels(&stride);
    ASSERT_NE(pixels, nullptr);
    // 168 bytes is 42 words: ten pixels plus 16 on each side. Pixel zero lies 16 lines and 16
    // columns in, at (16 × 42 + 16) × 4 = 2752 bytes.
    EXPECT_EQ(stride, 168);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(pixels) - reinterpret_cast<const uint8_t*>(surface.getBlock()), 2752);
    EXPECT_EQ(surface.getSize(), Size<int32_t>(10, 10));

    // The whole block, margins included, starts zeroed, and painting reaches only the pixels.
    for (int32_t i = 0; i < 42 * 42; ++i)
        ASSERT_EQ(surface.getBlock()[i], 0u) << i;
    pixels[9] = 0xFF123456u;
    pixels[9 * 42] = 0xFF654321u;
    EXPECT_EQ(surface.getBlock()[16 * 42 + 16 + 9], 0xFF123456u);
    EXPECT_EQ(surface.getBlock()[25 * 42 + 16], 0xFF654321u);
}
} // namespace
} // namespace d1framework
