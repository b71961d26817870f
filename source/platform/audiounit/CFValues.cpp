// The CF values: counting, strings, numbers, booleans, data, dictionaries,
// arrays, URLs and errors.

#include "platform/audiounit/CFObjects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iconv.h>
#include <limits>
#include <mutex>
#include <unordered_map>

using namespace d1platform;

namespace d1platform
{
CFObject* toObject(CFTypeRef value) noexcept
{
    return static_cast<CFObject*>(const_cast<void*>(value));
}

namespace
{
// ---- UTF-8 and UTF-16

/** Decodes one code point of valid UTF-8 at bytes[i], advancing i. */
char32_t nextCodePoint(const std::string& text, size_t& i) noexcept
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char first = byte(i);
    if (first < 0x80)
    {
        ++i;
        return first;
    }
    const int extra = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : 1;
    char32_t code = first & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k)
        code = (code << 6) | (byte(i + static_cast<size_t>(k)) & 0x3F);
    i += static_cast<size_t>(extra) + 1;
    return code;
}

void appendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80)
        out += static_cast<char>(code);
    else if (code < 0x800)
    {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    else if (code < 0x10000)
    {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::u16string toUtf16(const std::string& utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();)
    {
        const char32_t code = nextCodePoint(utf8, i);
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
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
        {
            code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        else if (code >= 0xD800 && code < 0xE000)
            code = 0xFFFD;
        appendUtf8(out, code);
    }
    return out;
}

// ---- Mac Roman, through iconv's "MACINTOSH" table

struct MacRomanTable
{
    std::array<char32_t, 128> upper {}; // code points of bytes 0x80..0xFF (0: none)
    std::unordered_map<char32_t, unsigned char> reverse;
    bool isValid = false;
};

const MacRomanTable& macRoman()
{
    static const MacRomanTable table = [] {
        MacRomanTable made;
        iconv_t converter = ::iconv_open("UTF-32LE", "MACINTOSH");
        if (converter == reinterpret_cast<iconv_t>(-1))
            return made;
        for (int byte = 0x80; byte < 0x100; ++byte)
        {
            char in = static_cast<char>(byte);
            unsigned char out[8] = {};
            char* inPointer = &in;
            char* outPointer = reinterpret_cast<char*>(out);
            size_t inLeft = 1;
            size_t outLeft = sizeof(out);
            ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
            if (::iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) != static_cast<size_t>(-1)
                && sizeof(out) - outLeft == 4)
            {
                const char32_t code = static_cast<char32_t>(out[0]) | (static_cast<char32_t>(out[1]) << 8)
                                      | (static_cast<char32_t>(out[2]) << 16) | (static_cast<char32_t>(out[3]) << 24);
                made.upper[static_cast<size_t>(byte - 0x80)] = code;
                made.reverse.emplace(code, static_cast<unsigned char>(byte));
            }
        }
        ::iconv_close(converter);
        made.isValid = true;
        return made;
    }();
    return table;
}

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
        if (byte < 0x80)
            out += static_cast<char>(byte);
        else if (encoding == kCFStringEncodingMacRoman && table.upper[byte - 0x80] != 0)
            appendUtf8(out, table.upper[byte - 0x80]);
        else
            return false;
    }
    return true;
}

// ---- Constant strings

struct ConstantStrings
{
    std::mutex lock;
    std::unordered_map<std::string, D1CFString*> strings;
};

ConstantStrings& constantStrings()
{
    // Never destroyed: constants may be used until the process ends.
    static ConstantStrings* strings = new ConstantStrings;
    return *strings;
}

D1CFBoolean trueValue(true);
D1CFBoolean falseValue(false);

const void* retainValue(CFAllocatorRef, const void* value)
{
    return CFRetain(value);
}

void releaseValue(CFAllocatorRef, const void* value)
{
    CFRelease(value);
}

CFHashCode hashValue(const void* value)
{
    return CFHash(value);
}

