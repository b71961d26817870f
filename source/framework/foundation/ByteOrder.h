#pragma once

#include <cstdint>

namespace d1framework
{
/** In-place byte-order conversion of 16-, 32- and 64-bit values and arrays of them.
    The little-endian conversions do nothing on a little-endian processor and the
    big-endian ones swap; on a big-endian processor it is the other way round, so
    encoded bytes are the same everywhere. */
class ByteOrder
{
public:
    ByteOrder() = delete;

    static void swap(uint16_t& value) noexcept { value = __builtin_bswap16(value); }
    /** Also returns the swapped value. */
    static uint32_t swap(uint32_t& value) noexcept { return value = __builtin_bswap32(value); }
    static void swap(uint64_t& value) noexcept { value = __builtin_bswap64(value); }
    static void swap(int16_t& value) noexcept { value = static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(value))); }
    static int32_t swap(int32_t& value) noexcept { return value = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(value))); }
    static void swap(int64_t& value) noexcept { value = static_cast<int64_t>(__builtin_bswap64(static_cast<uint64_t>(value))); }

    /** Swaps every element; a count of 0 or less does nothing. */
    template <typename Word>
    static void swapArray(Word* values, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
            swap(values[i]);
    }

    template <typename Word>
    static void toLittleEndian(Word& value) noexcept
    {
        if constexpr (isBigEndianProcessor)
            swap(value);
    }
    template <typename Word>
    static void fromLittleEndian(Word& value) noexcept { toLittleEndian(value); }
    template <typename Word>
    static void toBigEndian(Word& value) noexcept
    {
        if constexpr (!isBigEndianProcessor)
            swap(value);
    }
    template <typename Word>
    static void fromBigEndian(Word& value) noexcept { toBigEndian(value); }

    template <typename Word>
    static void toLittleEndian(Word* values, int count) noexcept
    {
        if constexpr (isBigEndianProcessor)
            swapArray(values, count);
    }
    template <typename Word>
    static void fromLittleEndian(Word* values, int count) noexcept { toLittleEndian(values, count); }
    template <typename Word>
    static void toBigEndian(Word* values, int count) noexcept
    {
        if constexpr (!isBigEndianProcessor)
            swapArray(values, count);
    }
    template <typename Word>
    static void fromBigEndian(Word* values, int count) noexcept { toBigEndian(values, count); }

    static constexpr bool isBigEndianProcessor = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
};
} // namespace d1framework
