/*
 * Converts text between UTF-8, UTF-16 and UTF-32 over caller buffers. readUtf8 and readUtf16 each
 * decode one character, and writeUtf8 and writeUtf16 each encode one. Every convert function
 * advances *sourceStart and *targetStart to where it stopped, so a caller can resume after
 * targetExhausted with a fresh target. The flags value strictConversion makes surrogates stop the
 * conversion. Otherwise, depending on the function, they pass through or are replaced with
 * replacementCharacter.
 */
#include "framework/foundation/UnicodeConverters.h"

namespace d1framework
{
namespace
{
constexpr uint32_t maxBmp = 0xFFFF;
constexpr uint32_t highSurrogateStart = 0xD800;
constexpr uint32_t highSurrogateEnd = 0xDBFF;
constexpr uint32_t lowSurrogateStart = 0xDC00;
constexpr uint32_t lowSurrogateEnd = 0xDFFF;
// These three split a value above U+FFFF into two surrogate halves: the low 10 bits of the value
// minus 0x10000 go into the low unit, and the bits above them go into the high unit.
constexpr int halfShift = 10;
constexpr uint32_t halfBase = 0x10000;
constexpr uint32_t halfMask = 0x3FF;

// Number of continuation bytes announced by each lead byte (0xF8-0xFF announce
// 4 and 5, which the legality test then refuses).
constexpr uint8_t trailingBytesForUtf8[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5
};

// Subtracted after summing the shifted bytes of a sequence: removes the lead and
// continuation marker bits in one step.
constexpr uint32_t offsetsFromUtf8[6] = { 0x00000000, 0x00003080, 0x000E2080, 0x03C82080, 0xFA082080, 0x82082080 };

// Marker bits of a lead byte, by sequence length.
constexpr uint8_t firstByteMark[7] = { 0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC };

// Covers the whole high and low range, so a surrogate of either kind tests true.
bool isSurrogate(uint32_t c) noexcept { return c >= highSurrogateStart && c <= lowSurrogateEnd; }

// Only the magnitude is judged, and everything from U+10000 up counts as 4 bytes. For example,
// 0x7FF gives 2 and 0x800 gives 3, so callers must keep values above U+10FFFF out before calling.
int utf8Length(uint32_t c) noexcept
{
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (c < 0x10000)
        return 3;
    return 4;
}

/** Writes c in bytesToWrite bytes ending at target + bytesToWrite. */
void writeUtf8(uint32_t c, int bytesToWrite, uint8_t* target) noexcept
{
    constexpr uint32_t byteMask = 0xBF;
    constexpr uint32_t byteMark = 0x80;
    // Fills from the last byte backwards. Each continuation byte takes the low 6 bits, and OR with
    // 0x80 then AND with 0xBF gives it the 10xxxxxx form. For example, U+00E9 in 2 bytes gives
    // 0xA9 at the end, leaving 3, so the lead becomes 0xC3.
    for (int i = bytesToWrite - 1; i > 0; --i)
    {
        target[i] = static_cast<uint8_t>((c | byteMark) & byteMask);
        c >>= 6;
    }
    target[0] = static_cast<uint8_t>(c | firstByteMark[bytesToWrite]);
}

enum class Utf16Write
{
    written,
    illegalStop,    // strict: a value that must not be converted; stop on it
    illegalSkipped, // strict: a value above U+10FFFF that is reported and skipped
    noRoom          // a surrogate pair needs two units
};

/** Writes c as one unit or a surrogate pair; the target has room for at least one unit. */
Utf16Write writeUtf16(uint32_t c, uint16_t*& target, const uint16_t* targetEnd, int flags, bool skipsTooLarge) noexcept
{
    if (c <= maxBmp)
    {
        // A surrogate value cannot stand alone as one unit.
        if (isSurrogate(c))
        {
            if (flags == strictConversion)
                return Utf16Write::illegalStop;
            c = replacementCharacter;
        }
        *target++ = static_cast<uint16_t>(c);
        return Utf16Write::written;
    }
    if (c > maxLegalCodePoint)
    {
        // convertUtf32ToUtf16 passes skipsTooLarge true, so the value is reported and skipped.
        // convertUtf8ToUtf16 passes false, so the value stops the conversion.
        if (flags == strictConversion)
            return skipsTooLarge ? Utf16Write::illegalSkipped : Utf16Write::illegalStop;
        *target++ = static_cast<uint16_t>(replacementCharacter);
        return Utf16Write::written;
    }
    // The caller only guaranteed room for one unit, and nothing has been written yet if this
    // returns noRoom.
    if (targetEnd - target < 2)
        return Utf16Write::noRoom;
    // For example, U+1F600 gives an offset of 0xF600, which becomes 0xD83D followed by 0xDE00.
    const uint32_t offset = c - halfBase;
    *target++ = static_cast<uint16_t>((offset >> halfShift) + highSurrogateStart);
    *target++ = static_cast<uint16_t>((offset & halfMask) + lowSurrogateStart);
    return Utf16Write::written;
}

/** Reads one UTF-16 character, pairing surrogates. Answers conversionOk with the
    value in c, or the error that stops the conversion (source then unchanged). */
ConversionResult readUtf16(const uint16_t*& source, const uint16_t* sourceEnd, int flags, uint32_t& c) noexcept
{
    // Works on a copy, so the caller's source moves only when conversionOk is returned.
    const uint16_t* position = source;
    c = *position++;
    if (c >= highSurrogateStart && c <= highSurrogateEnd)
    {
        // A high surrogate in the last unit reports sourceExhausted in either mode, not
        // sourceIllegal.
        if (position >= sourceEnd)
            return sourceExhausted;
        const uint32_t c2 = *position;
        if (c2 >= lowSurrogateStart && c2 <= lowSurrogateEnd)
        {
            // For example, 0xD83D followed by 0xDE00 gives (0x3D << 10) + 0x200 + 0x10000 =
            // 0x1F600.
            c = ((c - highSurrogateStart) << halfShift) + (c2 - lowSurrogateStart) + halfBase;
            ++position;
        }
        else if (flags == strictConversion)
        {
            return sourceIllegal;
        }
    }
    else if (flags == strictConversion && c >= lowSurrogateStart && c <= lowSurrogateEnd)
    {
        return sourceIllegal;
    }
    source = position;
    return conversionOk;
}

/** Reads one UTF-8 sequence into c. Answers conversionOk, or the error that
    stops the conversion (source then unchanged). */
ConversionResult readUtf8(const uint8_t*& source, const uint8_t* sourceEnd, uint32_t& c) noexcept
{
    const int extraBytesToRead = trailingBytesForUtf8[*source];
    // Fails when the lead and its announced continuations do not all fit. For example, a lead
    // announcing 3 extra bytes with only 3 bytes left is exhausted.
    if (extraBytesToRead >= sourceEnd - source)
        return sourceExhausted;
    // Legality is checked before any bytes are combined, so 5- and 6-byte leads, overlong forms
    // and bad continuations never reach the arithmetic.
    if (!isLegalUtf8(source, extraBytesToRead + 1))
        return sourceIllegal;
    c = 0;
    // Each byte is added and then shifted by 6, and the markers come off in the single
    // subtraction. For example, 0xC3 0xA9 gives 0x30C0 + 0xA9 - 0x3080 = 0xE9.
    for (int i = 0; i < extraBytesToRead; ++i)
    {
        c += *source++;
        c <<= 6;
    }
    c += *source++;
    c -= offsetsFromUtf8[extraBytesToRead];
    return conversionOk;
}
} // namespace

// The length is taken as given; the callers here derive it from the lead byte table. Continuation
// bytes from the end down to index 2 must lie in 0x80..0xBF.
bool isLegalUtf8(const uint8_t* source, int length) noexcept
{
    if (length < 1 || length > 4)
        return false;

    const uint8_t lead = source[0];
    if (length >= 2)
    {
        for (int i = length - 1; i >= 2; --i)
            if (source[i] < 0x80 || source[i] > 0xBF)
                return false;

        const uint8_t second = source[1];
        if (second > 0xBF)
            return false;
        // The second byte's range depends on the lead. E0 and F0 refuse overlong forms, ED refuses
        // encoded surrogates, and F4 refuses values above U+10FFFF.
        switch (lead)
        {
        case 0xE0: if (second < 0xA0) return false; break;
        case 0xED: if (second > 0x9F) return false; break;
        case 0xF0: if (second < 0x90) return false; break;
        case 0xF4: if (second > 0x8F) return false; break;
        default: if (second < 0x80) return false; break;
        }
    }
    // Leads 0x80..0xC1 are continuation bytes or overlong two-byte leads, and a lead above 0xF4 is
    // refused.
    if (lead >= 0x80 && lead < 0xC2)
        return false;
    return lead <= 0xF4;
}

bool isLegalUtf8Sequence(const uint8_t* source, const uint8_t* sourceEnd) noexcept
{
    if (source >= sourceEnd)
        return false;
    // The length comes from the lead byte alone, so a truncated sequence answers false rather than
    // reading past sourceEnd.
    const int length = trailingBytesForUtf8[*source] + 1;
    if (sourceEnd - source < length)
        return false;
    return isLegalUtf8(source, length);
}

ConversionResult convertUtf32ToUtf16(const uint32_t** sourceStart, const uint32_t* sourceEnd,
                                     uint16_t** targetStart, uint16_t* targetEnd, int flags) noexcept
{
    ConversionResult result = conversionOk;
    const uint32_t* source = *sourceStart;
    uint16_t* target = *targetStart;
    while (source < sourceEnd)
    {
        // writeUtf16 needs room for at least one unit, so this check must come before it.
        if (target >= targetEnd)
        {
            result = targetExhausted;
            break;
        }
        const Utf16Write written = writeUtf16(*source, target, targetEnd, flags, true);
        if (written == Utf16Write::illegalStop)
        {
            result = sourceIllegal;
            break;
        }
        if (written == Utf16Write::noRoom)
        {
            result = targetExhausted;
            break;
        }
        // Strict mode reports a value above U+10FFFF yet carries on with the next one.
        if (written == Utf16Write::illegalSkipped)
            result = sourceIllegal;
        ++source;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult convertUtf16ToUtf32(const uint16_t** sourceStart, const uint16_t* sourceEnd,
                                     uint32_t** targetStart, uint32_t* targetEnd, int flags) noexcept
{
    ConversionResult result = conversionOk;
    const uint16_t* source = *sourceStart;
    uint32_t* target = *targetStart;
    while (source < sourceEnd)
    {
        // Kept so that a character read but not stored can be handed back unconsumed.
        const uint16_t* characterStart = source;
        uint32_t c = 0;
        const ConversionResult readResult = readUtf16(source, sourceEnd, flags, c);
        if (readResult != conversionOk)
        {
            result = readResult;
            break;
        }
        if (target >= targetEnd)
        {
            // readUtf16 has already moved past the character, so source is rewound so that a
            // resumed call reads it again.
            source = characterStart;
            result = targetExhausted;
            break;
        }
        *target++ = c;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult convertUtf16ToUtf8(const uint16_t** sourceStart, const uint16_t* sourceEnd,
                                    uint8_t** targetStart, uint8_t* targetEnd, int flags) noexcept
{
    ConversionResult result = conversionOk;
    const uint16_t* source = *sourceStart;
    uint8_t* target = *targetStart;
    while (source < sourceEnd)
    {
        const uint16_t* characterStart = source;
        uint32_t c = 0;
        const ConversionResult readResult = readUtf16(source, sourceEnd, flags, c);
        if (readResult != conversionOk)
        {
            result = readResult;
            break;
        }
        const int bytesToWrite = utf8Length(c);
        // Every byte of the character must fit. A partial sequence is never written, and the
        // character is left for the next call.
        if (targetEnd - target < bytesToWrite)
        {
            source = characterStart;
            result = targetExhausted;
            break;
        }
        writeUtf8(c, bytesToWrite, target);
        target += bytesToWrite;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult convertUtf8ToUtf16(const uint8_t** sourceStart, const uint8_t* sourceEnd,
                                    uint16_t** targetStart, uint16_t* targetEnd, int flags) noexcept
{
    ConversionResult result = conversionOk;
    const uint8_t* source = *sourceStart;
    uint16_t* target = *targetStart;
    while (source < sourceEnd)
    {
        const uint8_t* characterStart = source;
        uint32_t c = 0;
        const ConversionResult readResult = readUtf8(source, sourceEnd, c);
        if (readResult != conversionOk)
        {
            result = readResult;
            break;
        }
        if (target >= targetEnd)
        {
            source = characterStart;
            result = targetExhausted;
            break;
        }
        // Any outcome other than written rewinds to the character's start. This covers a pair
        // without room as well as a strict refusal.
        const Utf16Write written = writeUtf16(c, target, targetEnd, flags, false);
        if (written != Utf16Write::written)
        {
            source = characterStart;
            result = written == Utf16Write::noRoom ? targetExhausted : sourceIllegal;
            break;
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult convertUtf32ToUtf8(const uint32_t** sourceStart, const uint32_t* sourceEnd,
                                    uint8_t** targetStart, uint8_t* targetEnd, int flags) noexcept
{
    ConversionResult result = conversionOk;
    const uint32_t* source = *sourceStart;
    uint8_t* target = *targetStart;
    while (source < sourceEnd)
    {
        uint32_t c = *source++;
        if (flags == strictConversion && isSurrogate(c))
        {
            // Undoes the advance made by the read above, so the surrogate remains the next value
            // to convert.
            --source;
            result = sourceIllegal;
            break;
        }
        int bytesToWrite;
        if (c <= maxLegalCodePoint)
        {
            bytesToWrite = utf8Length(c);
        }
        else
        {
            // Too large in either mode: replaced, reported, and the conversion goes on.
            c = replacementCharacter;
            bytesToWrite = 3;
            // A later targetExhausted can overwrite this report, but a later successful value
            // never resets it.
            result = sourceIllegal;
        }
        if (targetEnd - target < bytesToWrite)
        {
            // The value stays unconsumed. In the too-large case, the replacement is not written
            // either.
            --source;
            result = targetExhausted;
            break;
        }
        writeUtf8(c, bytesToWrite, target);
        target += bytesToWrite;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult convertUtf8ToUtf32(const uint8_t** sourceStart, const uint8_t* sourceEnd,
                                    uint32_t** targetStart, uint32_t* targetEnd, int flags) noexcept
{
    ConversionResult result = conversionOk;
    const uint8_t* source = *sourceStart;
    uint32_t* target = *targetStart;
    while (source < sourceEnd)
    {
        const uint8_t* characterStart = source;
        uint32_t c = 0;
        const ConversionResult readResult = readUtf8(source, sourceEnd, c);
        if (readResult != conversionOk)
        {
            result = readResult;
            break;
        }
        if (target >= targetEnd)
        {
            source = characterStart;
            result = targetExhausted;
            break;
        }
        // Too large in either mode: replaced, reported, and the conversion goes on. A surrogate
        // instead stops the conversion in strict mode and is replaced in lenient mode.
        if (c > maxLegalCodePoint)
        {
            result = sourceIllegal;
            *target++ = replacementCharacter;
        }
        else if (isSurrogate(c))
        {
            if (flags == strictConversion)
            {
                source = characterStart;
                result = sourceIllegal;
                break;
            }
            *target++ = replacementCharacter;
        }
        else
        {
            *target++ = c;
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}
} // namespace d1framework
