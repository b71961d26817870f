/*
 * Exercises the platform's CoreFoundation value types directly: retain counting, dictionaries,
 * arrays, strings and their encodings, comparison, numbers, URLs and constant strings. Owned
 * releases a value when its scope ends so tests with several exits stay balanced, while text and
 * utf8Of convert between UTF-8 and CFString to set up and check cases. Several tests assert exact
 * retain counts, so each reference made during setup is balanced either by an explicit release or
 * by an Owned.
 */
#include "platform/CoreFoundation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace d1platform
{
namespace
{
/** Releases a value at the end of a scope. */
struct Owned
{
    // Takes over a reference the caller already owns without retaining it, so only results of
    // Create or Copy calls belong here.
    explicit Owned(CFTypeRef newValue) : value(newValue) {}
    ~Owned()
    {
        // Skipped for nullptr so a failed creation can be held without a release.
        if (value != nullptr)
            CFRelease(value);
    }
    // Copying would release the same value twice; with copies deleted there is no implicit move
    // either, which is why later tests keep Owned values in a deque.
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    CFTypeRef value;
};

// Returns a new string the caller owns, or nullptr for malformed UTF-8, which
// StringsGiveUtf16Units relies on.
CFStringRef text(const char* utf8)
{
    return CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8);
}

// Converts through a 1024-byte buffer; any failed conversion, including one too long for the
// buffer, gives "<failed>" so the comparison fails visibly.
std::string utf8Of(CFStringRef string)
{
    char buffer[1024];
    return CFStringGetCString(string, buffer, sizeof(buffer), kCFStringEncodingUTF8) ? std::string(buffer) : "<failed>";
}
} // namespace

TEST(CFValues, CountsFollowRetainAndReleaseAndContainersHoldTheirOwn)
{
    CFStringRef key = text("key");
    CFStringRef value = text("value");
    EXPECT_EQ(CFGetRetainCount(value), 1);
    CFRetain(value);
    EXPECT_EQ(CFGetRetainCount(value), 2);
    CFRelease(value);

    // The CFType callbacks make the dictionary retain keys and values on insertion and release
    // them on removal: value goes from 1 to 2 here and to 3 once the array adds its own.
    CFMutableDictionaryRef dictionary
        = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(dictionary, key, value);
    EXPECT_EQ(CFGetRetainCount(key), 2);
    EXPECT_EQ(CFGetRetainCount(value), 2);
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFArrayAppendValue(array, value);
    EXPECT_EQ(CFGetRetainCount(value), 3);

    // Freeing the array drops the reference it added, back to 2.
    CFRelease(array);
    EXPECT_EQ(CFGetRetainCount(value), 2);
    // Removal releases both key and value, leaving each with only the test's own reference.
    CFDictionaryRemoveValue(dictionary, key);
    EXPECT_EQ(CFGetRetainCount(key), 1);
    EXPECT_EQ(CFGetRetainCount(value), 1);
    CFRelease(dictionary);
    CFRelease(key);
    CFRelease(value); // LeakSanitizer reports anything left
}

TEST(CFValues, CountsStayExactAcrossThreads)
{
    CFStringRef shared = text("shared");
    std::vector<std::thread> threads;
    // 4 threads each doing 10000 retain and release pairs: any lost update in the counter leaves
    // the final count away from 1.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([shared] {
            for (int i = 0; i < 10000; ++i)
                CFRelease(CFRetain(shared));
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(CFGetRetainCount(shared), 1);
    CFRelease(shared);
}

TEST(CFValues, DictionaryFindsEqualKeysAndReplacesValues)
{
    Owned dictionary(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    // Owned holds a CFTypeRef, so the mutable type is recovered by casts; the object was created
    // mutable, so writing through it is valid.
    auto* target = const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(dictionary.value));
    Owned first(text("first"));
    Owned second(text("second"));
    Owned one(text("name"));
    Owned sameText(text("name")); // another object with equal text
    CFDictionarySetValue(target, one.value, first.value);
    // An equal key replaces the value of the existing entry instead of adding a second entry.
    CFDictionarySetValue(target, sameText.value, second.value);

    EXPECT_EQ(CFDictionaryGetCount(target), 1);
    EXPECT_EQ(CFDictionaryGetValue(target, one.value), second.value);
    EXPECT_EQ(CFGetRetainCount(first.value), 1); // the replaced value was released
    EXPECT_EQ(CFDictionaryGetValue(target, CFSTR("absent")), nullptr);
    CFDictionaryAddValue(target, one.value, first.value); // present already: no change
    EXPECT_EQ(CFDictionaryGetValue(target, one.value), second.value);

    // A capacity of 0 means no limit; removing from the copy leaves the original at one entry, so
    // the two do not share storage.
    Owned copy(CFDictionaryCreateMutableCopy(nullptr, 0, target));
    EXPECT_TRUE(CFEqual(copy.value, target));
    CFDictionaryRemoveValue(const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(copy.value)), one.value);
    EXPECT_EQ(CFDictionaryGetCount(static_cast<CFDictionaryRef>(copy.value)), 0);
    EXPECT_EQ(CFDictionaryGetCount(target), 1);
}

