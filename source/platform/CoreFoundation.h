#pragma once

// Reference-counted values under the CoreFoundation C names: strings, numbers,
// booleans, data, dictionaries, arrays, URLs, bundles, errors and XML property
// lists. They live in d1audiounit.services, so a host and the components it loads
// share one set of type IDs and counts. Allocators are ignored (pass null).
// Every function may be called from any thread; a value changed by one thread
// must not be read by another at the same time.

#include "platform/AudioUnitInterface.h"

#include <stddef.h>
#include <stdint.h>

#ifndef D1_AU_EXPORT
#define D1_AU_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef unsigned long CFHashCode;
typedef unsigned long CFOptionFlags;
typedef const void* CFTypeRef;
typedef const void* CFAllocatorRef;
typedef UInt32 CFStringEncoding;
typedef uint16_t UniChar;

typedef const struct D1CFString* CFStringRef;
typedef struct D1CFString* CFMutableStringRef;
typedef const struct D1CFNumber* CFNumberRef;
typedef const struct D1CFBoolean* CFBooleanRef;
typedef const struct D1CFData* CFDataRef;
typedef const struct D1CFDictionary* CFDictionaryRef;
typedef struct D1CFDictionary* CFMutableDictionaryRef;
typedef const struct D1CFArray* CFArrayRef;
typedef struct D1CFArray* CFMutableArrayRef;
typedef const struct D1CFURL* CFURLRef;
typedef struct D1CFBundle* CFBundleRef;
typedef struct D1CFError* CFErrorRef;
typedef CFTypeRef CFPropertyListRef;

typedef struct
{
    CFIndex location;
    CFIndex length;
} CFRange;

typedef enum
{
    kCFCompareLessThan = -1,
    kCFCompareEqualTo = 0,
    kCFCompareGreaterThan = 1
} CFComparisonResult;

enum
{
    kCFCompareCaseInsensitive = 1,
    kCFCompareNumerically = 64
};

enum
{
    kCFStringEncodingMacRoman = 0,
    kCFStringEncodingASCII = 0x0600,
    kCFStringEncodingUTF8 = 0x08000100
};

typedef enum
{
    kCFNumberSInt8Type = 1,
    kCFNumberSInt16Type = 2,
    kCFNumberSInt32Type = 3,
    kCFNumberSInt64Type = 4,
    kCFNumberFloat32Type = 5,
    kCFNumberFloat64Type = 6,
    kCFNumberCharType = 7,
    kCFNumberShortType = 8,
    kCFNumberIntType = 9,
    kCFNumberLongType = 10,
    kCFNumberLongLongType = 11,
    kCFNumberFloatType = 12,
    kCFNumberDoubleType = 13,
    kCFNumberCFIndexType = 14
} CFNumberType;

typedef enum
{
    kCFPropertyListXMLFormat_v1_0 = 100
} CFPropertyListFormat;

enum
{
    kCFPropertyListImmutable = 0,
    kCFPropertyListMutableContainers = 1,
    kCFPropertyListMutableContainersAndLeaves = 2
};

enum
{
    kCFURLPOSIXPathStyle = 0
};

/** Callbacks of a container. The CF value callbacks below retain and compare
    values as CF values; a null callbacks pointer stores plain pointers, neither
    retained nor compared beyond identity (the non-retaining mode). */
typedef struct
{
    CFIndex version;
    const void* (*retain)(CFAllocatorRef allocator, const void* value);
    void (*release)(CFAllocatorRef allocator, const void* value);
    CFStringRef (*copyDescription)(const void* value);
    Boolean (*equal)(const void* value1, const void* value2);
    CFHashCode (*hash)(const void* value);
} CFDictionaryKeyCallBacks;

typedef struct
{
    CFIndex version;
    const void* (*retain)(CFAllocatorRef allocator, const void* value);
    void (*release)(CFAllocatorRef allocator, const void* value);
    CFStringRef (*copyDescription)(const void* value);
    Boolean (*equal)(const void* value1, const void* value2);
} CFDictionaryValueCallBacks;

typedef CFDictionaryValueCallBacks CFArrayCallBacks;

D1_AU_EXPORT extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
D1_AU_EXPORT extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;
D1_AU_EXPORT extern const CFArrayCallBacks kCFTypeArrayCallBacks;
D1_AU_EXPORT extern const CFBooleanRef kCFBooleanTrue;
D1_AU_EXPORT extern const CFBooleanRef kCFBooleanFalse;