int64_t clampToInt64(double value) noexcept
{
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

template <typename T>
bool storeInteger(const D1CFNumber& number, void* out) noexcept
{
    const int64_t whole = number.isFloat ? clampToInt64(number.real) : number.integer;
    T value = static_cast<T>(whole);
    if (whole < static_cast<int64_t>(std::numeric_limits<T>::min()))
        value = std::numeric_limits<T>::min();
    else if (whole > static_cast<int64_t>(std::numeric_limits<T>::max()))
        value = std::numeric_limits<T>::max();
    std::memcpy(out, &value, sizeof(T));
    const bool exact = number.isFloat ? (std::isfinite(number.real) && static_cast<double>(whole) == number.real)
                                      : true;
    return exact && static_cast<int64_t>(value) == whole;
}

template <typename T>
bool storeFloat(const D1CFNumber& number, void* out) noexcept
{
    const double wide = number.isFloat ? number.real : static_cast<double>(number.integer);
    const T value = static_cast<T>(wide);
    std::memcpy(out, &value, sizeof(T));
    return number.isFloat ? (std::isnan(wide) || static_cast<double>(value) == wide)
                          : static_cast<int64_t>(value) == number.integer;
}

/** Compares two texts by UTF-16 units, optionally ignoring ASCII case and
    comparing runs of digits by their value. */
int compareTexts(const std::u16string& a, const std::u16string& b, CFOptionFlags options)
{
    const bool caseless = (options & kCFCompareCaseInsensitive) != 0;
    const bool numeric = (options & kCFCompareNumerically) != 0;
    const auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    const auto fold = [caseless](char16_t c) {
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
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
            return false;
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

D1CFString* makeString(std::string utf8)
{
    auto* made = new D1CFString(std::move(utf8));
    made->utf16 = toUtf16(made->utf8);
    return made;
}

void setError(CFErrorRef* error, const std::string& text)
{
    if (error != nullptr)
        *error = new D1CFError(text);
}

} // namespace d1platform

D1CFDictionary::~D1CFDictionary()
{
    for (const Entry& entry : entries)
    {
        if (retainsKeys)
            CFRelease(entry.key);
        if (retainsValues)
            CFRelease(entry.value);
    }
}

D1CFDictionary::Entry* D1CFDictionary::find(const void* key) noexcept
{
    if (!retainsKeys)
    {
        for (Entry& entry : entries)
            if (entry.key == key)
                return &entry;
        return nullptr;
    }
    const CFHashCode hash = CFHash(key);
    for (Entry& entry : entries)
        if (entry.hash == hash && CFEqual(entry.key, key))
            return &entry;
    return nullptr;
}

void D1CFDictionary::set(const void* key, const void* value)
{
    if (retainsValues)
        CFRetain(value);
    if (Entry* existing = find(key))
    {
        if (retainsValues)
            CFRelease(existing->value);
        existing->value = value;
        return;
    }
    if (retainsKeys)
        CFRetain(key);
    entries.push_back(Entry { retainsKeys ? CFHash(key) : 0, key, value });
}

void D1CFDictionary::remove(const void* key)
{
    Entry* entry = find(key);
    if (entry == nullptr)
        return;
    const Entry removed = *entry;
    entries.erase(entries.begin() + (entry - entries.data()));
    if (retainsKeys)
        CFRelease(removed.key);
    if (retainsValues)
        CFRelease(removed.value);
}

D1CFArray::~D1CFArray()
{
    if (retainsValues)
        for (const void* value : values)
            CFRelease(value);
}

void D1CFArray::append(const void* value)
{
    if (retainsValues)
        CFRetain(value);
    values.push_back(value);
}
extern "C" {

const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = { 0, retainValue, releaseValue, nullptr, CFEqual, hashValue };
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = { 0, retainValue, releaseValue, nullptr, CFEqual };
const CFArrayCallBacks kCFTypeArrayCallBacks = { 0, retainValue, releaseValue, nullptr, CFEqual };
const CFBooleanRef kCFBooleanTrue = &trueValue;
const CFBooleanRef kCFBooleanFalse = &falseValue;

CFTypeRef CFRetain(CFTypeRef value)
{
    CFObject* object = toObject(value);
    if (object != nullptr && !object->isImmortal)
        object->count.fetch_add(1, std::memory_order_relaxed);
    return value;
}

void CFRelease(CFTypeRef value)
{
    CFObject* object = toObject(value);
    if (object == nullptr || object->isImmortal)
        return;
    if (object->count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        object->destroy();
}

CFIndex CFGetRetainCount(CFTypeRef value)
{
    const CFObject* object = toObject(value);
    if (object == nullptr)
        return 0;
    return object->isImmortal ? std::numeric_limits<CFIndex>::max() : object->count.load();
}

CFTypeID CFGetTypeID(CFTypeRef value)
{
    const CFObject* object = toObject(value);
    return object == nullptr ? 0 : object->type;
}

Boolean CFEqual(CFTypeRef value1, CFTypeRef value2)
{
    if (value1 == value2)
        return true;
    const CFObject* a = toObject(value1);
    const CFObject* b = toObject(value2);
    if (a == nullptr || b == nullptr || a->type != b->type)
        return false;
    switch (a->type)
    {
        case stringType:
            return static_cast<const D1CFString*>(a)->utf8 == static_cast<const D1CFString*>(b)->utf8;
        case numberType:
        {
            const auto* x = static_cast<const D1CFNumber*>(a);
            const auto* y = static_cast<const D1CFNumber*>(b);
            if (!x->isFloat && !y->isFloat)
                return x->integer == y->integer;
            const double dx = x->isFloat ? x->real : static_cast<double>(x->integer);
            const double dy = y->isFloat ? y->real : static_cast<double>(y->integer);
            return dx == dy || (std::isnan(dx) && std::isnan(dy)); // every NaN is one value
        }
        case booleanType:
            return static_cast<const D1CFBoolean*>(a)->value == static_cast<const D1CFBoolean*>(b)->value;
        case dataType:
            return static_cast<const D1CFData*>(a)->bytes == static_cast<const D1CFData*>(b)->bytes;
        case urlType:
            return static_cast<const D1CFURL*>(a)->path == static_cast<const D1CFURL*>(b)->path
                   && static_cast<const D1CFURL*>(a)->isDirectory == static_cast<const D1CFURL*>(b)->isDirectory;
        case arrayType:
        {
            const auto* x = static_cast<const D1CFArray*>(a);
            const auto* y = static_cast<const D1CFArray*>(b);
            if (x->values.size() != y->values.size())
                return false;
            for (size_t i = 0; i < x->values.size(); ++i)
                if (!(x->retainsValues ? CFEqual(x->values[i], y->values[i]) : x->values[i] == y->values[i]))
                    return false;
            return true;
        }
        case dictionaryType:
        {
            auto* x = static_cast<D1CFDictionary*>(const_cast<CFObject*>(a));
            auto* y = static_cast<D1CFDictionary*>(const_cast<CFObject*>(b));
            if (x->entries.size() != y->entries.size())
                return false;
            for (const D1CFDictionary::Entry& entry : x->entries)
            {
                const D1CFDictionary::Entry* other = y->find(entry.key);
                if (other == nullptr
                    || !(x->retainsValues ? CFEqual(entry.value, other->value) : entry.value == other->value))
                    return false;
            }
            return true;
        }
        default:
            return false;
    }
}

CFHashCode CFHash(CFTypeRef value)
{
    const CFObject* object = toObject(value);
    if (object == nullptr)
        return 0;
    switch (object->type)
    {
        case stringType:
            return std::hash<std::string> {}(static_cast<const D1CFString*>(object)->utf8);
        case numberType:
        {
            const auto* number = static_cast<const D1CFNumber*>(object);
            const double real = number->isFloat ? number->real : static_cast<double>(number->integer);
            return std::isnan(real) ? 0x7FF8 : std::hash<double> {}(real);
        }
        case booleanType:
            return static_cast<const D1CFBoolean*>(object)->value ? 1 : 0;
        case dataType:
        {
            const auto& bytes = static_cast<const D1CFData*>(object)->bytes;
            return std::hash<std::string_view> {}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
        case urlType:
            return std::hash<std::string> {}(static_cast<const D1CFURL*>(object)->path);
        case arrayType:
            return static_cast<const D1CFArray*>(object)->values.size();
        case dictionaryType:
            return static_cast<const D1CFDictionary*>(object)->entries.size();
        default:
            return std::hash<const void*> {}(value);
    }
}

// ---- Strings

CFTypeID CFStringGetTypeID(void)
{
    return stringType;
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes, CFStringEncoding encoding,
                                    Boolean)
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

CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* text, CFStringEncoding encoding)
{
    if (text == nullptr)
        return nullptr;
    return CFStringCreateWithBytes(allocator, reinterpret_cast<const UInt8*>(text),
                                   static_cast<CFIndex>(std::strlen(text)), encoding, false);
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* characters, CFIndex numCharacters)
{
    if (numCharacters < 0 || (characters == nullptr && numCharacters > 0))
        return nullptr;
    return makeString(fromUtf16(characters, static_cast<size_t>(numCharacters)));
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef text)
{
    const auto* source = as<D1CFString>(text);
    return source == nullptr ? nullptr : makeString(source->utf8);
}

Boolean CFStringGetCString(CFStringRef text, char* buffer, CFIndex bufferSize, CFStringEncoding encoding)
{
    const auto* source = as<D1CFString>(text);
    if (buffer == nullptr || bufferSize <= 0)
        return false;
    buffer[0] = 0;
    if (source == nullptr)
        return false;
    const auto capacity = static_cast<size_t>(bufferSize - 1); // bytes before the NUL
    const std::string& utf8 = source->utf8;
    size_t written = 0;
    if (encoding == kCFStringEncodingUTF8)
    {
        // Whole characters only.
        size_t i = 0;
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
        if (written == capacity)
        {
            buffer[written] = 0;
            return false;
        }
        const char32_t code = nextCodePoint(utf8, i);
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

const char* CFStringGetCStringPtr(CFStringRef text, CFStringEncoding encoding)
{
    const auto* source = as<D1CFString>(text);
    if (source == nullptr)
        return nullptr;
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
    return encoding == kCFStringEncodingUTF8 ? length * 3 : length;
}

CFComparisonResult CFStringCompare(CFStringRef text1, CFStringRef text2, CFOptionFlags options)
{
    const auto* a = as<D1CFString>(text1);
    const auto* b = as<D1CFString>(text2);
    static const std::u16string empty;
    const int result = compareTexts(a != nullptr ? a->utf16 : empty, b != nullptr ? b->utf16 : empty, options);
    return result < 0 ? kCFCompareLessThan : result > 0 ? kCFCompareGreaterThan : kCFCompareEqualTo;
}

CFStringRef D1CFStringMakeConstant(const char* utf8)
{
    if (utf8 == nullptr || !isValidUtf8(utf8, std::strlen(utf8)))
        return nullptr;
    ConstantStrings& constants = constantStrings();
    const std::lock_guard<std::mutex> hold(constants.lock);
    D1CFString*& slot = constants.strings[utf8];
    if (slot == nullptr)
    {
        slot = makeString(utf8);
        slot->isImmortal = true;
    }
    return slot;
}

// ---- Numbers and booleans

CFTypeID CFNumberGetTypeID(void)
{
    return numberType;
}

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* value)
{
    if (value == nullptr)
        return nullptr;
    auto* number = new D1CFNumber;
    number->numberType = type;
    const auto load = [value](auto sample) {
        std::memcpy(&sample, value, sizeof(sample));
        return sample;
    };
    switch (type)
    {
        case kCFNumberSInt8Type:
        case kCFNumberCharType: number->integer = load(int8_t {}); break;
        case kCFNumberSInt16Type:
        case kCFNumberShortType: number->integer = load(int16_t {}); break;
        case kCFNumberSInt32Type:
        case kCFNumberIntType: number->integer = load(int32_t {}); break;
        case kCFNumberSInt64Type:
        case kCFNumberLongType:
        case kCFNumberLongLongType:
        case kCFNumberCFIndexType: number->integer = load(int64_t {}); break;
        case kCFNumberFloat32Type:
        case kCFNumberFloatType:
            number->isFloat = true;
            number->real = load(float {});
            break;
        case kCFNumberFloat64Type:
        case kCFNumberDoubleType:
            number->isFloat = true;
            number->real = load(double {});
            break;
        default:
            delete number;
            return nullptr;
    }
    return number;
}

CFNumberType CFNumberGetType(CFNumberRef number)
{
    const auto* source = as<D1CFNumber>(number);
    return source == nullptr ? kCFNumberSInt32Type : source->numberType;
}

Boolean CFNumberIsFloatType(CFNumberRef number)
{
    const auto* source = as<D1CFNumber>(number);
    return source != nullptr && source->isFloat;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* value)
{
    const auto* source = as<D1CFNumber>(number);
    if (source == nullptr || value == nullptr)
        return false;
    switch (type)
    {
        case kCFNumberSInt8Type:
        case kCFNumberCharType: return storeInteger<int8_t>(*source, value);
        case kCFNumberSInt16Type:
        case kCFNumberShortType: return storeInteger<int16_t>(*source, value);
        case kCFNumberSInt32Type:
        case kCFNumberIntType: return storeInteger<int32_t>(*source, value);
        case kCFNumberSInt64Type:
        case kCFNumberLongType:
        case kCFNumberLongLongType:
        case kCFNumberCFIndexType: return storeInteger<int64_t>(*source, value);
        case kCFNumberFloat32Type:
        case kCFNumberFloatType: return storeFloat<float>(*source, value);
        case kCFNumberFloat64Type:
        case kCFNumberDoubleType: return storeFloat<double>(*source, value);
        default: return false;
    }
}

CFTypeID CFBooleanGetTypeID(void)
{
    return booleanType;
}

Boolean CFBooleanGetValue(CFBooleanRef value)
{
    const auto* source = as<D1CFBoolean>(value);
    return source != nullptr && source->value;
}

// ---- Data

CFTypeID CFDataGetTypeID(void)
{
    return dataType;
}

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length)
{
    if (length < 0 || (bytes == nullptr && length > 0))
        return nullptr;
    auto* data = new D1CFData;
    data->bytes.assign(bytes, bytes + length);
    return data;
}

CFIndex CFDataGetLength(CFDataRef data)
{
    const auto* source = as<D1CFData>(data);
    return source == nullptr ? 0 : static_cast<CFIndex>(source->bytes.size());
}

const UInt8* CFDataGetBytePtr(CFDataRef data)
{
    const auto* source = as<D1CFData>(data);
    return source == nullptr ? nullptr : source->bytes.data();
}

// ---- Dictionaries

CFTypeID CFDictionaryGetTypeID(void)
{
    return dictionaryType;
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks)
{
    auto* dictionary = new D1CFDictionary(keyCallBacks != nullptr, valueCallBacks != nullptr);
    if (capacity > 0)
        dictionary->entries.reserve(static_cast<size_t>(std::min<CFIndex>(capacity, 4096)));
    return dictionary;
}

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void** keys, const void** values, CFIndex numValues,
                                   const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks)
{
    if (numValues < 0 || (numValues > 0 && (keys == nullptr || values == nullptr)))
        return nullptr;
    CFMutableDictionaryRef dictionary = CFDictionaryCreateMutable(allocator, numValues, keyCallBacks, valueCallBacks);
    for (CFIndex i = 0; i < numValues; ++i)
        dictionary->set(keys[i], values[i]);
    return dictionary;
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef allocator, CFIndex, CFDictionaryRef dictionary)
{
    auto* source = as<D1CFDictionary>(dictionary);
    if (source == nullptr)
        return nullptr;
    CFMutableDictionaryRef copy = CFDictionaryCreateMutable(
        allocator, static_cast<CFIndex>(source->entries.size()),
        source->retainsKeys ? &kCFTypeDictionaryKeyCallBacks : nullptr,
        source->retainsValues ? &kCFTypeDictionaryValueCallBacks : nullptr);
    for (const D1CFDictionary::Entry& entry : source->entries)
        copy->set(entry.key, entry.value);
    return copy;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary)
{
    const auto* source = as<D1CFDictionary>(dictionary);
    return source == nullptr ? 0 : static_cast<CFIndex>(source->entries.size());
}

const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key)
{
    auto* source = as<D1CFDictionary>(dictionary);
    if (source == nullptr)
        return nullptr;
    const D1CFDictionary::Entry* entry = source->find(key);
    return entry == nullptr ? nullptr : entry->value;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef dictionary, const void* key, const void** value)
{
    auto* source = as<D1CFDictionary>(dictionary);
    const D1CFDictionary::Entry* entry = source == nullptr ? nullptr : source->find(key);
    if (entry != nullptr && value != nullptr)
        *value = entry->value;
    return entry != nullptr;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef dictionary, const void* key)
{
    return CFDictionaryGetValueIfPresent(dictionary, key, nullptr);
}

void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary, const void** keys, const void** values)
{
    const auto* source = as<D1CFDictionary>(dictionary);
    if (source == nullptr)
        return;
    for (size_t i = 0; i < source->entries.size(); ++i)
    {
        if (keys != nullptr)
            keys[i] = source->entries[i].key;
        if (values != nullptr)
            values[i] = source->entries[i].value;
    }
}

void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void* key, const void* value)
{
    if (auto* target = as<D1CFDictionary>(dictionary); target != nullptr && (key != nullptr || !target->retainsKeys))
        target->set(key, value);
}

