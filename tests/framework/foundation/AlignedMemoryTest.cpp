#include "framework/foundation/AlignedMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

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
#if !defined(__SANITIZE_ADDRESS__)
namespace
{
long residentPages()
{
    long pages = 0, resident = 0;
    if (FILE* file = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(file);
    }
    return resident;
}
} // namespace
#endif

// Picture-sized blocks are aligned, usable and cleared like small ones, and once freed their
// memory goes back to the system, even where the heap would keep it (freed blocks below a
// block still in use).
TEST(AlignedMemory, LargeBlocksGiveTheirMemoryBackWhenFreed)
{
    for (const size_t size : { size_t { 1 } << 20, (size_t { 3 } << 20) + 123 })
    {
        auto* block = static_cast<uint8_t*>(alignedCalloc(size, 16));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        EXPECT_EQ(block[0], 0);
        EXPECT_EQ(block[size - 1], 0);
        std::memset(block, 0x5a, size);
        alignedFree(block);
    }
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator keeps freed memory on purpose";
#else
    constexpr size_t blockSize = size_t { 8 } << 20;
    const long pageBytes = sysconf(_SC_PAGESIZE);
    // A freed block of this size first makes the heap take blocks of it from then on.
    alignedFree(alignedMalloc(blockSize, 16));
    const long before = residentPages();
    std::vector<void*> blocks;
    for (int i = 0; i < 8; ++i)
    {
        blocks.push_back(alignedMalloc(blockSize, 16));
        ASSERT_NE(blocks.back(), nullptr);
        std::memset(blocks.back(), 1, blockSize);
    }
    void* pin = std::malloc(64); // in use above them
    for (void* block : blocks)
        alignedFree(block);
    const long keptBytes = (residentPages() - before) * pageBytes;
    std::free(pin);
    EXPECT_LT(keptBytes, static_cast<long>(blockSize)) << "freed picture memory stayed with the process";
#endif
}
} // namespace d1framework
