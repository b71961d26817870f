/*
 * Decodes NUL-terminated UTF-8 one code point at a time and encodes code points back. next() moves
 * current past each sequence and leaves previous at its start, which skipCodePoints uses to stop
 * at the NUL or at a broken sequence. A null text or position is replaced by a one-byte empty
 * text, so every read has a NUL to stop on.
 */
#include "framework/foundation/Utf8Iterator.h"

namespace d1framework
{
namespace
{
const uint8_t emptyText[1] = { 0 };
}

void Utf8Iterator::setPosition(const char* newPosition) noexcept
{
    // previous is set only on the first placement; later calls move current alone, so
    // getPreviousPosition keeps naming the last answered code point.
    current = newPosition != nullptr ? reinterpret_cast<const uint8_t*>(newPosition) : emptyText;
    if (previous == nullptr)
        previous = current;
}

uint32_t Utf8Iterator::next() noexcept
{
    if (current == nullptr)
        current = emptyText;

    previous = current;
    const uint32_t lead = *current++;
    if (lead == 0)
        return 0;

    int numContinuations;
    uint32_t codePoint;
    // Lead bytes 0x80-0xBF and 0xF8-0xFF fall through to the last branch. Example: 0xC3 0xA9 gives
    // 0xC3 & 0x1F = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    if (lead >= 0xC0 && lead <= 0xDF)
    {
        numContinuations = 1;
        codePoint = lead & 0x1F;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        numContinuations = 2;
        codePoint = lead & 0x0F;
    }
    else if (lead >= 0xF0 && lead <= 0xF7)
    {
        numContinuations = 3;
        codePoint = lead & 0x07;
    }
    else
    {
        return lead;
    }

    for (int i = 0; i < numContinuations; ++i)
    {
        // A NUL is no continuation byte, so the walk never reads beyond the text.
        const uint32_t byte = *current++;
        if ((byte & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    return codePoint;
}

void Utf8Iterator::skipBytes(int numBytes) noexcept
{
    if (current == nullptr)
        current = emptyText;
    for (int i = 0; i < numBytes && *current != 0; ++i)
        ++current;
}

const char* skipCodePoints(const char* text, int numCodePoints) noexcept
{
    if (text == nullptr)
        return nullptr;
    Utf8Iterator walker(text);
    for (int i = 0; i < numCodePoints; ++i)
        if (walker.next() == 0)
            return walker.getPreviousPosition();
    return walker.getPosition();
}

int encodeUtf8(uint32_t codePoint, char* dst) noexcept
{
    auto* out = reinterpret_cast<uint8_t*>(dst);
    if (codePoint < 0x80)
    {
        out[0] = static_cast<uint8_t>(codePoint);
        return 1;
    }
    if (codePoint < 0x800)
    {
        out[0] = static_cast<uint8_t>(0xC0 | (codePoint >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000)
    {
        out[0] = static_cast<uint8_t>(0xE0 | (codePoint >> 12));
        out[1] = static_cast<uint8_t>(0x80 | ((codePoint >> 6) & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    // The 0x07 mask keeps the lead byte within 0xF0-0xF7 for values up to 0x1FFFFF, the range
    // next() can decode.
    out[0] = static_cast<uint8_t>(0xF0 | ((codePoint >> 18) & 0x07));
    out[1] = static_cast<uint8_t>(0x80 | ((codePoint >> 12) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | ((codePoint >> 6) & 0x3F));
    out[3] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
    return 4;
}
} // namespace d1framework
