#pragma once

#include "framework/foundation/Utf8Iterator.h"

#include <cstdint>

namespace d1framework
{
class MemoryBlock;

/** The framework's text value: UTF-8 bytes in a shared, reference-counted record.
    Copies share the record; every edit builds a new one. A String and all its
    copies belong to one thread at a time. Positions are code-point indices or
    byte offsets as each member says. A null const char* counts as "". */
class String
{
public:
    class InternalString;

    String() noexcept = default;
    /** Copy of a NUL-terminated UTF-8 text. */
    String(const char* text);
    /** Up to count bytes from byte start, stopping after a NUL; a negative count
        or a start outside the text gives the empty text. */
    String(const char* text, int start, int count);
    /** From NUL-terminated UTF-16; unpaired surrogates pass through. */
    explicit String(const uint16_t* text);
    /** From NUL-terminated UTF-32; values above U+10FFFF become U+FFFD. */
    explicit String(const uint32_t* text);
    /** Decimal text. */
    explicit String(int value);
    /** Fixed notation with decimals digits after the point (at most 99), or 6
        digits when decimals is negative. Always a point, whatever the locale. */
    String(double value, int decimals);

    String(const String& other) noexcept;
    String(String&& other) noexcept;
    String& operator=(const String& other) noexcept;
    String& operator=(String&& other) noexcept;
    ~String();

    /** Gives this String a private copy of other's bytes. */
    void assignCopyOf(const String& other);
    void swapWith(String& other) noexcept;

    /** The NUL-terminated bytes; never null. */
    const char* toUTF8() const noexcept;
    int getNumBytes() const noexcept;
    /** Number of code points, up to the first malformed sequence. */
    int length() const noexcept;
    bool isEmpty() const noexcept;
    /** Byte position of code point index (the end when the text is shorter). */
    const char* getCharPointer(int index) const noexcept;
    /** Copies the bytes and their NUL; dst needs getNumBytes() + 1 bytes. */
    void copyToBuffer(char* dst) const noexcept;

    /** Byte comparisons against a NUL-terminated text. */
    bool operator==(const char* other) const noexcept;
    bool operator!=(const char* other) const noexcept;
    bool operator<(const char* other) const noexcept;
    bool operator>(const char* other) const noexcept;

    /** Leading decimal number as by atoi, always in the C locale; 0 when none. */
    int getIntValue() const noexcept;
    /** Leading number as by atof, always with a point as decimal separator. */
    float getFloatValue() const noexcept;
    double getDoubleValue() const noexcept;

    /** One 16-bit unit per code point (values above 0xFFFF keep their low 16
        bits), then 0. Kept in the shared record until the next toUTF16 on any
        copy or the record's end. */
    const uint16_t* toUTF16() const;
    /** One 32-bit unit per code point, then 0; null when the text is empty.
        Lifetime as toUTF16. */
    const uint32_t* toUTF32() const;
    /** Copies up to maxUnits units including the terminator; dst[maxUnits - 1]
        is always 0. maxUnits <= 0 writes nothing. */
    static void copyUtf16(uint16_t* dst, const uint16_t* src, int maxUnits) noexcept;
    static int utf16Length(const uint16_t* units) noexcept;
    static int utf32Length(const uint32_t* units) noexcept;

    bool containsChar(uint32_t codePoint) const noexcept;
    /** Byte offset of the first codePoint; -1 when absent. */
    int indexOfChar(uint32_t codePoint) const noexcept;
    int countOccurrences(uint32_t codePoint) const noexcept;
    /** Start of (atStart) or byte after the chosen occurrence of codePoint
        (0 = first; -1 or beyond the count = last); null when absent. */
    const char* findCharacterPosition(uint32_t codePoint, int occurrence, bool atStart) const noexcept;
    /** Start of, or byte after, the first code point that occurs in set; null when none. */
    const char* findFirstOfAny(const char* set, bool atStart) const noexcept;
    /** Byte index of the first match of s at or after fromByte; -1 when absent
        or when fromByte lies outside the text. */
    int indexOf(int fromByte, const char* s) const noexcept;
    bool startsWith(const char* s) const noexcept;
    bool contains(const char* s) const noexcept;
    bool endsWith(const char* s) const noexcept;

    /** Code points [start, end), compared as unsigned: end -1 means to the end. */
    String substring(int start, int end) const;
    String upToOccurrenceOf(uint32_t codePoint, int occurrence, bool includeChar) const;
    String fromOccurrenceOf(uint32_t codePoint, int occurrence, bool includeChar) const;
    /** Both outputs empty when codePoint is absent or 0. */
    void splitAtFirstOccurrenceOf(uint32_t codePoint, String& before, String& after) const;
    String upToFirstOccurrenceOfAny(const char* set, bool includeChar) const;
    /** Empty when s is absent. */
    String fromFirstOccurrenceOf(const char* s, bool includeSubString) const;
    String upToFirstOccurrenceOf(const char* s, bool includeSubString) const;

    String operator+(const char* s) const;
    String& operator+=(const char* s);
    /** Inserts s at code-point index (appends when index is past the end). */
    void insert(int index, const char* s);
    /** Without code points [start, start + count). */
    String removeRange(int start, int count) const;
    String dropLastCharacter() const;
    String removeCharacter(uint32_t codePoint) const;
    String removeCharacters(const char* set) const;
    /** A to of 0 ends the text before the first from; a from of 0 changes nothing. */
    String replaceCharacter(uint32_t from, uint32_t to) const;
    String replace(const char* from, const char* to, bool firstOnly) const;

    /** Maps the code points with start <= index < end (unsigned, so 0, -1 is all). */
    String toLowerCase(int start, int end) const;
    String toUpperCase(int start, int end) const;

    /** Seconds as "s", "m:ss", "h:mm:ss" or "d:hh:mm:ss"; empty for 0 or less. */
    static String formatDuration(int seconds);
    /** Two upper-case digits per byte; separator 1 puts a space between bytes. */
    static String toHexString(const void* bytes, int count, int separator);
    static String toHexString(uint32_t value);
    static String toHexString(uint64_t value);
    /** Value of hex text (spaces ignored); 0 for an odd number of digits. */
    uint64_t getHexValue() const;
    /** Bytes of hex text (spaces ignored), two digits per byte, high digit
        first; empty for an odd number of digits. */
    MemoryBlock getHexData() const;

    /** The whole file as text, ending at its first NUL; empty when the file
        cannot be read. */
    static String loadFromFile(const String& path);
    /** Writes the bytes without a NUL; true only when the file was opened,
        every byte written and the file closed. */
    [[nodiscard]] bool saveToFile(const String& path) const;

private:
    explicit String(InternalString* record) noexcept : text(record) {}
    static String takeOver(char* buffer) noexcept;

    InternalString* text = nullptr;
};

/** The letter pairs of code page 437 applied to code-point values; ASCII as usual. */
uint32_t toLowerCodePoint(uint32_t codePoint) noexcept;
uint32_t toUpperCodePoint(uint32_t codePoint) noexcept;
} // namespace d1framework
