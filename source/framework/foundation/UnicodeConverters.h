#pragma once

#include <cstdint>

namespace d1framework
{
/** Conversions between UTF-8, UTF-16 and UTF-32 buffers.
    Each converts whole characters from *sourceStart up to sourceEnd into the
    target and leaves both pointers just after the last character converted
    (on an error, on the offending source character). Any thread. */
enum ConversionResult : int
{
    conversionOk = 0,
    sourceExhausted = 1, // a sequence runs past the source end
    targetExhausted = 2, // the next character does not fit
    sourceIllegal = 3
};

enum ConversionFlags : int
{
    strictConversion = 0,
    lenientConversion = 1
};

constexpr uint32_t replacementCharacter = 0xFFFD;
constexpr uint32_t maxLegalCodePoint = 0x10FFFF;

ConversionResult convertUtf32ToUtf16(const uint32_t** sourceStart, const uint32_t* sourceEnd,
                                     uint16_t** targetStart, uint16_t* targetEnd, int flags) noexcept;
ConversionResult convertUtf16ToUtf32(const uint16_t** sourceStart, const uint16_t* sourceEnd,
                                     uint32_t** targetStart, uint32_t* targetEnd, int flags) noexcept;
ConversionResult convertUtf16ToUtf8(const uint16_t** sourceStart, const uint16_t* sourceEnd,
                                    uint8_t** targetStart, uint8_t* targetEnd, int flags) noexcept;
ConversionResult convertUtf8ToUtf16(const uint8_t** sourceStart, const uint8_t* sourceEnd,
                                    uint16_t** targetStart, uint16_t* targetEnd, int flags) noexcept;
ConversionResult convertUtf32ToUtf8(const uint32_t** sourceStart, const uint32_t* sourceEnd,
                                    uint8_t** targetStart, uint8_t* targetEnd, int flags) noexcept;
ConversionResult convertUtf8ToUtf32(const uint8_t** sourceStart, const uint8_t* sourceEnd,
                                    uint32_t** targetStart, uint32_t* targetEnd, int flags) noexcept;

/** True when the sequence at source lies wholly before sourceEnd and is legal. */
bool isLegalUtf8Sequence(const uint8_t* source, const uint8_t* sourceEnd) noexcept;
/** Legality of one sequence of 1 to 4 bytes (any other length is illegal). */
bool isLegalUtf8(const uint8_t* source, int length) noexcept;
} // namespace d1framework
