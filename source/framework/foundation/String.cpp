/*
 * Implements String as UTF-8 bytes in a reference-counted InternalString record that copies share;
 * a String with no record is the empty text, and toUTF8 then hands out a static empty buffer. Each
 * edit builds a fresh malloc'ed, NUL-terminated buffer and passes it to takeOver, which wraps it
 * in a new record through makeRecord, so existing records are never changed in place. Code-point
 * edits walk the text with Utf8Iterator inside rebuild, whose callback appends to a TextBuilder
 * that remembers a failed allocation and then yields no text. Wide copies are regenerated by
 * storeCodePoints on each request and cached in the shared record, and number parsing goes through
 * a cached C locale.
 */
#include "framework/foundation/String.h"

#include "framework/foundation/ReferenceCountedObject.h"
#include "framework/foundation/UnicodeConverters.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <new>
#include <stdlib.h>

namespace d1framework
{
/** The shared record: the UTF-8 bytes and the wide copies made on demand. */
class String::InternalString final : public ReferenceCountedObject
{
public:
    /** Takes over bytes, a NUL-terminated malloc'ed buffer. */
    explicit InternalString(char* bytes) noexcept : ReferenceCountedObject(false), utf8(bytes) {}

    // std::free ignores null, so wide copies that were never requested need no check here.
    ~InternalString() override
    {
        std::free(utf8);
        std::free(utf32);
        std::free(utf16);
    }

    // Owned, malloc'ed and NUL-terminated; never null in a record, because makeRecord refuses a
    // null buffer.
    char* utf8;
    // Null until toUTF32 first asks; storeCodePoints reallocates it on every call, so earlier
    // pointers into it may move.
    uint32_t* utf32 = nullptr;
    uint16_t* utf16 = nullptr;
};

namespace
{
// Returned by toUTF8 for a String without a record, which is how toUTF8 is never null.
const char emptyText[1] = { 0 };
// Given out by toUTF16 for empty text or a failed allocation, and used by copyUtf16 in place of a
// null source.
const uint16_t emptyUtf16[1] = { 0 };

// Applies the header's rule that a null const char* counts as "".
const char* orEmpty(const char* s) noexcept { return s != nullptr ? s : emptyText; }

/** A record owning buffer (freed when no record can be made); null for a null buffer. */
String::InternalString* makeRecord(char* buffer) noexcept
{
    // A failed copyBytes arrives here as null, so the caller ends up with the empty String rather
    // than a record without bytes.
    if (buffer == nullptr)
        return nullptr;
    // nothrow new reports failure as null; the buffer is then freed here, since no record will own
    // it.
    auto* record = new (std::nothrow) String::InternalString(buffer);
    if (record == nullptr)
        std::free(buffer);
    return record;
}

char* copyBytes(const char* bytes, size_t numBytes) noexcept
{
    // One extra byte for the terminator, because the source may be a slice of a longer text that
    // has no NUL at numBytes.
    auto* buffer = static_cast<char*>(std::malloc(numBytes + 1));
    if (buffer == nullptr)
        return nullptr;
    std::memcpy(buffer, bytes, numBytes);
    buffer[numBytes] = 0;
    return buffer;
}

/** UTF-8 record of a NUL-terminated wide text of numUnits units, converted
    leniently with its terminator into bytesPerUnit bytes per unit (the worst
    case of the conversion), then shrunk to the bytes used. */
template <typename Unit, typename Converter>
String::InternalString* fromWide(const Unit* source, int numUnits, size_t bytesPerUnit, Converter convert) noexcept
{
    // A null or empty source gives no record and allocates nothing; utf16Length and utf32Length
    // return 0 for null.
    if (numUnits == 0)
        return nullptr;
    // Sized for the units plus their terminator, which the converter is allowed to read (source +
    // numUnits + 1). Example: 3 UTF-16 units with 8 bytes per unit give (3 + 1) * 8 = 32 bytes.
    const size_t bufferSize = (static_cast<size_t>(numUnits) + 1) * bytesPerUnit;
    auto* buffer = static_cast<uint8_t*>(std::malloc(bufferSize));
    if (buffer == nullptr)
        return nullptr;
    const Unit* from = source;
    uint8_t* to = buffer;
    (void) convert(&from, source + numUnits + 1, &to, buffer + bufferSize, lenientConversion);
    // The buffer always takes the terminator; this only keeps the text terminated if it did not.
    if (to == buffer || to[-1] != 0)
        *(to < buffer + bufferSize ? to++ : to - 1) = 0;
    // Shrinks to the bytes used, terminator included; if realloc fails, the original block is
    // still valid and the larger buffer is kept.
    auto* shrunk = static_cast<uint8_t*>(std::realloc(buffer, static_cast<size_t>(to - buffer)));
    return makeRecord(reinterpret_cast<char*>(shrunk != nullptr ? shrunk : buffer));
}

/** Collects UTF-8 bytes for the editing operations; remembers a failed allocation. */
class TextBuilder
{
public:
    // Copying is deleted because the builder owns data: two copies would free the same block.
    TextBuilder() = default;
    ~TextBuilder() { std::free(data); }
    TextBuilder(const TextBuilder&) = delete;
    TextBuilder& operator=(const TextBuilder&) = delete;