void CFDictionaryAddValue(CFMutableDictionaryRef dictionary, const void* key, const void* value)
{
    if (auto* target = as<D1CFDictionary>(dictionary); target != nullptr && target->find(key) == nullptr)
        CFDictionarySetValue(dictionary, key, value);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef dictionary, const void* key)
{
    if (auto* target = as<D1CFDictionary>(dictionary))
        target->remove(key);
}

// ---- Arrays

CFTypeID CFArrayGetTypeID(void)
{
    return arrayType;
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity, const CFArrayCallBacks* callBacks)
{
    auto* array = new D1CFArray(callBacks != nullptr);
    if (capacity > 0)
        array->values.reserve(static_cast<size_t>(std::min<CFIndex>(capacity, 4096)));
    return array;
}

CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void** values, CFIndex numValues, const CFArrayCallBacks* callBacks)
{
    if (numValues < 0 || (numValues > 0 && values == nullptr))
        return nullptr;
    CFMutableArrayRef array = CFArrayCreateMutable(allocator, numValues, callBacks);
    for (CFIndex i = 0; i < numValues; ++i)
        array->append(values[i]);
    return array;
}

CFIndex CFArrayGetCount(CFArrayRef array)
{
    const auto* source = as<D1CFArray>(array);
    return source == nullptr ? 0 : static_cast<CFIndex>(source->values.size());
}