// Every value
D1_AU_EXPORT CFTypeRef CFRetain(CFTypeRef value);
D1_AU_EXPORT void CFRelease(CFTypeRef value);
D1_AU_EXPORT CFIndex CFGetRetainCount(CFTypeRef value);
D1_AU_EXPORT CFTypeID CFGetTypeID(CFTypeRef value);
D1_AU_EXPORT Boolean CFEqual(CFTypeRef value1, CFTypeRef value2);
D1_AU_EXPORT CFHashCode CFHash(CFTypeRef value);

// Strings: UTF-8 inside, UTF-16 units through the character calls
D1_AU_EXPORT CFTypeID CFStringGetTypeID(void);
D1_AU_EXPORT CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* text, CFStringEncoding encoding);
D1_AU_EXPORT CFStringRef CFStringCreateWithBytes(CFAllocatorRef allocator, const UInt8* bytes, CFIndex numBytes,
                                                 CFStringEncoding encoding, Boolean isExternalRepresentation);
D1_AU_EXPORT CFStringRef CFStringCreateWithCharacters(CFAllocatorRef allocator, const UniChar* characters, CFIndex numCharacters);
D1_AU_EXPORT CFStringRef CFStringCreateCopy(CFAllocatorRef allocator, CFStringRef text);
/** Converts into buffer, always NUL-terminated when bufferSize > 0. Mac Roman and
    ASCII write "?" for each character they cannot represent. False when the
    text (with its NUL) does not fit: the buffer then holds as many whole
    characters as fit. */
D1_AU_EXPORT Boolean CFStringGetCString(CFStringRef text, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);
/** The string's own bytes in that encoding, or null when it has none (Mac Roman and ASCII: only pure ASCII text). */
D1_AU_EXPORT const char* CFStringGetCStringPtr(CFStringRef text, CFStringEncoding encoding);
/** Number of UTF-16 units. */
D1_AU_EXPORT CFIndex CFStringGetLength(CFStringRef text);
D1_AU_EXPORT UniChar CFStringGetCharacterAtIndex(CFStringRef text, CFIndex index);
D1_AU_EXPORT void CFStringGetCharacters(CFStringRef text, CFRange range, UniChar* buffer);
D1_AU_EXPORT CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
D1_AU_EXPORT CFComparisonResult CFStringCompare(CFStringRef text1, CFStringRef text2, CFOptionFlags options);
/** A string that is never freed, one per distinct UTF-8 text; what CFSTR gives. */
D1_AU_EXPORT CFStringRef D1CFStringMakeConstant(const char* utf8);
#define CFSTR(text) D1CFStringMakeConstant("" text "")

// Numbers and booleans
D1_AU_EXPORT CFTypeID CFNumberGetTypeID(void);
D1_AU_EXPORT CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType type, const void* value);
D1_AU_EXPORT CFNumberType CFNumberGetType(CFNumberRef number);
D1_AU_EXPORT Boolean CFNumberIsFloatType(CFNumberRef number);
/** False when the value was converted with a loss (still stored). */
D1_AU_EXPORT Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* value);
D1_AU_EXPORT CFTypeID CFBooleanGetTypeID(void);
D1_AU_EXPORT Boolean CFBooleanGetValue(CFBooleanRef value);

// Data
D1_AU_EXPORT CFTypeID CFDataGetTypeID(void);
D1_AU_EXPORT CFDataRef CFDataCreate(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length);
D1_AU_EXPORT CFIndex CFDataGetLength(CFDataRef data);
D1_AU_EXPORT const UInt8* CFDataGetBytePtr(CFDataRef data);

// Dictionaries (every dictionary may be changed)
D1_AU_EXPORT CFTypeID CFDictionaryGetTypeID(void);
D1_AU_EXPORT CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void** keys, const void** values,
                                                CFIndex numValues, const CFDictionaryKeyCallBacks* keyCallBacks,
                                                const CFDictionaryValueCallBacks* valueCallBacks);
D1_AU_EXPORT CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef allocator, CFIndex capacity,
                                                              const CFDictionaryKeyCallBacks* keyCallBacks,
                                                              const CFDictionaryValueCallBacks* valueCallBacks);
D1_AU_EXPORT CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity,
                                                                  CFDictionaryRef dictionary);
D1_AU_EXPORT CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary);
/** Not retained for the caller; null when absent. */
D1_AU_EXPORT const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key);
D1_AU_EXPORT Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef dictionary, const void* key, const void** value);
D1_AU_EXPORT Boolean CFDictionaryContainsKey(CFDictionaryRef dictionary, const void* key);
/** Keys and values in insertion order; either array may be null. */
D1_AU_EXPORT void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary, const void** keys, const void** values);
D1_AU_EXPORT void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void* key, const void* value);
D1_AU_EXPORT void CFDictionaryAddValue(CFMutableDictionaryRef dictionary, const void* key, const void* value);
D1_AU_EXPORT void CFDictionaryRemoveValue(CFMutableDictionaryRef dictionary, const void* key);

