// Strings: UTF-8 inside, UTF-16 units outside, Mac Roman through iconv's table.
#include "platform/audiounit/CFObjects.h"

#include "framework/foundation/Utf8Encoding.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <mutex>
#include <unordered_map>

using namespace d1platform;

namespace d1platform
{
namespace
{
// ---- UTF-8 and UTF-16

/** Decodes one code point of valid UTF-8 at bytes[i], advancing i. */
char32_t nextCodePoint(const std::string& text, size_t& i) noexcept
{
    // Expects valid UTF-8, as every D1CFString's text is, so it reads the continuation bytes
    // without checking them or the end of the string.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char first = byte(i);
    if (first < 0x80)
    {
        ++i;
        return first;
    }
    // The lead byte gives the number of continuation bytes, and 0x3F >> extra masks its payload
    // bits. For "é" (C3 A9), extra is 1, C3 & 0x1F is 3, and (3 << 6) | 0x29 gives 0xE9.
    const int extra = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : 1;
    char32_t code = first & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k)
        code = (code << 6) | (byte(i + static_cast<size_t>(k)) & 0x3F);
    i += static_cast<size_t>(extra) + 1;
    return code;
}

std::u16string toUtf16(const std::string& utf8)
{
    std::u16string out;
    // Each UTF-8 byte yields at most one UTF-16 unit (a four-byte sequence yields two), so the
    // UTF-8 size is an upper bound.
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();)
    {
        const char32_t code = nextCodePoint(utf8, i);
        // Code points above U+FFFF split into a surrogate pair. U+1F600 minus 0x10000 is 0xF600,
        // which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (code >= 0x10000)
        {
            out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
        else
            out += static_cast<char16_t>(code);
    }
    return out;
}

/** A lone surrogate becomes U+FFFD. */
std::string fromUtf16(const UniChar* units, size_t length)
{
    std::string out;
    for (size_t i = 0; i < length; ++i)
    {
        char32_t code = units[i];
        // A high surrogate joins only with a low surrogate right after it, and the pair consumes
        // both units.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
        {
            code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        else if (code >= 0xD800 && code < 0xE000)
            code = 0xFFFD;
        // Lone high or low surrogates have already become U+FFFD, so the output is valid UTF-8 as
        // makeString requires.
        d1framework::appendUtf8(out, code);
    }
    return out;
}

// ---- Mac Roman, through iconv's "MACINTOSH" table

struct MacRomanTable
{
    std::array<char32_t, 128> upper {}; // code points of bytes 0x80..0xFF (0: none)
    // Maps a code point back to its byte, for encoding to Mac Roman in CFStringGetCString. It
    // holds only the bytes iconv mapped.
    std::unordered_map<char32_t, unsigned char> reverse;
    // Stays false when iconv could not be opened, which leaves upper all zero, so every byte above
    // 0x7F counts as missing.
    bool isValid = false;
};

const MacRomanTable& macRoman()
{
    // Built once on first use; a function-local static is initialized only once, even with
    // concurrent callers.
    static const MacRomanTable table = [] {
        MacRomanTable made;
        iconv_t converter = ::iconv_open("UTF-32LE", "MACINTOSH");
        if (converter == reinterpret_cast<iconv_t>(-1))
            return made;
        // Closed however the table ends, running out of memory included.
        const std::unique_ptr<void, int (*)(iconv_t)> closer(converter, ::iconv_close);
        for (int byte = 0x80; byte < 0x100; ++byte)
        {
            char in = static_cast<char>(byte);
            unsigned char out[8] = {};
            char* inPointer = &in;
            char* outPointer = reinterpret_cast<char*>(out);
            size_t inLeft = 1;
            size_t outLeft = sizeof(out);
            ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
            // Only a result of exactly one UTF-32 unit (4 bytes) is recorded; a failed or
            // multi-character conversion leaves the slot 0.
            if (::iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) != static_cast<size_t>(-1)
                && sizeof(out) - outLeft == 4)
            {
                // Assembles the little-endian UTF-32 output into one code point.
                const char32_t code = static_cast<char32_t>(out[0]) | (static_cast<char32_t>(out[1]) << 8)
                                      | (static_cast<char32_t>(out[2]) << 16) | (static_cast<char32_t>(out[3]) << 24);
                made.upper[static_cast<size_t>(byte - 0x80)] = code;
                made.reverse.emplace(code, static_cast<unsigned char>(byte));
            }
        }
        made.isValid = true;
        return made;
    }();
    return table;
}

// Only these two single-byte encodings are handled; any other non-UTF-8 encoding makes the callers
// fail.
bool isByteEncoding(CFStringEncoding encoding) noexcept
{
    return encoding == kCFStringEncodingMacRoman || encoding == kCFStringEncodingASCII;
}

/** Decodes Mac Roman or ASCII bytes; false for a byte the encoding lacks. */
bool decodeBytes(const char* bytes, size_t length, CFStringEncoding encoding, std::string& out)
{
    const MacRomanTable& table = macRoman();
    for (size_t i = 0; i < length; ++i)
    {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // Bytes below 0x80 are the same in ASCII, Mac Roman and UTF-8, so they copy through
        // unchanged.
        if (byte < 0x80)
            out += static_cast<char>(byte);
        else if (encoding == kCFStringEncodingMacRoman && table.upper[byte - 0x80] != 0)
            d1framework::appendUtf8(out, table.upper[byte - 0x80]);
        else
            return false;
    }
    return true;
}

// ---- Constant strings

struct ConstantStrings
{
    std::mutex lock;
    // Maps text to its interned string. Entries are never removed, so each pointer handed out
    // stays valid.
    std::unordered_map<std::string, D1CFString*> strings;
};

ConstantStrings& constantStrings()
{
    // Never destroyed: constants may be used until the process ends.
    static ConstantStrings* strings = new ConstantStrings;
    return *strings;
}

/** Compares two texts by UTF-16 units, optionally ignoring ASCII case and
    comparing runs of digits by their value. */
int compareTexts(const std::u16string& a, const std::u16string& b, CFOptionFlags options)
{
    // With kCFCompareNumerically, "file9" against "file10" reaches the digit runs "9" and "10".
    // Their lengths 1 and 2 give -1, whereas a plain compare sees '9' > '1' and gives 1.
    const bool caseless = (options & kCFCompareCaseInsensitive) != 0;
    const bool numeric = (options & kCFCompareNumerically) != 0;
    const auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    const auto fold = [caseless](char16_t c) {
        // Folding covers the ASCII letters only; every other unit compares by its raw value.
        return caseless && c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    };
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size())
    {
        if (numeric && isDigit(a[i]) && isDigit(b[j]))
        {
            size_t endA = i, endB = j;
            while (endA < a.size() && isDigit(a[endA]))
                ++endA;
            while (endB < b.size() && isDigit(b[endB]))
                ++endB;
            // Compare the values: drop leading zeros, then the longer run is larger.
            size_t startA = i, startB = j;
            // Stops one short so that a run of zeros keeps one digit. "007" and "7" both reduce to
            // "7", compare equal, and scanning moves on past both runs.
            while (startA + 1 < endA && a[startA] == u'0')
                ++startA;
            while (startB + 1 < endB && b[startB] == u'0')
                ++startB;
            if (endA - startA != endB - startB)
                return endA - startA < endB - startB ? -1 : 1;
            for (; startA < endA; ++startA, ++startB)
                if (a[startA] != b[startB])
                    return a[startA] < b[startB] ? -1 : 1;
            i = endA;
            j = endB;
            continue;
        }
        const char16_t ca = fold(a[i]), cb = fold(b[j]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // When one text is a prefix of the other, the shorter one sorts first.
    if (i < a.size())
        return 1;
    return j < b.size() ? -1 : 0;
}
} // namespace

bool isValidUtf8(const char* bytes, size_t length) noexcept
{
    size_t i = 0;
    while (i < length)
    {
        const auto first = static_cast<unsigned char>(bytes[i]);
        if (first < 0x80)
        {
            ++i;
            continue;
        }
        int extra = 0;
        char32_t minimum = 0;
        // C0 and C1 are excluded because they can only start overlong two-byte forms; F5 and above
        // would exceed U+10FFFF.
        if (first >= 0xC2 && first <= 0xDF)
        {
            extra = 1;
            minimum = 0x80;
        }
        else if (first >= 0xE0 && first <= 0xEF)
        {
            extra = 2;
            minimum = 0x800;
        }
        else if (first >= 0xF0 && first <= 0xF4)
        {
            extra = 3;
            minimum = 0x10000;
        }
        else
            return false;
        // The lead needs extra more bytes after it. This is written as a subtraction because i <
        // length, so it cannot wrap.
        if (length - i <= static_cast<size_t>(extra))
            return false;
        char32_t code = first & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k)
        {
            const auto next = static_cast<unsigned char>(bytes[i + static_cast<size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // The minimum rejects overlong forms such as E0 80 80, the upper bound rejects F4 90 and
        // above, and the middle test rejects encoded surrogates.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
            return false;
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

D1CFString* makeString(std::string utf8)
{
    // Held in OwnedCF so that a throw from toUtf16 (out of memory) releases the new string.
    OwnedCF<D1CFString> made(new D1CFString(std::move(utf8)));
    made->utf16 = toUtf16(made->utf8);
    return made.release();
}

} // namespace d1platform

extern "C" {

// ---- Strings

CFTypeID CFStringGetTypeID(void)
{
    return stringType;
}

// The final Boolean is ignored. A negative length, or null bytes with a nonzero length, fails.
// UTF-8 is validated and copied as is, the two byte encodings are decoded, and any other encoding
// yields null.
CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes, CFStringEncoding encoding,
                                    Boolean)
try
{
    if (numBytes < 0 || (bytes == nullptr && numBytes > 0))
        return nullptr;
    const auto* text = reinterpret_cast<const char*>(bytes);
    const auto length = static_cast<size_t>(numBytes);
    if (encoding == kCFStringEncodingUTF8)
        return isValidUtf8(text, length) ? makeString(std::string(text, length)) : nullptr;
    if (!isByteEncoding(encoding))
        return nullptr;
    std::string decoded;
    if (!decodeBytes(text, length, encoding, decoded))
        return nullptr;
    return makeString(std::move(decoded));
}
catch (...)
{
    // Any exception, such as running out of memory, becomes a null result for the C caller.
    return nullptr;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* text, CFStringEncoding encoding)
{
    if (text == nullptr)
        return nullptr;
    // The length stops at the first NUL, so only the text before it is used.
    return CFStringCreateWithBytes(allocator, reinterpret_cast<const UInt8*>(text),
                                   static_cast<CFIndex>(std::strlen(text)), encoding, false);
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* characters, CFIndex numCharacters)
try
{
    if (numCharacters < 0 || (characters == nullptr && numCharacters > 0))
        return nullptr;
    // fromUtf16 replaces lone surrogates instead of rejecting them, so any range of units makes a
    // string.
    return makeString(fromUtf16(characters, static_cast<size_t>(numCharacters)));
}
catch (...)
{
    return nullptr;
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef text)
try
{
    const auto* source = as<D1CFString>(text);
    // Makes a fresh string with count 1 rather than retaining the source.
    return source == nullptr ? nullptr : makeString(source->utf8);
}
catch (...)
{
    return nullptr;
}

Boolean CFStringGetCString(CFStringRef text, char* buffer, CFIndex bufferSize, CFStringEncoding encoding)
try
{
    const auto* source = as<D1CFString>(text);
    // Checked before the source so that a usable buffer ends up NUL-terminated even when text is
    // not a string.
    if (buffer == nullptr || bufferSize <= 0)
        return false;
    buffer[0] = 0;
    if (source == nullptr)
        return false;
    // bufferSize is at least 1 here, so capacity is never negative.
    const auto capacity = static_cast<size_t>(bufferSize - 1); // bytes before the NUL
    const std::string& utf8 = source->utf8;
    size_t written = 0;
    if (encoding == kCFStringEncodingUTF8)
    {
        // Whole characters only.
        size_t i = 0;
        // Advances one whole character at a time so a multibyte sequence is never split. With
        // bufferSize 3 and "aé", "é" would end at 3 > 2, so only "a" is written and the call
        // returns false.
        while (i < utf8.size())
        {
            size_t next = i;
            nextCodePoint(utf8, next);
            if (next > capacity)
                break;
            i = next;
        }
        std::memcpy(buffer, utf8.data(), i);
        buffer[i] = 0;
        return i == utf8.size();
    }
    if (!isByteEncoding(encoding))
        return false;
    const MacRomanTable& table = macRoman();
    size_t i = 0;
    while (i < utf8.size())
    {
        // Checked before each character so that the terminating NUL always fits. Running out
        // leaves the truncated text and returns false.
        if (written == capacity)
        {
            buffer[written] = 0;
            return false;
        }
        const char32_t code = nextCodePoint(utf8, i);
        // A code point the encoding lacks becomes '?', and the call still reports success.
        char byte = '?';
        if (code < 0x80)
            byte = static_cast<char>(code);
        else if (encoding == kCFStringEncodingMacRoman)
        {
            if (auto found = table.reverse.find(code); found != table.reverse.end())
                byte = static_cast<char>(found->second);
        }
        buffer[written++] = byte;
    }
    buffer[written] = 0;
    return true;
}
catch (...)
{
    return false;
}

const char* CFStringGetCStringPtr(CFStringRef text, CFStringEncoding encoding)
{
    const auto* source = as<D1CFString>(text);
    if (source == nullptr)
        return nullptr;
    // Returns the string's own storage, valid only while the string lives. The byte encodings
    // share it only when every byte is ASCII, where the bytes are identical.
    if (encoding == kCFStringEncodingUTF8)
        return source->utf8.c_str();
    if (isByteEncoding(encoding)
        && std::all_of(source->utf8.begin(), source->utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return source->utf8.c_str();
    return nullptr;
}

CFIndex CFStringGetLength(CFStringRef text)
{
    const auto* source = as<D1CFString>(text);
    // The length counts UTF-16 units, so a character above U+FFFF counts as 2.
    return source == nullptr ? 0 : static_cast<CFIndex>(source->utf16.size());
}

UniChar CFStringGetCharacterAtIndex(CFStringRef text, CFIndex index)
{
    const auto* source = as<D1CFString>(text);
    if (source == nullptr || index < 0 || static_cast<size_t>(index) >= source->utf16.size())
        return 0;
    return source->utf16[static_cast<size_t>(index)];
}

void CFStringGetCharacters(CFStringRef text, CFRange range, UniChar* buffer)
{
    const auto* source = as<D1CFString>(text);
    // The range is tested as location <= size and length <= size - location, which cannot overflow
    // the way location + length could. A bad range writes nothing.
    if (source == nullptr || buffer == nullptr || range.location < 0 || range.length < 0
        || static_cast<size_t>(range.location) > source->utf16.size()
        || static_cast<size_t>(range.length) > source->utf16.size() - static_cast<size_t>(range.location))
        return;
    std::memcpy(buffer, source->utf16.data() + range.location, static_cast<size_t>(range.length) * sizeof(UniChar));
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding)
{
    if (length < 0)
        return 0;
    // Three bytes per UTF-16 unit covers UTF-8, since a surrogate pair (2 units) encodes as 4
    // bytes. The byte encodings take one byte per unit, and no terminator is counted.
    return encoding == kCFStringEncodingUTF8 ? length * 3 : length;
}

CFComparisonResult CFStringCompare(CFStringRef text1, CFStringRef text2, CFOptionFlags options)
{
    const auto* a = as<D1CFString>(text1);
    const auto* b = as<D1CFString>(text2);
    static const std::u16string empty;
    // A null or non-string argument compares as the empty string.
    const int result = compareTexts(a != nullptr ? a->utf16 : empty, b != nullptr ? b->utf16 : empty, options);
    return result < 0 ? kCFCompareLessThan : result > 0 ? kCFCompareGreaterThan : kCFCompareEqualTo;
}

CFStringRef D1CFStringMakeConstant(const char* utf8)
try
{
    if (utf8 == nullptr || !isValidUtf8(utf8, std::strlen(utf8)))
        return nullptr;
    ConstantStrings& constants = constantStrings();
    const std::lock_guard<std::mutex> hold(constants.lock);
    // Constants are interned by text, so the same text always returns the same object. The lock
    // covers both the lookup and the insertion.
    D1CFString*& slot = constants.strings[utf8];
    if (slot == nullptr)
    {
        slot = makeString(utf8);
        // Immortal, so CFRetain and CFRelease leave it alone and callers need not release it.
        slot->isImmortal = true;
    }
    return slot;
}
catch (...)
{
    return nullptr;
}

} // extern "C"