const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index)
{
    const auto* source = as<D1CFArray>(array);
    if (source == nullptr || index < 0 || static_cast<size_t>(index) >= source->values.size())
        return nullptr;
    return source->values[static_cast<size_t>(index)];
}

void CFArrayAppendValue(CFMutableArrayRef array, const void* value)
{
    if (auto* target = as<D1CFArray>(array); target != nullptr && (value != nullptr || !target->retainsValues))
        target->append(value);
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex index)
{
    auto* target = as<D1CFArray>(array);
    if (target == nullptr || index < 0 || static_cast<size_t>(index) >= target->values.size())
        return;
    const void* removed = target->values[static_cast<size_t>(index)];
    target->values.erase(target->values.begin() + index);
    if (target->retainsValues)
        CFRelease(removed);
}

// ---- URLs

CFTypeID CFURLGetTypeID(void)
{
    return urlType;
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* path, CFIndex length, Boolean isDirectory)
{
    if (path == nullptr || length <= 0 || path[0] != '/')
        return nullptr;
    std::string text(reinterpret_cast<const char*>(path), static_cast<size_t>(length));
    if (text.find('\0') != std::string::npos)
        return nullptr;
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    const bool isRoot = text == "/";
    return new D1CFURL(std::move(text), isDirectory || isRoot);
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef allocator, CFStringRef path, CFIndex pathStyle, Boolean isDirectory)
{
    const auto* text = as<D1CFString>(path);
    if (text == nullptr || pathStyle != kCFURLPOSIXPathStyle)
        return nullptr;
    return CFURLCreateFromFileSystemRepresentation(allocator, reinterpret_cast<const UInt8*>(text->utf8.data()),
                                                   static_cast<CFIndex>(text->utf8.size()), isDirectory);
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer, CFIndex maxLength)
{
    const auto* source = as<D1CFURL>(url);
    if (source == nullptr || buffer == nullptr || maxLength <= 0)
        return false;
    if (source->path.size() + 1 > static_cast<size_t>(maxLength))
    {
        buffer[0] = 0;
        return false;
    }
    std::memcpy(buffer, source->path.c_str(), source->path.size() + 1);
    return true;
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFIndex pathStyle)
{
    const auto* source = as<D1CFURL>(url);
    if (source == nullptr || pathStyle != kCFURLPOSIXPathStyle)
        return nullptr;
    // File names need not be UTF-8; such a path has no string form.
    return isValidUtf8(source->path.data(), source->path.size()) ? makeString(source->path) : nullptr;
}