// Arrays (every array may be changed)
D1_AU_EXPORT CFTypeID CFArrayGetTypeID(void);
D1_AU_EXPORT CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void** values, CFIndex numValues,
                                      const CFArrayCallBacks* callBacks);
D1_AU_EXPORT CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef allocator, CFIndex capacity,
                                                    const CFArrayCallBacks* callBacks);
D1_AU_EXPORT CFIndex CFArrayGetCount(CFArrayRef array);
/** Not retained for the caller; null outside 0..count-1. */
D1_AU_EXPORT const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);
D1_AU_EXPORT void CFArrayAppendValue(CFMutableArrayRef array, const void* value);
D1_AU_EXPORT void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex index);

// File URLs: an absolute path
D1_AU_EXPORT CFTypeID CFURLGetTypeID(void);
D1_AU_EXPORT CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator, const UInt8* path,
                                                              CFIndex length, Boolean isDirectory);
D1_AU_EXPORT CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef allocator, CFStringRef path, CFIndex pathStyle,
                                                    Boolean isDirectory);
D1_AU_EXPORT Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer,
                                                      CFIndex maxLength);
D1_AU_EXPORT CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFIndex pathStyle);
D1_AU_EXPORT CFStringRef CFURLCopyLastPathComponent(CFURLRef url);
/** Null for the root folder. */
D1_AU_EXPORT CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef allocator, CFURLRef url);
D1_AU_EXPORT CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef allocator, CFURLRef url,
                                                            CFStringRef component, Boolean isDirectory);
D1_AU_EXPORT Boolean CFURLHasDirectoryPath(CFURLRef url);

// Bundles: <folder>/Contents/Info.plist, Resources/, <platform>-linux/<executable>.so.
// One bundle object per folder path while it lives.
D1_AU_EXPORT CFTypeID CFBundleGetTypeID(void);
D1_AU_EXPORT CFBundleRef CFBundleCreate(CFAllocatorRef allocator, CFURLRef bundleURL);
/** The host program's bundle (or its folder when it is not in a bundle); not retained. */
D1_AU_EXPORT CFBundleRef CFBundleGetMainBundle(void);
/** Not retained; null when Info.plist is missing or not a dictionary. */
D1_AU_EXPORT CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle);
D1_AU_EXPORT CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key);
D1_AU_EXPORT CFStringRef CFBundleGetIdentifier(CFBundleRef bundle);
D1_AU_EXPORT CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
D1_AU_EXPORT CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle);
D1_AU_EXPORT CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle);
/** The resources whose name ends in "." + type, sorted by name; null type: every resource. */
D1_AU_EXPORT CFArrayRef CFBundleCopyResourceURLsOfType(CFBundleRef bundle, CFStringRef type, CFStringRef subDirectory);
D1_AU_EXPORT CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef name, CFStringRef type, CFStringRef subDirectory);
D1_AU_EXPORT Boolean CFBundleLoadExecutable(CFBundleRef bundle);
D1_AU_EXPORT Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle);
D1_AU_EXPORT void CFBundleUnloadExecutable(CFBundleRef bundle);
/** Loads the executable when needed; null when absent. */
D1_AU_EXPORT void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef name);

// Errors
D1_AU_EXPORT CFTypeID CFErrorGetTypeID(void);
D1_AU_EXPORT CFStringRef CFErrorCopyDescription(CFErrorRef error);

// XML property lists
/** XML (format 100) bytes of a string, number, boolean, data, array or dictionary
    tree with string keys; null (and an error) for anything else. */
D1_AU_EXPORT CFDataRef CFPropertyListCreateData(CFAllocatorRef allocator, CFPropertyListRef propertyList,
                                                CFPropertyListFormat format, CFOptionFlags options, CFErrorRef* error);
/** Reads untrusted XML: null with an error saying what is wrong for anything that
    is not a well-formed property list within the limits (nesting depth 256,
    64-bit integers). Containers are always mutable. */
D1_AU_EXPORT CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef allocator, CFDataRef data,
                                                            CFOptionFlags options, CFPropertyListFormat* format,
                                                            CFErrorRef* error);

#ifdef __cplusplus
} // extern "C"
#endif
