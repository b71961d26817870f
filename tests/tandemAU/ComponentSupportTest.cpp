/*
 * Unit tests for three helpers: converting a sample count to seconds, classifying a host from its
 * bundle identifier and version strings, and copying a CFString into a caller's byte buffer. Each
 * test checks a plain result and the edge cases: a rate of zero or below, unknown or null host
 * strings, and text longer than the buffer.
 */
#include "tandemAU/ComponentSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace d1tandem;

namespace
{
TEST(ComponentSupportTest, SecondsNeedASampleRateAboveZero)
{
    EXPECT_DOUBLE_EQ(secondsOfSamples(441.0, 44100.0), 0.01);
    // Zero and negative rates must give 0 rather than an infinity or NaN from the division, so
    // both checks run for each rate.
    for (const double rate : {0.0, -44100.0})
    {
        const double seconds = secondsOfSamples(441.0, rate);
        EXPECT_TRUE(std::isfinite(seconds));
        EXPECT_EQ(seconds, 0.0);
    }
}

TEST(ComponentSupportTest, HostKinds)
{
    struct Case
    {
        const char* identifier;
        const char* version;
        std::uint32_t kind;
    };
    // The identifier must match exactly, case included, and the version decides within one
    // identifier: Logic Pro 8.0.0 gets kind 3 but 8.0.1 falls to 0, and the upper-case identifier
    // gets 0.
    const Case cases[] = {
        {"com.apple.logic.pro", "7.2", 1},      {"com.apple.logic.pro", "8.0.0", 3},
        {"com.apple.logic.express", "8.0", 1},  {"com.apple.logic.pro", "8.0.1", 0},
        {"com.apple.logic.pro", "10.0", 0},     {"com.apple.garageband", "4.1.2", 2},
        {"com.apple.garageband", "4.2", 0},     {"com.apple.garageband", "10", 0},
        {"com.example.other", "1.0", 0},        {"COM.APPLE.LOGIC.PRO", "7.0", 0},
    };
    for (const Case& c : cases)
    {
        CFStringRef identifier = CFStringCreateWithCString(nullptr, c.identifier, kCFStringEncodingUTF8);
        CFStringRef version = CFStringCreateWithCString(nullptr, c.version, kCFStringEncodingUTF8);
        EXPECT_EQ(detectHostKind(identifier, version), c.kind) << c.identifier << " " << c.version;
        CFRelease(identifier);
        CFRelease(version);
    }
    // A null identifier or a null version gives 0 rather than failing.
    EXPECT_EQ(detectHostKind(nullptr, CFSTR("7.0")), 0u);
    EXPECT_EQ(detectHostKind(CFSTR("com.apple.logic.pro"), nullptr), 0u);
}

TEST(ComponentSupportTest, CStringOfAString)
{
    char buffer[8] = {};
    EXPECT_STREQ(cfStringToCString(CFSTR("Tandem"), buffer, sizeof(buffer) - 1), "Tandem");
    CFStringRef accented = CFStringCreateWithCString(nullptr, "\xC3\xA9t\xC3\xA9 long text", kCFStringEncodingUTF8);
    // The length passed is seven, leaving the eighth byte for the terminator; each two-byte UTF-8
    // sequence here comes back as one byte, the result is cut to exactly seven bytes, and the
    // pointer returned is the caller's own buffer.
    const char* text = cfStringToCString(accented, buffer, sizeof(buffer) - 1);
    EXPECT_EQ(text, buffer);
    EXPECT_EQ(std::string(text), "\x8Et\x8E lon");
    CFRelease(accented);
}
} // namespace