CFStringRef CFURLCopyLastPathComponent(CFURLRef url)
{
    const auto* source = as<D1CFURL>(url);
    if (source == nullptr)
        return nullptr;
    const std::string last = source->path == "/" ? "/" : source->path.substr(source->path.rfind('/') + 1);
    return isValidUtf8(last.data(), last.size()) ? makeString(last) : nullptr;
}

CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef url)
{
    const auto* source = as<D1CFURL>(url);
    if (source == nullptr || source->path == "/")
        return nullptr;
    const size_t slash = source->path.rfind('/');
    return new D1CFURL(slash == 0 ? std::string("/") : source->path.substr(0, slash), true);
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef url, CFStringRef component, Boolean isDirectory)
{
    const auto* source = as<D1CFURL>(url);
    const auto* name = as<D1CFString>(component);
    if (source == nullptr || name == nullptr || name->utf8.empty() || name->utf8.find('/') != std::string::npos)
        return nullptr;
    return new D1CFURL((source->path == "/" ? std::string() : source->path) + "/" + name->utf8, isDirectory);
}

Boolean CFURLHasDirectoryPath(CFURLRef url)
{
    const auto* source = as<D1CFURL>(url);
    return source != nullptr && source->isDirectory;
}

// ---- Errors

CFTypeID CFErrorGetTypeID(void)
{
    return errorType;
}

CFStringRef CFErrorCopyDescription(CFErrorRef error)
{
    const auto* source = as<D1CFError>(error);
    if (source == nullptr)
        return nullptr;
    std::string text = source->description;
    if (!isValidUtf8(text.data(), text.size()))
        text = "invalid text in error";
    return makeString(std::move(text));
}
} // extern "C"
