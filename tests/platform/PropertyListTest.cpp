/*
 * Exercises the property-list writer and reader through the library's CF calls. Values of every
 * kind, line breaks in strings and keys, and a lone value at the top are written as XML and must
 * read back equal, and written dictionaries are checked for key order and the XML declaration.
 * Values that are no property list are refused on writing. Malformed or hostile documents must
 * fail with an error whose text names the fault. readDocument, wrapped and roundTrip are the
 * shared helpers, and the last test reads a dictionary of 200000 keys with one key repeated.
 */
#include "platform/CoreFoundation.h"

#include <gtest/gtest.h>

#include <string>

namespace d1platform
{
namespace
{
// Takes the string's size rather than its C text, so embedded zero bytes are kept; the caller
// releases the data.
CFDataRef dataOf(const std::string& bytes)
{
    return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), static_cast<CFIndex>(bytes.size()));
}

/** Reads a document; the error's text (or "") through errorText. */
CFPropertyListRef readDocument(const std::string& document, std::string* errorText = nullptr)
{
    // The data is released as soon as the read is done; the list, when there is one, belongs to
    // the caller.
    CFDataRef data = dataOf(document);
    CFErrorRef error = nullptr;
    CFPropertyListRef list = CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, &error);
    CFRelease(data);
    // errorText is set to "" first, so a read that succeeded leaves it empty.
    if (errorText != nullptr)
    {
        *errorText = "";
        if (error != nullptr)
        {
            CFStringRef description = CFErrorCopyDescription(error);
            *errorText = CFStringGetCStringPtr(description, kCFStringEncodingUTF8);
            CFRelease(description);
        }
    }
    // The error is released whether or not its text was asked for.
    if (error != nullptr)
        CFRelease(error);
    return list;
}

// Puts value inside a plist element after the XML declaration, the same declaration the writer's
// output must start with.
std::string wrapped(const std::string& value)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + value + "</plist>\n";
}

CFPropertyListRef roundTrip(CFPropertyListRef list)
{
    // Writes list as XML and reads the result back immutable, expecting no error at either step.
    // Answers nullptr when writing failed, otherwise the list that was read, which the caller
    // releases.
    CFErrorRef error = nullptr;
    CFDataRef data = CFPropertyListCreateData(nullptr, list, kCFPropertyListXMLFormat_v1_0, 0, &error);
    EXPECT_EQ(error, nullptr);
    if (data == nullptr)
        return nullptr;
    CFPropertyListRef back = CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, &error);
    EXPECT_EQ(error, nullptr);
    CFRelease(data);
    return back;
}
} // namespace

