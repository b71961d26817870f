#pragma once

#include "platform/CoreFoundation.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace d1platform
{
/** Type IDs of the CF values; stable, shared by everyone through the library. */
enum CFType : CFTypeID
{
    stringType = 7,
    numberType = 22,
    booleanType = 21,
    dataType = 20,
    dictionaryType = 18,
    arrayType = 19,
    urlType = 29,
    bundleType = 31,
    errorType = 36,
};

/** Base of every CF value: its type and an atomic count; the last release deletes.
    An immortal value (constants) ignores retain and release. */
struct CFObject
{
    explicit CFObject(CFTypeID newType) noexcept : type(newType) {}
    virtual ~CFObject() = default;
    CFObject(const CFObject&) = delete;
    CFObject& operator=(const CFObject&) = delete;

    /** Called when the count reached zero; deletes by default. */
    virtual void destroy() { delete this; }

    const CFTypeID type;
    std::atomic<CFIndex> count { 1 };
    bool isImmortal = false;
};

CFObject* toObject(CFTypeRef value) noexcept;
/** The value as T when it is one (null otherwise). */
template <typename T>
T* as(CFTypeRef value) noexcept
{
    CFObject* object = toObject(value);
    return object != nullptr && object->type == T::typeID ? static_cast<T*>(object) : nullptr;
}
} // namespace d1platform

struct D1CFString final : d1platform::CFObject
{
    static constexpr CFTypeID typeID = d1platform::stringType;
    explicit D1CFString(std::string text) : CFObject(typeID), utf8(std::move(text)) {}
    /** Valid UTF-8. */
    std::string utf8;
    std::u16string utf16;
};

struct D1CFNumber final : d1platform::CFObject
{
    static constexpr CFTypeID typeID = d1platform::numberType;
    D1CFNumber() : CFObject(typeID) {}
    CFNumberType numberType = kCFNumberSInt64Type;
    bool isFloat = false;
    int64_t integer = 0;
    double real = 0.0;
};

struct D1CFBoolean final : d1platform::CFObject
{
    static constexpr CFTypeID typeID = d1platform::booleanType;
    explicit D1CFBoolean(bool newValue) : CFObject(typeID), value(newValue) { isImmortal = true; }
    const bool value;
};

struct D1CFData final : d1platform::CFObject
{
    static constexpr CFTypeID typeID = d1platform::dataType;
    D1CFData() : CFObject(typeID) {}
    std::vector<UInt8> bytes;
};

struct D1CFDictionary final : d1platform::CFObject
{
    static constexpr CFTypeID typeID = d1platform::dictionaryType;
    D1CFDictionary(bool keysAreValues, bool valuesAreValues)
        : CFObject(typeID), retainsKeys(keysAreValues), retainsValues(valuesAreValues)
    {
    }
    ~D1CFDictionary() override;

    struct Entry
    {
        CFHashCode hash;
        const void* key;
        const void* value;
    };

    Entry* find(const void* key) noexcept;
    void set(const void* key, const void* value);
    void remove(const void* key);
    void reserve(size_t count);

    const bool retainsKeys;
    const bool retainsValues;
    std::vector<Entry> entries; // in insertion order; changed only through set and remove

private:
    /** The key's hash: its value's for retained keys, its address's for plain pointers. */
    CFHashCode hashOf(const void* key) const noexcept;
    /** Hash → position in entries, so that a lookup never walks the whole dictionary. */
    std::unordered_multimap<CFHashCode, size_t> index;
};

struct D1CFArray final : d1platform::CFObject
{
    static constexpr CFTypeID typeID = d1platform::arrayType;
    explicit D1CFArray(bool valuesAreValues) : CFObject(typeID), retainsValues(valuesAreValues) {}
    ~D1CFArray() override;
    void append(const void* value);

    const bool retainsValues;
    std::vector<const void*> values;
};

struct D1CFURL final : d1platform::CFObject
{
    static constexpr CFTypeID typeID = d1platform::urlType;
    D1CFURL(std::string newPath, bool directory) : CFObject(typeID), path(std::move(newPath)), isDirectory(directory) {}
    /** Absolute, without a trailing "/" (except the root). */
    const std::string path;
    const bool isDirectory;
};

struct D1CFError final : d1platform::CFObject
{
    static constexpr CFTypeID typeID = d1platform::errorType;
    explicit D1CFError(std::string text) : CFObject(typeID), description(std::move(text)) {}
    const std::string description;
};

namespace d1platform
{
/** Releases a CF value; the deleter of OwnedCF. */
struct ReleaseCF
{
    void operator()(const void* value) const noexcept { CFRelease(value); }
};
/** A CF value made here and released unless handed out with release(): nothing made
    leaks when a later step throws. */
template <typename T>
using OwnedCF = std::unique_ptr<T, ReleaseCF>;

/** A new string; the text must be valid UTF-8. */
D1CFString* makeString(std::string utf8);
/** Whether bytes are well-formed UTF-8 (no surrogates, no overlongs). */
bool isValidUtf8(const char* bytes, size_t length) noexcept;
/** Sets *error (when not null) to a new error with the text. */
void setError(CFErrorRef* error, const std::string& text);
} // namespace d1platform