TEST(CFValues, DictionaryKeepsInsertionOrderAndFindsEveryKeyAfterARemoval)
{
    // Retained keys (compared by value) and plain pointer keys (compared by address).
    for (const bool retained : {true, false})
    {
        SCOPED_TRACE(retained ? "CF keys" : "pointer keys");
        // With nullptr callbacks keys are hashed and compared by address and nothing is retained,
        // so the Owned deques are what keep every key and value alive.
        Owned dictionary(CFDictionaryCreateMutable(nullptr, 0, retained ? &kCFTypeDictionaryKeyCallBacks : nullptr,
                                                   retained ? &kCFTypeDictionaryValueCallBacks : nullptr));
        auto* target = const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(dictionary.value));
        // A deque, because Owned can be neither copied nor moved and emplace_back on a deque never
        // relocates existing elements, unlike a growing vector.
        std::deque<Owned> keys;
        std::deque<Owned> values;
        for (int i = 0; i < 6; ++i)
        {
            keys.emplace_back(text(("key" + std::to_string(i)).c_str()));
            values.emplace_back(text(("value" + std::to_string(i)).c_str()));
            CFDictionarySetValue(target, keys.back().value, values.back().value);
        }
        // Removing keys 2 and 0 and re-adding 2 puts 2 at the end, giving the order 1, 3, 4, 5, 2;
        // every remaining key must still be found after the holes left by removal.
        CFDictionaryRemoveValue(target, keys[2].value);
        CFDictionaryRemoveValue(target, keys[0].value);
        CFDictionarySetValue(target, keys[2].value, values[2].value); // back, now last

        const std::vector<int> expected = {1, 3, 4, 5, 2};
        ASSERT_EQ(CFDictionaryGetCount(target), static_cast<CFIndex>(expected.size()));
        std::vector<const void*> gotKeys(expected.size());
        std::vector<const void*> gotValues(expected.size());
        // Fills both arrays in the dictionary's order; their sizes equal the count asserted above,
        // so the writes stay in bounds.
        CFDictionaryGetKeysAndValues(target, gotKeys.data(), gotValues.data());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ(gotKeys[i], keys[static_cast<size_t>(expected[i])].value) << i;
            EXPECT_EQ(gotValues[i], values[static_cast<size_t>(expected[i])].value) << i;
            EXPECT_EQ(CFDictionaryGetValue(target, keys[static_cast<size_t>(expected[i])].value),
                      values[static_cast<size_t>(expected[i])].value);
        }
        // A removed key that was not re-added stays absent.
        EXPECT_EQ(CFDictionaryGetValue(target, keys[0].value), nullptr);
    }
}

TEST(CFValues, NonRetainingArrayHoldsPlainPointers)
{
    // Preset records are plain structures, not values: the array neither
    // retains nor releases them.
    AUPreset presets[3] = { { 0, nullptr }, { 1, nullptr }, { 2, nullptr } };
    const void* pointers[3] = { &presets[0], &presets[1], &presets[2] };
    // Without callbacks the array stores the pointers as given and never treats them as values.
    CFArrayRef array = CFArrayCreate(nullptr, pointers, 3, nullptr);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(CFArrayGetCount(array), 3);
    EXPECT_EQ(CFArrayGetValueAtIndex(array, 2), &presets[2]);
    // An index past either end gives nullptr instead of reading outside the array.
    EXPECT_EQ(CFArrayGetValueAtIndex(array, 3), nullptr);
    EXPECT_EQ(CFArrayGetValueAtIndex(array, -1), nullptr);

    CFStringRef name = text("kept");
    // A callback-less mutable array takes a CF string without retaining it and releases nothing
    // when freed, so the count stays at 1 throughout.
    CFMutableArrayRef plain = CFArrayCreateMutable(nullptr, 0, nullptr);
    CFArrayAppendValue(plain, name);
    EXPECT_EQ(CFGetRetainCount(name), 1);
    CFRelease(plain);
    EXPECT_EQ(CFGetRetainCount(name), 1);
    CFRelease(name);
    CFRelease(array);
}