TEST(PropertyList, EveryValueKindSurvivesARoundTrip)
{
    // An .aupreset-like dictionary holding every kind, nested.
    CFMutableDictionaryRef preset
        = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    const int32_t version = 1;
    // The smallest 64-bit value is written as a subtraction: 9223372036854775808 alone doesn't fit
    // a long long, so its negation can't be one literal.
    const int64_t big = -9223372036854775807LL - 1;
    const double real = 0.1;
    // Includes a zero byte and bytes with the high bit set, so the data element must carry more
    // than printable text.
    const UInt8 bytes[] = { 'C', 'c', 'n', 'K', 0, 0xFF, 0x80, 0x7F, 1 };
    CFNumberRef versionNumber = CFNumberCreate(nullptr, kCFNumberSInt32Type, &version);
    CFNumberRef bigNumber = CFNumberCreate(nullptr, kCFNumberSInt64Type, &big);
    CFNumberRef realNumber = CFNumberCreate(nullptr, kCFNumberFloat64Type, &real);
    CFDataRef data = CFDataCreate(nullptr, bytes, sizeof(bytes));
    // Data of length zero made from nullptr: an empty data element must read back too.
    CFDataRef empty = CFDataCreate(nullptr, nullptr, 0);
    // Characters that XML must escape, next to multibyte UTF-8 sequences.
    CFStringRef name = CFStringCreateWithCString(nullptr, "Warm <&> caf\xC3\xA9 \xF0\x9F\x8E\xB5", kCFStringEncodingUTF8);
    CFMutableArrayRef list = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFArrayAppendValue(list, kCFBooleanTrue);
    CFArrayAppendValue(list, kCFBooleanFalse);
    CFArrayAppendValue(list, CFSTR(""));
    // An empty array nested inside list, next to the two booleans and an empty string.
    CFMutableArrayRef emptyList = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFArrayAppendValue(list, emptyList);
    CFDictionarySetValue(preset, CFSTR("version"), versionNumber);
    CFDictionarySetValue(preset, CFSTR("big"), bigNumber);
    CFDictionarySetValue(preset, CFSTR("real"), realNumber);
    CFDictionarySetValue(preset, CFSTR("vstdata"), data);
    CFDictionarySetValue(preset, CFSTR("empty"), empty);
    CFDictionarySetValue(preset, CFSTR("name"), name);
    CFDictionarySetValue(preset, CFSTR("list"), list);
    // The dictionary and the array hold their own references through the kCFType callbacks, so the
    // local ones are dropped here and the values live on inside preset.
    for (CFTypeRef made : { static_cast<CFTypeRef>(versionNumber), static_cast<CFTypeRef>(bigNumber),
                            static_cast<CFTypeRef>(realNumber), static_cast<CFTypeRef>(data),
                            static_cast<CFTypeRef>(empty), static_cast<CFTypeRef>(name), static_cast<CFTypeRef>(list),
                            static_cast<CFTypeRef>(emptyList) })
        CFRelease(made);

    CFPropertyListRef back = roundTrip(preset);
    ASSERT_NE(back, nullptr);
    // CFEqual compares the nested values, so any kind that changes on the way fails here.
    EXPECT_TRUE(CFEqual(back, preset));
    double realBack = 0.0;
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(back), CFSTR("real"))),
                     kCFNumberFloat64Type, &realBack);
    EXPECT_EQ(realBack, 0.1); // shortest text that reads back exactly

    // A single value at the top is a property list too.
    for (CFTypeRef single : { static_cast<CFTypeRef>(CFSTR("alone")), static_cast<CFTypeRef>(kCFBooleanTrue) })
    {
        CFPropertyListRef again = roundTrip(single);
        EXPECT_TRUE(CFEqual(again, single));
        CFRelease(again);
    }
    CFRelease(back);
    CFRelease(preset);
}

TEST(PropertyList, LineBreaksInStringsAndKeysSurviveARoundTrip)
{
    // An XML reader turns a bare CR (and CR LF) into LF: the writer must keep it as a reference.
    for (const char* text : { "a\rb", "a\r\nb", "\r", "a\nb\r" })
    {
        // Prints the text with its CR and LF escaped, so a failing case can be told apart.
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        CFStringRef string = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
        CFPropertyListRef back = roundTrip(string);
        EXPECT_TRUE(back != nullptr && CFEqual(back, string));
        CFMutableDictionaryRef keyed
            = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        // The same text used as a key must survive as well.
        CFDictionarySetValue(keyed, string, CFSTR("value"));
        CFPropertyListRef keyedBack = roundTrip(keyed);
        EXPECT_TRUE(keyedBack != nullptr && CFEqual(keyedBack, keyed));
        for (CFTypeRef made : { static_cast<CFTypeRef>(string), back, static_cast<CFTypeRef>(keyed), keyedBack })
            if (made != nullptr)
                CFRelease(made);
    }
}

TEST(PropertyList, WrittenDictionariesAreSortedAndRepeatable)
{
    CFMutableDictionaryRef dictionary
        = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // b is set before a, so the order checked below is not the order of insertion.
    CFDictionarySetValue(dictionary, CFSTR("b"), CFSTR("2"));
    CFDictionarySetValue(dictionary, CFSTR("a"), CFSTR("1"));
    CFDataRef data = CFPropertyListCreateData(nullptr, dictionary, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
    const std::string text(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), static_cast<size_t>(CFDataGetLength(data)));
    EXPECT_LT(text.find("<key>a</key>"), text.find("<key>b</key>"));
    // rfind from position 0 matches only at the start, which makes this a starts-with check.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    CFRelease(data);
    CFRelease(dictionary);
}

