/*
 * Free helpers for text conversion, sample time and host detection used while an AU instance is
 * built.
 */
#include "tandemAU/ComponentSupport.h"

#include "tandemAU/TandemException.h"

namespace d1tandem
{
const char* cfStringToCString(CFStringRef text, char* buffer, std::size_t capacity)
{
    if (text == nullptr || CFGetTypeID(text) != CFStringGetTypeID() || buffer == nullptr)
        throw TandemException("cfStringToCString: a string and a buffer");
    // CFStringGetCStringPtr answers only when the string's storage already holds Mac Roman bytes;
    // otherwise the text is copied, and capacity + 1 counts the NUL.
    const char* own = CFStringGetCStringPtr(text, kCFStringEncodingMacRoman);
    if (own != nullptr)
        return own;
    CFStringGetCString(text, buffer, static_cast<CFIndex>(capacity + 1), kCFStringEncodingMacRoman);
    return buffer;
}

CFStringRef createStringOfText(const char* text)
{
    CFStringRef string = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
    // Bytes that are not valid UTF-8 make the first call return null, so they are reread as Mac
    // Roman.
    if (string == nullptr)
        string = CFStringCreateWithCString(nullptr, text, kCFStringEncodingMacRoman);
    return string;
}

double secondsOfSamples(double samples, double sampleRate)
{
    return sampleRate > 0.0 ? samples / sampleRate : 0.0;
}

std::uint32_t detectHostKind(CFStringRef identifier, CFStringRef version)
{
    if (identifier == nullptr || version == nullptr || CFGetTypeID(version) != CFStringGetTypeID())
        return 0;
    // Versions compare part by part as numbers: for Logic, "10.0" is not below "8.0.1" and answers
    // 0, while "8.0.0" is below only "8.0.1" and answers 3.
    const CFOptionFlags versionOrder = kCFCompareCaseInsensitive | kCFCompareNumerically;
    auto below = [&](CFStringRef limit) { return CFStringCompare(version, limit, versionOrder) == kCFCompareLessThan; };
    if (CFStringCompare(identifier, CFSTR("com.apple.logic.pro"), 0) == kCFCompareEqualTo
        || CFStringCompare(identifier, CFSTR("com.apple.logic.express"), 0) == kCFCompareEqualTo)
    {
        if (below(CFSTR("8.0.0")))
            return 1;
        return below(CFSTR("8.0.1")) ? 3 : 0;
    }
    if (CFStringCompare(identifier, CFSTR("com.apple.garageband"), 0) == kCFCompareEqualTo)
        return below(CFSTR("4.2")) ? 2 : 0;
    return 0;
}
} // namespace d1tandem
