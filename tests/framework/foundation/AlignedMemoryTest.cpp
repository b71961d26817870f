#include "framework/foundation/AlignedMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace d1framework
{
TEST(AlignedMemory, BlocksAreAlignedAndWholeUsable)
{
    for (size_t size : { size_t(0), size_t(1), size_t(100), size_t(4096) })
    {
        for (int alignment : { 1, 8, 16, 64 })
        {
            SCOPED_TRACE(testing::Message() << size << " bytes at " << alignment);
            auto* block = static_cast<uint8_t*>(alignedMalloc(size, alignment));
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % static_cast<uintptr_t>(alignment), 0u);
            // The 8 bytes before the block hold the pointer malloc gave, between 8 and
            // 8 + alignment bytes earlier; alignedFree releases exactly that pointer.
            uint8_t* raw = nullptr;
            std::memcpy(&raw, block - 8, sizeof(raw));
            EXPECT_GE(block - raw, 8);
            EXPECT_LE(block - raw, 8 + alignment);
            std::memset(block, 0x5a, size); // the sanitizer build catches a block that is too short
            alignedFree(block);
        }
    }
}

TEST(AlignedMemory, CallocClearsTheBytes)
{
    auto* block = static_cast<uint8_t*>(alignedCalloc(100, 16));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(block[i], 0);
    alignedFree(block);
    alignedFree(nullptr);
}

TEST(AlignedMemory, RefusesSizesThatOverflowAndUnusableAlignments)
{
    EXPECT_EQ(alignedMalloc(SIZE_MAX, 16), nullptr);
    EXPECT_EQ(alignedMalloc(SIZE_MAX - 20, 16), nullptr);
    EXPECT_EQ(alignedCalloc(SIZE_MAX - 8, 16), nullptr);
    EXPECT_EQ(alignedMalloc(16, 0), nullptr);
    EXPECT_EQ(alignedMalloc(16, 12), nullptr);
    EXPECT_EQ(alignedMalloc(16, -16), nullptr);
}
} // namespace d1framework