TEST(PropertyList, ValuesThatAreNoPropertyListAreRefused)
{
    // An array made with null callbacks is no property list, so writing it must fail and set
    // error.
    CFMutableArrayRef plain = CFArrayCreateMutable(nullptr, 0, nullptr);
    CFErrorRef error = nullptr;
    EXPECT_EQ(CFPropertyListCreateData(nullptr, plain, kCFPropertyListXMLFormat_v1_0, 0, &error), nullptr);
    EXPECT_NE(error, nullptr);
    CFRelease(error);
    CFRelease(plain);

    // Four bytes: the path without its terminator.
    const UInt8 path[] = "/tmp";
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, path, 4, true);
    CFMutableDictionaryRef dictionary
        = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // A URL as a key: the writer must refuse a dictionary whose key is not a string.
    CFDictionarySetValue(dictionary, url, CFSTR("key is no string"));
    EXPECT_EQ(CFPropertyListCreateData(nullptr, dictionary, kCFPropertyListXMLFormat_v1_0, 0, nullptr), nullptr);
    CFRelease(dictionary);
    CFRelease(url);
}

TEST(PropertyList, UntrustedDocumentsFailClearly)
{
    // errorPart must appear in the error's text. The "" of a few cases is found in any text, so
    // those cases only require the read to fail with some message.
    struct Case { const char* what; std::string document; const char* errorPart; };
    std::string nested;
    // 300 nested arrays, all closed, so the depth is their only fault.
    for (int i = 0; i < 300; ++i)
        nested += "<array>";
    for (int i = 0; i < 300; ++i)
        nested += "</array>";
    std::string veryDeep; // deeper than any stack of recursion could take
    // Opens 200000 dictionaries, each with a key and no value, and closes none.
    for (int i = 0; i < 200000; ++i)
        veryDeep += "<dict><key>k</key>";
    const Case cases[] = {
        { "empty", "", "empty" },
        { "not XML", "just text", "malformed XML" },
        { "unclosed", wrapped("<dict><key>a</key><string>x</string>"), "malformed XML" },
        { "mismatched", wrapped("<array></dict>"), "malformed XML" },
        { "two values", wrapped("<true/><false/>"), "exactly one" },
        { "no value", wrapped(""), "no value" },
        { "unknown element", wrapped("<banana/>"), "unsupported" },
        { "date", wrapped("<date>2024-01-01T00:00:00Z</date>"), "unsupported" },
        { "key without value", wrapped("<dict><key>a</key></dict>"), "without value" },
        { "two keys", wrapped("<dict><key>a</key><key>b</key><true/></dict>"), "without value" },
        { "value without key", wrapped("<dict><string>x</string></dict>"), "expects <key>" },
        { "text in dict", wrapped("<dict>loose<key>a</key><true/></dict>"), "text inside" },
        { "element in string", wrapped("<string>a<b/>c</string>"), "holds elements" },
        { "content in true", wrapped("<true>yes</true>"), "must be empty" },
        { "integer word", wrapped("<integer>twelve</integer>"), "not a 64-bit integer" },
        { "integer too big", wrapped("<integer>9223372036854775808</integer>"), "not a 64-bit integer" },
        { "integer absurd", wrapped("<integer>" + std::string(5000, '9') + "</integer>"), "not a 64-bit integer" },
        { "integer empty", wrapped("<integer></integer>"), "not a 64-bit integer" },
        { "integer trailing", wrapped("<integer>12abc</integer>"), "not a 64-bit integer" },
        { "real word", wrapped("<real>fast</real>"), "not a number" },
        { "base64 bad char", wrapped("<data>AAA*</data>"), "base64" },
        { "base64 short", wrapped("<data>AAA</data>"), "base64" },
        { "base64 after padding", wrapped("<data>AA==AAAA</data>"), "base64" },
        { "base64 lone padding", wrapped("<data>A===</data>"), "base64" },
        { "string not UTF-8", wrapped("<string>\xC3(</string>"), "" },
        { "nesting too deep", wrapped(nested), "nested deeper" },
        { "nesting far too deep", wrapped(veryDeep), "" },
    };
    // Each document must read as nullptr with a non-empty error text holding errorPart; the
    // release runs only if a read wrongly succeeded.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string error;
        CFPropertyListRef list = readDocument(c.document, &error);
        EXPECT_EQ(list, nullptr);
        EXPECT_FALSE(error.empty());
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        if (list != nullptr)
            CFRelease(list);
    }
}