TEST(CFValues, StringsGiveUtf16Units)
{
    Owned string(text("A\xC3\xA9\xF0\x9F\x8E\xB5")); // A, e acute, a musical note outside the BMP
    auto ref = static_cast<CFStringRef>(string.value);
    // Length counts UTF-16 units: one each for the first two characters and a surrogate pair for
    // the last, 1 + 1 + 2 = 4.
    ASSERT_EQ(CFStringGetLength(ref), 4);
    UniChar units[4] = {};
    CFStringGetCharacters(ref, CFRange { 0, 4 }, units);
    EXPECT_EQ(units[0], u'A');
    EXPECT_EQ(units[1], 0x00E9);
    // units[2] and units[3] are the high and low halves of the surrogate pair.
    EXPECT_EQ(units[2], 0xD83C);
    EXPECT_EQ(units[3], 0xDFB5);
    // Rebuilding from the same units must give an equal string, so the round trip loses nothing.
    Owned back(CFStringCreateWithCharacters(nullptr, units, 4));
    EXPECT_TRUE(CFEqual(back.value, ref));
    // A UTF-8 lead byte followed by a byte that cannot continue it makes creation fail with
    // nullptr rather than give a partly decoded string.
    EXPECT_EQ(CFStringCreateWithCString(nullptr, "bad \xC3(", kCFStringEncodingUTF8), nullptr);
}

TEST(CFValues, MacRomanRoundTripAndQuestionMarks)
{
    // Every Mac Roman byte decodes and encodes back to itself.
    std::string all;
    // Byte 0 is left out because it would end the C string early.
    for (int byte = 1; byte < 256; ++byte)
        all += static_cast<char>(byte);
    Owned decoded(CFStringCreateWithCString(nullptr, all.c_str(), kCFStringEncodingMacRoman));
    ASSERT_NE(decoded.value, nullptr);
    // Prefilled with 'x' so a missing terminator or a short write would show up in the comparison.
    std::vector<char> buffer(all.size() + 1, 'x');
    ASSERT_TRUE(CFStringGetCString(static_cast<CFStringRef>(decoded.value), buffer.data(),
                                   static_cast<CFIndex>(buffer.size()), kCFStringEncodingMacRoman));
    EXPECT_EQ(std::string(buffer.data()), all);

    Owned known(CFStringCreateWithCString(nullptr, "\x8E", kCFStringEncodingMacRoman));
    EXPECT_EQ(utf8Of(static_cast<CFStringRef>(known.value)), "\xC3\xA9"); // e acute

    struct Case { const char* utf8; const char* macRoman; };
    const Case cases[] = {
        { "plain", "plain" },
        { "caf\xC3\xA9", "caf\x8E" },
        { "\xE2\x82\xAC" "5", "\xDB" "5" }, // the euro sign is in the table
        { "\xE4\xB8\xAD\xE6\x96\x87!", "?" "?!" }, // one "?" per character that is not
        { "\xF0\x9F\x8E\xB5", "?" }, // a character outside the BMP is one "?"
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.utf8);
        Owned string(text(c.utf8));
        char out[64];
        std::memset(out, 'x', sizeof(out));
        // The call reports success even when characters were replaced by '?', so substitution is
        // not treated as failure.
        EXPECT_TRUE(CFStringGetCString(static_cast<CFStringRef>(string.value), out, sizeof(out), kCFStringEncodingMacRoman));
        EXPECT_STREQ(out, c.macRoman);
    }
}

TEST(CFValues, ConversionIntoAShortBufferStaysTerminated)
{
    Owned string(text("Wavendrift \xC3\xA9"));
    auto ref = static_cast<CFStringRef>(string.value);
    // Six bytes hold five characters plus the terminator: the conversion reports failure yet
    // leaves "Waven" terminated.
    char out[6];
    std::memset(out, 'x', sizeof(out));
    EXPECT_FALSE(CFStringGetCString(ref, out, sizeof(out), kCFStringEncodingMacRoman));
    EXPECT_STREQ(out, "Waven");
    // 13 bytes: the 11 ASCII bytes and the terminator fit, but the two-byte final character would
    // need 14, so it is dropped whole.
    char utf8[13];
    std::memset(utf8, 'x', sizeof(utf8));
    EXPECT_FALSE(CFStringGetCString(ref, utf8, sizeof(utf8), kCFStringEncodingUTF8));
    EXPECT_STREQ(utf8, "Wavendrift "); // never half a character
    // No direct Mac Roman pointer exists for this string, so the answer is nullptr, while a
    // constant ASCII string gives its text directly.
    EXPECT_EQ(CFStringGetCStringPtr(ref, kCFStringEncodingMacRoman), nullptr);
    EXPECT_STREQ(CFStringGetCStringPtr(CFSTR("ascii"), kCFStringEncodingMacRoman), "ascii");
}

