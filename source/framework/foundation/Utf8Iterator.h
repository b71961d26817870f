#pragma once

#include <cstdint>

namespace d1framework
{
/** Walks a NUL-terminated UTF-8 text one code point at a time.
    next() answers 0 at the end and at the first malformed sequence; a walker
    that has answered 0 must not be stepped again. Used by String, the fonts
    and the text drawing. Holds no ownership of the text. */
class Utf8Iterator
{
public:
    Utf8Iterator() noexcept = default;
    /** A null text walks as "". */
    explicit Utf8Iterator(const char* text) noexcept { setPosition(text); }

    /** The next code point, or 0 at the end (the position then lies just past
        the NUL) or at a malformed sequence (the position then lies just past
        the byte that broke it; nothing beyond a NUL is read). Overlong forms
        and surrogate values are answered as decoded; a stray continuation
        byte or a byte 0xF8-0xFF is answered as its own value. */
    uint32_t next() noexcept;

    void setPosition(const char* newPosition) noexcept;
    const char* getPosition() const noexcept { return reinterpret_cast<const char*>(current); }
    /** Start of the code point answered last (the NUL after the end). */
    const char* getPreviousPosition() const noexcept { return reinterpret_cast<const char*>(previous); }
    /** Advances up to numBytes bytes, stopping on the NUL. */
    void skipBytes(int numBytes) noexcept;

private:
    const uint8_t* current = nullptr;
    const uint8_t* previous = nullptr;
};

/** The position numCodePoints code points after text, stopping on the NUL or on
    the start of a malformed sequence. A negative count moves nothing; a null
    text gives null. */
const char* skipCodePoints(const char* text, int numCodePoints) noexcept;

/** Appends the UTF-8 form of a walker's code point (1 to 4 bytes, any value
    up to 0x1FFFFF, so every answer of the walker round-trips) to dst, which
    needs room for 4 bytes; returns the number of bytes written. */
int encodeUtf8(uint32_t codePoint, char* dst) noexcept;
} // namespace d1framework