    void append(const char* bytes, size_t numBytes) noexcept
    {
        // Once reserve has failed, every later append does nothing, and release then reports the
        // failure.
        if (numBytes == 0 || !reserve(size + numBytes))
            return;
        std::memcpy(data + size, bytes, numBytes);
        size += numBytes;
    }

    void appendCodePoint(uint32_t codePoint) noexcept
    {
        // Four bytes cover the longest UTF-8 sequence; only as many bytes as encodeUtf8 returns
        // are appended.
        char bytes[4];
        append(bytes, static_cast<size_t>(encodeUtf8(codePoint, bytes)));
    }

    /** The NUL-terminated bytes for a record, or null after a failed allocation. */
    char* release() noexcept
    {
        // reserve(size) makes room for the terminator. An empty builder still allocates here:
        // reserve(0) with capacity 0 grows to 32 bytes, so an edit that removes everything gives a
        // record holding "".
        if (!reserve(size))
            return nullptr;
        data[size] = 0;
        char* result = data;
        // Cleared so that the destructor does not free the buffer now owned by the caller.
        data = nullptr;
        return result;
    }

private:
    bool reserve(size_t numBytes) noexcept
    {
        // The failure is sticky, so a text with a gap in the middle is never produced.
        if (failed)
            return false;
        // The strict comparison keeps at least one spare byte, which release needs for the NUL.
        if (numBytes < capacity)
            return true;
        // Grows to the largest of the need plus one, double the capacity, and 32. Example:
        // capacity 32 and reserve(40) give max(41, 64, 32) = 64.
        const size_t newCapacity = std::max({ numBytes + 1, capacity * 2, size_t { 32 } });
        auto* grown = static_cast<char*>(std::realloc(data, newCapacity));
        if (grown == nullptr)
        {
            // realloc leaves the old block in place on failure; data still points to it and the
            // destructor frees it.
            failed = true;
            return false;
        }
        data = grown;
        capacity = newCapacity;
        return true;
    }