TEST(CFValues, NumericCaseInsensitiveComparison)
{
    struct Case { const char* a; const char* b; CFOptionFlags options; CFComparisonResult expected; };
    // Numeric comparison reads runs of digits as numbers, so 10.1 follows 9.9 and 8.00 equals 8.0,
    // while plain comparison goes character by character and puts '1' before '9'; without case
    // folding 'L' sorts before 'l'.
    const Case cases[] = {
        { "7.2", "8.0.0", kCFCompareNumerically, kCFCompareLessThan },
        { "8.0.0", "8.0.1", kCFCompareNumerically, kCFCompareLessThan },
        { "10.1", "9.9", kCFCompareNumerically, kCFCompareGreaterThan },
        { "10.1", "9.9", 0, kCFCompareLessThan },
        { "4.1.2", "4.2", kCFCompareNumerically, kCFCompareLessThan },
        { "Lead", "lead", kCFCompareCaseInsensitive, kCFCompareEqualTo },
        { "Lead", "lead", 0, kCFCompareLessThan },
        { "8.00", "8.0", kCFCompareNumerically, kCFCompareEqualTo },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        Owned a(text(c.a));
        Owned b(text(c.b));
        EXPECT_EQ(CFStringCompare(static_cast<CFStringRef>(a.value), static_cast<CFStringRef>(b.value), c.options), c.expected);
    }
}

TEST(CFValues, NumbersConvertAndSayWhenInexact)
{
    const int32_t small = 65537;
    Owned number(CFNumberCreate(nullptr, kCFNumberSInt32Type, &small));
    auto ref = static_cast<CFNumberRef>(number.value);
    int64_t wide = 0;
    EXPECT_TRUE(CFNumberGetValue(ref, kCFNumberSInt64Type, &wide));
    EXPECT_EQ(wide, 65537);
    int16_t narrow = 0;
    // 65537 does not fit 16 bits: the call reports inexact and stores the clamped maximum, 32767.
    EXPECT_FALSE(CFNumberGetValue(ref, kCFNumberSInt16Type, &narrow));
    EXPECT_EQ(narrow, 32767);
    double real = 0.0;
    // A double holds 65537 exactly, so this conversion reports success.
    EXPECT_TRUE(CFNumberGetValue(ref, kCFNumberFloat64Type, &real));
    EXPECT_EQ(real, 65537.0);

    const double half = 2.5;
    Owned fraction(CFNumberCreate(nullptr, kCFNumberFloat64Type, &half));
    int32_t whole = 0;
    // 2.5 as an integer is inexact; the stored value is truncated to 2.
    EXPECT_FALSE(CFNumberGetValue(static_cast<CFNumberRef>(fraction.value), kCFNumberSInt32Type, &whole));
    EXPECT_EQ(whole, 2);
    EXPECT_TRUE(CFNumberIsFloatType(static_cast<CFNumberRef>(fraction.value)));
    EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
    EXPECT_EQ(CFGetTypeID(kCFBooleanFalse), CFBooleanGetTypeID());
}

TEST(CFValues, UrlsWalkUpAndDown)
{
    const char path[] = "/music/Plug-Ins/Wavendrift.vst/Contents/x86_64-linux/Wavendrift.so";
    Owned url(CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path), sizeof(path) - 1, false));
    // An extra reference so the loop can release current on its first pass without touching the
    // one url owns.
    CFURLRef current = static_cast<CFURLRef>(CFRetain(url.value));
    for (int i = 0; i < 3; ++i)
    {
        // Three removals go from the .so file through its platform folder and Contents to the .vst
        // folder; each step releases the old URL only after its copy exists.
        CFURLRef up = CFURLCreateCopyDeletingLastPathComponent(nullptr, current);
        CFRelease(current);
        current = up;
    }
    UInt8 buffer[256];
    ASSERT_TRUE(CFURLGetFileSystemRepresentation(current, true, buffer, sizeof(buffer)));
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "/music/Plug-Ins/Wavendrift.vst");
    Owned name(CFURLCopyLastPathComponent(current));
    EXPECT_EQ(utf8Of(static_cast<CFStringRef>(name.value)), "Wavendrift.vst");
    // 10 bytes cannot hold the path and its terminator, so the conversion fails.
    EXPECT_FALSE(CFURLGetFileSystemRepresentation(current, true, buffer, 10));
    CFRelease(current);

    const UInt8 root[] = "/";
    Owned top(CFURLCreateFromFileSystemRepresentation(nullptr, root, 1, true));
    // The root has no last component to remove, so the copy is nullptr and nothing needs
    // releasing.
    EXPECT_EQ(CFURLCreateCopyDeletingLastPathComponent(nullptr, static_cast<CFURLRef>(top.value)), nullptr);
}

TEST(CFValues, ConstantStringsAreSharedAndImmortal)
{
    CFStringRef a = CFSTR("TDConfig");
    // The same literal gives the same object each time.
    EXPECT_EQ(a, CFSTR("TDConfig"));
    // Releasing a constant string leaves it untouched, so it is still readable after two releases.
    CFRelease(a);
    CFRelease(a);
    EXPECT_EQ(utf8Of(a), "TDConfig");
}
} // namespace d1platform