TEST(PropertyList, ReadsTheFormsWritersUse)
{
    struct Case { const char* what; std::string document; };
    // Each form must read as a dictionary whose n is 16: a hexadecimal 0x10 with blanks around it,
    // a plain 16, and +16 in a document with no plist element.
    const Case cases[] = {
        { "comments and doctype", "<?xml version=\"1.0\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                  "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<!-- note -->"
                                  "<plist version=\"1.0\"><dict><!-- inside --><key>n</key><integer> 0x10 </integer></dict></plist>" },
        { "wrapped base64", wrapped("<dict><key>n</key><integer>16</integer><key>d</key><data>\n\tQUJD\n\tREVG\n</data></dict>") },
        { "no plist element", "<dict><key>n</key><integer>+16</integer></dict>" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string error;
        CFPropertyListRef list = readDocument(c.document, &error);
        ASSERT_NE(list, nullptr) << error;
        ASSERT_EQ(CFGetTypeID(list), CFDictionaryGetTypeID());
        int32_t n = 0;
        EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(list), CFSTR("n"))),
                                     kCFNumberSInt32Type, &n));
        EXPECT_EQ(n, 16);
        // Only the wrapped-base64 case has d; the line breaks and tabs between its base64 groups
        // must be skipped.
        if (CFDataRef data = static_cast<CFDataRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(list), CFSTR("d"))))
        {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), static_cast<size_t>(CFDataGetLength(data))),
                      "ABCDEF");
        }
        CFRelease(list);
    }
}
} // namespace d1platform

namespace d1platform
{
TEST(PropertyList, ADictionaryOfTwoHundredThousandKeysIsReadWhole)
{
    // The reader takes documents of up to 64 MiB: a hostile preset of this size must not
    // stall the host on its keys. (Its time is measured in the benchmarks.)
    constexpr int count = 200000;
    // Builds keys k0 to k199999, each holding its own index, and then repeats k7 with -7.
    std::string document = "<dict>";
    for (int i = 0; i < count; ++i)
        document += "<key>k" + std::to_string(i) + "</key><integer>" + std::to_string(i) + "</integer>";
    document += "<key>k7</key><integer>-7</integer></dict>"; // a repeated key: the last value holds
    CFPropertyListRef list = readDocument(wrapped(document));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(CFGetTypeID(list), CFDictionaryGetTypeID());
    const auto dictionary = static_cast<CFDictionaryRef>(list);
    // The repeated key replaces a value rather than adding one, so the count stays at 200000.
    EXPECT_EQ(CFDictionaryGetCount(dictionary), count);
    // The first key, the repeated one, one from the middle and the last.
    for (const int i : {0, 7, count / 2, count - 1})
    {
        SInt32 value = 0;
        // The lookup key is built with D1CFStringMakeConstant from the same text as the document's
        // key.
        const auto number = static_cast<CFNumberRef>(
            CFDictionaryGetValue(dictionary, D1CFStringMakeConstant(("k" + std::to_string(i)).c_str())));
        ASSERT_NE(number, nullptr) << i;
        ASSERT_TRUE(CFNumberGetValue(number, kCFNumberSInt32Type, &value));
        EXPECT_EQ(value, i == 7 ? -7 : i);
    }
    CFRelease(list);
}
} // namespace d1platform