    char* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    bool failed = false;
};

/** Reallocates a record's wide copy to numCodePoints + 1 units and fills it with
    one unit per code point of bytes (truncated to the unit's width), then 0.
    Null when memory runs out (the old copy then stays with the record). */
template <typename Unit>
Unit* storeCodePoints(Unit*& copy, const char* bytes, int numCodePoints) noexcept
{
    // length() stops at the same point where this loop's Utf8Iterator returns 0, so the loop fills
    // exactly numCodePoints units before the terminator.
    const size_t numUnits = static_cast<size_t>(numCodePoints) + 1;
    // Reuses the record's earlier copy; copy is reassigned only on success, so a failure leaves
    // the old copy attached and valid.
    auto* units = static_cast<Unit*>(std::realloc(copy, numUnits * sizeof(Unit)));
    if (units == nullptr)
        return nullptr;
    copy = units;
    Utf8Iterator walker(bytes);
    size_t i = 0;
    for (uint32_t c = walker.next(); c != 0; c = walker.next())
        units[i++] = static_cast<Unit>(c);
    units[i] = 0;
    return units;
}

template <typename Unit>
int unitsBeforeTerminator(const Unit* units) noexcept
{
    // A null pointer counts as zero units.
    int count = 0;
    if (units != nullptr)
        while (units[count] != 0)
            ++count;
    return count;
}

/** Walks bytes and builds a new text: keep(c, index, result) appends what
    stands for code point c and answers false to end the text there. */
template <typename Keep>
char* rebuild(const char* bytes, Keep keep) noexcept
{
    // index counts the code points already passed to keep, starting at 0; mapCodePoints uses it
    // for its range.
    TextBuilder result;
    Utf8Iterator walker(bytes);
    unsigned index = 0;
    for (uint32_t c = walker.next(); c != 0; c = walker.next(), ++index)
        if (!keep(c, index, result))
            break;
    // Null when the builder ran out of memory; takeOver turns that into the empty String.
    return result.release();
}

bool setContains(const char* set, uint32_t codePoint) noexcept
{
    // Walks the whole set for each code point tested, so the cost grows with text length times set
    // length.
    Utf8Iterator walker(set);
    for (uint32_t c = walker.next(); c != 0; c = walker.next())
        if (c == codePoint)
            return true;
    return false;
}

/** The C locale, so numbers read the same whatever locale the host has set. */
locale_t cLocale() noexcept
{
    // Built once on first use and reused. newlocale may fail and return (locale_t)0, and the
    // callers check for that.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}
} // namespace

// Ownership of buffer passes to the new record; a null buffer yields the empty String.
String String::takeOver(char* buffer) noexcept { return String(makeRecord(buffer)); }

String::String(const char* source)
{
    // Both "" and null yield the String without a record, matching the default constructor.
    if (source != nullptr && source[0] != 0)
        text = makeRecord(copyBytes(source, std::strlen(source)));
}

String::String(const char* source, int start, int count)
{
    if (source == nullptr || start < 0 || count <= 0)
        return;
    // strnlen reads at most start bytes, so this looks for a NUL before start without reading past
    // the text. Example: "ab" with start 5 gives 2 < 5, so the result is empty; start 2 passes
    // this test and is caught by the next one.
    if (::strnlen(source, static_cast<size_t>(start)) < static_cast<size_t>(start))
        return; // start lies beyond the terminating NUL
    if (source[start] == 0)
        return;
    // Bytes after a NUL inside the count would be cut off by it anyway.
    text = makeRecord(copyBytes(source + start, ::strnlen(source + start, static_cast<size_t>(count))));
}

// A null source has length 0, so fromWide returns no record.
String::String(const uint16_t* source) : text(fromWide(source, utf16Length(source), 8, convertUtf16ToUtf8)) {}

String::String(const uint32_t* source) : text(fromWide(source, utf32Length(source), 10, convertUtf32ToUtf8)) {}

String::String(int value)
{
    // 16 bytes hold any 32-bit int, the longest being "-2147483648" at 11 characters; to_chars
    // writes no NUL, and copyBytes adds it.
    char digits[16];
    const auto converted = std::to_chars(digits, digits + sizeof(digits), value);
    text = makeRecord(copyBytes(digits, static_cast<size_t>(converted.ptr - digits)));
}

String::String(double value, int decimals)
{
    // to_chars writes exactly what printf's %.nf writes in the C locale, but
    // never reads the locale and never runs past the buffer: the longest result
    // is a sign, 309 integer digits, the point and 99 decimals.
    const int precision = decimals < 0 ? 6 : std::min(decimals, 99);
    char digits[512];
    const auto converted = std::to_chars(digits, digits + sizeof(digits), value, std::chars_format::fixed, precision);
    // When to_chars reports an error, text stays null and the result is the empty String.
    if (converted.ec == std::errc())
        text = makeRecord(copyBytes(digits, static_cast<size_t>(converted.ptr - digits)));
}

// A copy shares the record and adds one reference; the bytes are not duplicated.
String::String(const String& other) noexcept : text(other.text)
{
    if (text != nullptr)
        text->incReferenceCount();
}

// The source is left as the empty String, so its destructor releases nothing.
String::String(String&& other) noexcept : text(other.text) { other.text = nullptr; }

String& String::operator=(const String& other) noexcept
{
    // Taking the new record before releasing the old one makes self-assignment harmless.
    if (other.text != nullptr)
        other.text->incReferenceCount();
    InternalString* old = text;
    text = other.text;
    if (old != nullptr)
        old->decReferenceCount();
    return *this;
}

String& String::operator=(String&& other) noexcept
{
    // Without this guard, moving a String into itself would null text and then release the record
    // it still uses.
    if (this != &other)
    {
        InternalString* old = text;
        text = other.text;
        other.text = nullptr;
        if (old != nullptr)
            old->decReferenceCount();
    }
    return *this;
}

// Drops this String's reference; freeing the record and its buffers happens in
// ReferenceCountedObject.
String::~String()
{
    if (text != nullptr)
        text->decReferenceCount();
}

// Builds a fresh record from the bytes, so later toUTF16 calls on either String no longer share a
// cache; an empty other leaves no record.
void String::assignCopyOf(const String& other) { *this = String(other.toUTF8()); }

void String::swapWith(String& other) noexcept { std::swap(text, other.text); }

const char* String::toUTF8() const noexcept { return text != nullptr ? text->utf8 : emptyText; }

// Recounts with strlen on every call, so callers in loops pay a full scan each time.
int String::getNumBytes() const noexcept { return static_cast<int>(std::strlen(toUTF8())); }

// Walks every code point on each call; toUTF16 and dropLastCharacter each trigger a full walk
// through it.
int String::length() const noexcept
{
    Utf8Iterator walker(toUTF8());
    int count = 0;
    while (walker.next() != 0)
        ++count;
    return count;
}

// A record holding "", as removeRange can leave, also counts as empty.
bool String::isEmpty() const noexcept { return text == nullptr || text->utf8[0] == 0; }

const char* String::getCharPointer(int index) const noexcept { return skipCodePoints(toUTF8(), index); }

void String::copyToBuffer(char* dst) const noexcept
{
    if (dst != nullptr)
        std::strcpy(dst, toUTF8());
}

// With null mapped to "", String() == nullptr is true.
bool String::operator==(const char* other) const noexcept { return std::strcmp(toUTF8(), orEmpty(other)) == 0; }
bool String::operator!=(const char* other) const noexcept { return std::strcmp(toUTF8(), orEmpty(other)) != 0; }
bool String::operator<(const char* other) const noexcept { return std::strcmp(toUTF8(), orEmpty(other)) < 0; }
bool String::operator>(const char* other) const noexcept { return std::strcmp(toUTF8(), orEmpty(other)) > 0; }

int String::getIntValue() const noexcept
{
    // Empty text returns 0 without calling the parser.
    if (isEmpty())
        return 0;
    const locale_t locale = cLocale();
    // Only when newlocale failed does parsing fall back to strtol, which follows the host's
    // current locale.
    const long value = locale != static_cast<locale_t>(nullptr) ? strtol_l(toUTF8(), nullptr, 10, locale)
                                                                 : std::strtol(toUTF8(), nullptr, 10);
    // long may be wider than int. Example: with a 64-bit long, "3000000000" parses to 3000000000
    // and clamps to 2147483647.
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

double String::getDoubleValue() const noexcept
{
    if (isEmpty())
        return 0.0;
    const locale_t locale = cLocale();
    // Same locale handling as getIntValue; the end pointer is not asked for, so trailing text is
    // ignored.
    return locale != static_cast<locale_t>(nullptr) ? strtod_l(toUTF8(), nullptr, locale) : std::strtod(toUTF8(), nullptr);
}

float String::getFloatValue() const noexcept { return static_cast<float>(getDoubleValue()); }

const uint16_t* String::toUTF16() const
{
    // Returns before touching text, which may be null here.
    if (isEmpty())
        return emptyUtf16;
    // Regenerated on every call: the realloc may move the shared copy, so pointers returned
    // earlier from any String sharing the record may become invalid.
    const uint16_t* units = storeCodePoints(text->utf16, text->utf8, length());
    return units != nullptr ? units : emptyUtf16;
}

const uint32_t* String::toUTF32() const
{
    // Empty text gives null here, unlike toUTF16, which returns an empty buffer.
    if (isEmpty())
        return nullptr;
    return storeCodePoints(text->utf32, text->utf8, length());
}

void String::copyUtf16(uint16_t* dst, const uint16_t* src, int maxUnits) noexcept
{
    if (dst == nullptr || maxUnits <= 0)
        return;
    if (src == nullptr)
        src = emptyUtf16;
    for (int i = 0; i < maxUnits; ++i)
    {
        dst[i] = src[i];
        if (src[i] == 0)
            break;
    }
    // Terminates even when src is longer. Example: maxUnits 3 and "abcd" leave 'a', 'b', 0.
    dst[maxUnits - 1] = 0;
}

int String::utf16Length(const uint16_t* units) noexcept { return unitsBeforeTerminator(units); }

int String::utf32Length(const uint32_t* units) noexcept { return unitsBeforeTerminator(units); }

bool String::containsChar(uint32_t codePoint) const noexcept { return indexOfChar(codePoint) >= 0; }

int String::indexOfChar(uint32_t codePoint) const noexcept
{
    const char* bytes = toUTF8();
    Utf8Iterator walker(bytes);
    // The result is a byte offset, not a code-point index. Example: in "é=" the '=' is found at 2,
    // because é takes two bytes.
    for (uint32_t c = walker.next(); c != 0; c = walker.next())
        if (c == codePoint)
            return static_cast<int>(walker.getPreviousPosition() - bytes);
    return -1;
}

int String::countOccurrences(uint32_t codePoint) const noexcept
{
    Utf8Iterator walker(toUTF8());
    int count = 0;
    for (uint32_t c = walker.next(); c != 0; c = walker.next())
        if (c == codePoint)
            ++count;
    return count;
}

const char* String::findCharacterPosition(uint32_t codePoint, int occurrence, bool atStart) const noexcept
{
    if (isEmpty())
        return nullptr;
    Utf8Iterator walker(toUTF8());
    const char* found = nullptr;
    // Example for "a,b,c" and ',': occurrence 1 counts down to 0 at the first comma and stops at
    // the second; occurrence 5 never reaches 0, so the last comma found is kept.
    for (uint32_t c = walker.next(); c != 0; c = walker.next())
    {
        if (c != codePoint)
            continue;
        // getPreviousPosition is where the code point just read begins, and getPosition is the
        // byte after it.
        found = atStart ? walker.getPreviousPosition() : walker.getPosition();
        if (occurrence == 0)
            break;
        if (occurrence > 0)
            --occurrence; // a negative occurrence never reaches 0: the last one counts
    }
    return found;
}

const char* String::findFirstOfAny(const char* set, bool atStart) const noexcept
{
    if (isEmpty())
        return nullptr;
    Utf8Iterator walker(toUTF8());
    for (uint32_t c = walker.next(); c != 0; c = walker.next())
        if (setContains(set, c))
            return atStart ? walker.getPreviousPosition() : walker.getPosition();
    return nullptr;
}

int String::indexOf(int fromByte, const char* s) const noexcept
{
    const int numBytes = getNumBytes();
    // Empty text gives -1 even for an empty pattern, so contains("") is false on the empty String.
    if (numBytes == 0 || fromByte < 0 || fromByte > numBytes)
        return -1;
    s = orEmpty(s);
    const size_t patternBytes = std::strlen(s);
    if (patternBytes == 0)
        return fromByte < numBytes ? fromByte : -1;
    const char* bytes = toUTF8();
    for (int i = fromByte; i < numBytes; ++i)
        if (std::strncmp(bytes + i, s, patternBytes) == 0)
            return i;
    return -1;
}

bool String::startsWith(const char* s) const noexcept
{
    // Empty text never starts with anything, not even ""; a non-empty text starts with "" because
    // strncmp then compares 0 bytes.
    if (isEmpty())
        return false;
    s = orEmpty(s);
    return std::strncmp(toUTF8(), s, std::strlen(s)) == 0;
}

bool String::contains(const char* s) const noexcept { return indexOf(0, s) >= 0; }

bool String::endsWith(const char* s) const noexcept
{
    s = orEmpty(s);
    const size_t patternBytes = std::strlen(s);
    // An empty suffix matches any text, the empty text included.
    if (patternBytes == 0)
        return true;
    const size_t numBytes = static_cast<size_t>(getNumBytes());
    if (patternBytes > numBytes)
        return false;
    return std::memcmp(toUTF8() + numBytes - patternBytes, s, patternBytes) == 0;
}

String String::substring(int start, int end) const
{
    // The unsigned comparison lets end -1 act as the largest value, so substring(2, -1) passes
    // while substring(3, 2) and any end of 0 give the empty text.
    if (static_cast<unsigned>(end) <= static_cast<unsigned>(start) || start < 0 || isEmpty())
        return {};
    const char* first = skipCodePoints(toUTF8(), start);
    // For end -1 this skips to the end of the text; otherwise it skips end - start code points
    // past first.
    const char* last = skipCodePoints(first, end < 0 ? INT_MAX : end - start);
    if (last <= first)
        return {};
    return String(first, 0, static_cast<int>(last - first));
}

String String::upToOccurrenceOf(uint32_t codePoint, int occurrence, bool includeChar) const
{
    // Without includeChar the cut is made at the start of the code point, so it is left out.
    // Example: "key=value" with '=' gives "key"; when the code point is absent, the whole text
    // comes back.
    const char* position = findCharacterPosition(codePoint, occurrence, !includeChar);
    if (position == nullptr)
        return *this;
    return String(toUTF8(), 0, static_cast<int>(position - toUTF8()));
}

String String::fromOccurrenceOf(uint32_t codePoint, int occurrence, bool includeChar) const
{
    // Here atStart equals includeChar. Example: "key=value" with '=' and includeChar false gives
    // "value".
    const char* position = findCharacterPosition(codePoint, occurrence, includeChar);
    if (position == nullptr)
        return *this;
    return String(position);
}

void String::splitAtFirstOccurrenceOf(uint32_t codePoint, String& before, String& after) const
{
    String head, tail;
    // Code point 0 never comes out of the iterator, so the walk is skipped and both outputs stay
    // empty.
    if (codePoint != 0)
    {
        const char* bytes = toUTF8();
        Utf8Iterator walker(bytes);
        for (uint32_t c = walker.next(); c != 0; c = walker.next())
        {
            if (c == codePoint)
            {
                head = String(bytes, 0, static_cast<int>(walker.getPreviousPosition() - bytes));
                tail = String(walker.getPosition());
                break;
            }
        }
    }
    // Built first, so before or after may be this String itself.
    before = std::move(head);
    after = std::move(tail);
}

String String::upToFirstOccurrenceOfAny(const char* set, bool includeChar) const
{
    const char* position = findFirstOfAny(set, !includeChar);
    if (position == nullptr)
        return *this;
    return String(toUTF8(), 0, static_cast<int>(position - toUTF8()));
}

String String::fromFirstOccurrenceOf(const char* s, bool includeSubString) const
{
    // A null or "" s matches at 0 in a non-empty text, so the whole text comes back; in an empty
    // text nothing matches and the result is empty.
    const int index = indexOf(0, s);
    if (index < 0)
        return {};
    const size_t skipped = includeSubString ? 0 : std::strlen(orEmpty(s));
    return String(toUTF8() + index + skipped);
}

String String::upToFirstOccurrenceOf(const char* s, bool includeSubString) const
{
    const int index = indexOf(0, s);
    // When s is absent the whole text comes back, unlike fromFirstOccurrenceOf, which gives the
    // empty text.
    if (index < 0)
        return *this;
    const size_t kept = includeSubString ? std::strlen(orEmpty(s)) : 0;
    return String(toUTF8(), 0, index + static_cast<int>(kept));
}

String String::operator+(const char* s) const
{
    s = orEmpty(s);
    const size_t ownBytes = static_cast<size_t>(getNumBytes());
    const size_t addedBytes = std::strlen(s);
    // Joining two empty texts gives no record.
    if (ownBytes + addedBytes == 0)
        return {};
    auto* buffer = static_cast<char*>(std::malloc(ownBytes + addedBytes + 1));
    // When memory runs out the result is the empty String, not this text.
    if (buffer == nullptr)
        return {};
    std::memcpy(buffer, toUTF8(), ownBytes);
    // Copies s's NUL too, so the buffer is terminated without a separate store.
    std::memcpy(buffer + ownBytes, s, addedBytes + 1);
    return takeOver(buffer);
}

String& String::operator+=(const char* s)
{
    *this = *this + s;
    return *this;
}

void String::insert(int index, const char* s)
{
    s = orEmpty(s);
    if (isEmpty() && s[0] == 0)
        return;
    const char* bytes = toUTF8();
    // An index past the end gives the end, so s is appended.
    const size_t head = static_cast<size_t>(getCharPointer(index) - bytes);
    const size_t ownBytes = static_cast<size_t>(getNumBytes());
    const size_t addedBytes = std::strlen(s);
    auto* buffer = static_cast<char*>(std::malloc(ownBytes + addedBytes + 1));
    // On a failed allocation this String keeps its old text.
    if (buffer == nullptr)
        return;
    std::memcpy(buffer, bytes, head);
    std::memcpy(buffer + head, s, addedBytes);
    // ownBytes - head + 1 also moves the original terminator.
    std::memcpy(buffer + head + addedBytes, bytes + head, ownBytes - head + 1);
    *this = takeOver(buffer);
}

String String::removeRange(int start, int count) const
{
    if (isEmpty())
        return {};
    // An invalid range returns an unchanged copy that shares the record.
    if (start < 0 || count <= 0)
        return *this;
    const char* bytes = toUTF8();
    const char* first = skipCodePoints(bytes, start);
    // A count past the end stops at the terminator, so everything from start onward is removed.
    const char* last = skipCodePoints(first, count);
    const size_t head = static_cast<size_t>(first - bytes);
    const size_t tail = std::strlen(last);
    auto* buffer = static_cast<char*>(std::malloc(head + tail + 1));
    if (buffer == nullptr)
        return {};
    std::memcpy(buffer, bytes, head);
    std::memcpy(buffer + head, last, tail + 1);
    // Removing everything leaves a record holding "": still an empty text.
    return takeOver(buffer);
}

// Example: "ab" gives removeRange(1, 1), which is "a"; on the empty text removeRange returns the
// empty text before using the index.
String String::dropLastCharacter() const { return removeRange(length() - 1, 1); }

String String::removeCharacter(uint32_t codePoint) const
{
    if (isEmpty())
        return {};
    // The iterator never yields 0, so removing it would change nothing.
    if (codePoint == 0)
        return *this;
    return takeOver(rebuild(toUTF8(), [codePoint](uint32_t c, unsigned, TextBuilder& result) {
        if (c != codePoint)
            result.appendCodePoint(c);
        return true;
    }));
}

String String::removeCharacters(const char* set) const
{
    if (isEmpty())
        return {};
    if (orEmpty(set)[0] == 0)
        return *this;
    // set cannot be null here: a null set returned above, because orEmpty(set)[0] is then 0.
    return takeOver(rebuild(toUTF8(), [set](uint32_t c, unsigned, TextBuilder& result) {
        if (!setContains(set, c))
            result.appendCodePoint(c);
        return true;
    }));
}

String String::replaceCharacter(uint32_t from, uint32_t to) const
{
    if (isEmpty())
        return {};
    if (from == 0)
        return *this;
    return takeOver(rebuild(toUTF8(), [from, to](uint32_t c, unsigned, TextBuilder& result) {
        // Returning false ends the rebuilt text. Example: "a/b/c" with '/' and 0 gives "a".
        if (c == from && to == 0)
            return false;
        result.appendCodePoint(c == from ? to : c);
        return true;
    }));
}

String String::replace(const char* from, const char* to, bool firstOnly) const
{
    from = orEmpty(from);
    to = orEmpty(to);
    const size_t fromBytes = std::strlen(from);
    // The empty-pattern check comes first, so an empty text with an empty from returns *this,
    // itself empty.
    if (fromBytes == 0)
        return *this;
    if (isEmpty())
        return {};

    TextBuilder result;
    const size_t toBytes = std::strlen(to);
    const char* position = toUTF8();
    Utf8Iterator walker;
    for (;;)
    {
        // Matches are tried only at code-point boundaries, moving one code point at a time.
        // Example: "aaa" with "aa" to "b" gives "ba".
        if (std::strncmp(position, from, fromBytes) == 0)
        {
            result.append(to, toBytes);
            position += fromBytes; // the matched bytes hold no NUL
            if (firstOnly)
            {
                // With firstOnly, the rest is copied as raw bytes without being walked.
                result.append(position, std::strlen(position));
                break;
            }
            continue;
        }
        // The default-constructed walker is pointed at the current position each time, because a
        // match moves position without it.
        walker.setPosition(position);
        const uint32_t c = walker.next();
        // The result ends wherever the iterator returns 0: at the terminator, or at a sequence it
        // cannot decode.
        if (c == 0)
            break;
        result.appendCodePoint(c);
        position = walker.getPosition();
    }
    return takeOver(result.release());
}

namespace
{
/** Maps the code points whose index lies in [start, end), compared as unsigned. */
char* mapCodePoints(const char* bytes, int start, int end, uint32_t (*mapping)(uint32_t) noexcept) noexcept
{
    // Casting to unsigned makes end -1 the largest value, so (0, -1) maps every code point.
    const auto first = static_cast<unsigned>(start);
    const auto last = static_cast<unsigned>(end);
    return rebuild(bytes, [=](uint32_t c, unsigned index, TextBuilder& result) {
        result.appendCodePoint(first <= index && index < last ? mapping(c) : c);
        return true;
    });
}
} // namespace

String String::toLowerCase(int start, int end) const
{
    if (isEmpty())
        return {};
    // A failed allocation in rebuild yields the empty String.
    return takeOver(mapCodePoints(toUTF8(), start, end, toLowerCodePoint));
}

String String::toUpperCase(int start, int end) const
{
    if (isEmpty())
        return {};
    return takeOver(mapCodePoints(toUTF8(), start, end, toUpperCodePoint));
}

String String::formatDuration(int seconds)
{
    // Each field is taken modulo 60, and the fourth divides by 216000 = 60 * 60 * 60. Example:
    // 90061 seconds gives 25:01:01 and 216000 gives 1:00:00:00.
    const int d0 = seconds % 60;
    const int d1 = (seconds / 60) % 60;
    const int d2 = (seconds / 3600) % 60;
    const int d3 = (seconds / 216000) % 60;
    char buffer[64];
    // Negative input leaves every field at 0 or below, so the result is empty. Example: -65 gives
    // d1 = -1 and d0 = -5.
    if (d3 >= 1)
        std::snprintf(buffer, sizeof(buffer), "%i:%02i:%02i:%02i", d3, d2, d1, d0);
    else if (d2 >= 1)
        std::snprintf(buffer, sizeof(buffer), "%i:%02i:%02i", d2, d1, d0);
    else if (d1 >= 1)
        std::snprintf(buffer, sizeof(buffer), "%i:%02i", d1, d0);
    else if (d0 > 0)
        std::snprintf(buffer, sizeof(buffer), "%i", d0);
    else
        return {};
    return String(buffer);
}

namespace
{
// Indexed by a 4-bit value; also the upper-case fallback table in getHexValue.
const char hexDigits[] = "0123456789ABCDEF";

String hexOf(uint64_t value, int numDigits)
{
    char digits[17];
    // Fills from the right, one nibble at a time, so leading zeros are kept. Example: 0x1A with 8
    // digits gives "0000001A". digits holds at most 16 digits and the NUL.
    for (int i = numDigits - 1; i >= 0; --i, value >>= 4)
        digits[i] = hexDigits[value & 0xF];
    digits[numDigits] = 0;
    return String(digits);
}
} // namespace

String String::toHexString(const void* bytes, int count, int separator)
{
    if (bytes == nullptr || count <= 0)
        return {};
    const auto* source = static_cast<const uint8_t*>(bytes);
    // Three bytes per input byte leave room for the separator; the extra byte holds the NUL.
    const size_t step = separator != 0 ? 3 : 2;
    const size_t numCount = static_cast<size_t>(count);
    auto* buffer = static_cast<char*>(std::malloc(numCount * step + 1));
    if (buffer == nullptr)
        return {};
    char* out = buffer;
    for (size_t i = 0; i < numCount; ++i)
    {
        // Any non-zero separator inserts a space, not only 1.
        if (i > 0 && separator != 0)
            *out++ = ' ';
        *out++ = hexDigits[source[i] >> 4];
        *out++ = hexDigits[source[i] & 0xF];
    }
    *out = 0;
    return takeOver(buffer);
}

String String::toHexString(uint32_t value) { return hexOf(value, 8); }

String String::toHexString(uint64_t value) { return hexOf(value, 16); }

uint64_t String::getHexValue() const
{
    // Lower-cases, then drops spaces, before counting, so "1 A" counts as 2 digits and is
    // accepted.
    const String digits = toLowerCase(0, -1).removeCharacters(" ");
    if (digits.length() % 2 != 0)
        return 0;
    static const char lowerDigits[] = "0123456789abcdef";
    uint64_t value = 0;
    Utf8Iterator walker(digits.toUTF8());
    for (uint32_t c = walker.next(); c != 0; c = walker.next())
    {
        uint64_t digit = 0;
        // A code point that is not a hex digit adds 0. Example: "1g" gives 0x10 = 16.
        if (c < 128)
        {
            if (const char* lower = std::strchr(lowerDigits, static_cast<int>(c)))
                digit = static_cast<uint64_t>(lower - lowerDigits);
            else if (const char* upper = std::strchr(hexDigits, static_cast<int>(c)))
                digit = static_cast<uint64_t>(upper - hexDigits);
        }
        // Unsigned arithmetic wraps, so with more than 16 digits only the last 16 affect the
        // result.
        value = value * 16 + digit;
    }
    return value;
}

namespace
{
struct CasePair
{
    uint32_t upper;
    uint32_t lower;
};

// Upper- and lower-case letters of code page 437, applied to code-point values.
constexpr CasePair casePairs[] = {
    { 128, 135 }, { 142, 132 }, { 143, 134 }, { 144, 130 }, { 146, 145 }, { 153, 148 }, { 154, 129 }, { 165, 164 },
};
} // namespace

// Letters outside A..Z go through a linear search of casePairs; any other value comes back
// unchanged.
uint32_t toLowerCodePoint(uint32_t codePoint) noexcept
{
    if (codePoint >= 'A' && codePoint <= 'Z')
        return codePoint + 32;
    for (const CasePair& pair : casePairs)
        if (pair.upper == codePoint)
            return pair.lower;
    return codePoint;
}

// Mirror of toLowerCodePoint: matches on the lower member of each pair and returns the upper one.
uint32_t toUpperCodePoint(uint32_t codePoint) noexcept
{
    if (codePoint >= 'a' && codePoint <= 'z')
        return codePoint - 32;
    for (const CasePair& pair : casePairs)
        if (pair.lower == codePoint)
            return pair.upper;
    return codePoint;
}
} // namespace d1framework
