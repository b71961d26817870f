// The built bundle driven as an Audio Unit host drives it: registered with the host
// services, found by its description, instantiated through its v2 factory (or its v1
// entry), and put through an auval-like sequence of property, parameter, render,
// state, preset and MIDI calls.

#include "tandemAU/AUHost.h"

#include "tandemAU/ComponentBundle.h"
#include "AllocationCounter.h"
#include "tandemAU/StubBundle.h"
#include "GLDriverPin.h"
#include "StandardErrorPipe.h"
#include "X11Children.h"
#include "XvfbDisplay.h"

#include "framework/graphics/linux/X11ErrorTrap.h"
#include "framework/plugin/vst2/AEffect.h"

#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace auhost;

namespace
{
namespace property = d1platform::property;
constexpr AudioUnitScope global = 0, input = 1, output = 2;

/** The mapping the tests give the chorus: four of its eleven parameters, out of order,
    one of each display kind that changes what the host sees. */
const char* const mappingText = "vst param #\tname\tmin\tmax\tdisplay\tunit\tdefault\r"
                                "0\tSize\t0\t100\t=\t%\t50\r"
                                "6\tSpindlewarp Mode\t0\t1\tb\t-\t0\r"
                                "9+\tDry/Wet\t0\t100\t=\t-\t40\r"
                                "5\tSpeed\t0\t4\tStill|Slow|Mid|Fast|Wild\t-\t2\r";
const std::vector<AudioUnitParameterID> mappedIDs = {0, 6, 9, 5};

/** The chorus bundle copied once per process (instances write into their bundle), with the tests' mapping. */
const TemporaryBundle& chorusBundle()
{
    static TemporaryBundle* bundle = [] {
        auto* made = new TemporaryBundle;
        made->copyBuiltBundle();
        std::ofstream(made->folder + "/Contents/Resources/TDParameters.txt", std::ios::binary) << mappingText;
        std::atexit([] { delete bundle; });
        return made;
    }();
    return *bundle;
}

/** Whether the texts appear in the log in this order. */
bool appearInOrder(const std::string& log, const std::vector<std::string>& texts)
{
    std::size_t at = 0;
    for (const std::string& text : texts)
    {
        at = log.find(text, at);
        if (at == std::string::npos)
            return false;
        at += text.size();
    }
    return true;
}

AudioComponent chorusComponent()
{
    return registerAndFind(chorusBundle().folder, wavendrift);
}

TEST(AUHostHarness, TheChorusPassesAnAuvalLikeSequenceThroughItsV2Factory)
{
    // ---- Description and name, as registered from the bundle's Info.plist.
    AudioComponent component = chorusComponent();
    ASSERT_NE(component, nullptr);
    AudioComponentDescription described{};
    ASSERT_EQ(AudioComponentGetDescription(component, &described), 0);
    EXPECT_EQ(described.componentType, wavendrift.componentType);
    EXPECT_EQ(described.componentSubType, wavendrift.componentSubType);
    EXPECT_EQ(described.componentManufacturer, wavendrift.componentManufacturer);
    char name[256] = {};
    ASSERT_EQ(D1AudioComponentGetNameUTF8(component, name, sizeof(name)), 0);
    EXPECT_STREQ(name, wavendriftName);
    UInt32 version = 0;
    ASSERT_EQ(AudioComponentGetVersion(component, &version), 0);
    EXPECT_EQ(version, wavendriftVersion);

    AudioUnit unit = nullptr;
    ASSERT_EQ(AudioComponentInstanceNew(component, &unit), 0);
    ASSERT_NE(unit, nullptr);

    // ---- The property table: ID x scope x element -> status, size, writable.
    struct InfoCase
    {
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        AudioUnitElement element;
        OSStatus status;
        UInt32 size;
        bool writable;
    };
    const InfoCase infoCases[] = {
        {property::classInfo, global, 0, 0, 8, true},
        {property::classInfo, input, 0, -10866, 0, false},
        {property::makeConnection, input, 0, 0, 16, true},
        {property::makeConnection, input, 1, -10877, 0, false},
        {property::makeConnection, global, 0, -10866, 0, false},
        {property::sampleRate, global, 0, 0, 8, true},
        {property::sampleRate, input, 0, 0, 8, true},
        {property::sampleRate, output, 0, 0, 8, true},
        {property::sampleRate, output, 1, -10877, 0, false},
        {property::parameterList, global, 0, 0, 4 * 4, false},
        {property::parameterList, input, 0, 0, 0, false},
        {property::parameterInfo, global, 6, 0, 104, false},
        {property::parameterInfo, output, 6, -10866, 0, false},
        {property::streamFormat, input, 0, 0, 40, true},
        {property::streamFormat, output, 0, 0, 40, true},
        {property::streamFormat, input, 5, -10877, 0, false},
        {property::streamFormat, 7, 0, -10866, 0, false},
        {property::elementCount, input, 0, 0, 4, false},
        {property::latency, global, 0, 0, 8, false},
        {property::latency, output, 0, -10866, 0, false},
        {property::supportedNumChannels, global, 0, 0, 4, false},
        {property::maximumFramesPerSlice, global, 0, 0, 4, true},
        {property::parameterValueStrings, global, 5, 0, 8, false},
        {property::lastRenderError, global, 0, 0, 4, false},
        {property::setRenderCallback, input, 0, 0, 16, true},
        {property::setRenderCallback, output, 0, -10866, 0, false},
        {property::factoryPresets, global, 0, -10879, 0, false}, // the chorus names no program
        {property::hostCallbacks, global, 0, 0, 40, true},
        {property::currentPreset, global, 0, 0, 16, true},
        {property::presentPreset, global, 0, 0, 16, true},
        {property::cocoaUI, global, 0, 0, 16, false},
        {property::parameterStringFromValue, global, 0, -10879, 0, false}, // no wrapper extension
        {property::parameterValueFromString, global, 0, -10879, 0, false},
        {property::instrumentCount, global, 0, 0, 4, false},
        {6, global, 0, -10879, 0, false},    // CPU load: not supported
        {7, global, 0, -10879, 0, false},    // unknown
        {4000, global, 0, -10879, 0, false}, // migration: not supported
    };
    for (const InfoCase& c : infoCases)
    {
        SCOPED_TRACE(testing::Message() << "property " << c.id << " scope " << c.scope << " element " << c.element);
        const PropertyInfo info = propertyInfo(unit, c.id, c.scope, c.element);
        EXPECT_EQ(info.status, c.status);
        if (c.status == 0)
        {
            EXPECT_EQ(info.size, c.size);
            EXPECT_EQ(info.writable, c.writable);
        }
    }
    // Writing a read-only property, reading a write-only one, short buffers.
    Float64 latency = -1.0;
    EXPECT_EQ(setProperty(unit, property::latency, global, 0, latency), -10879);
    AURenderCallbackStruct noCallback{};
    EXPECT_EQ(getProperty(unit, property::setRenderCallback, input, 0, noCallback), -10879);
    UInt32 shortSize = 4;
    Float64 rate = 0.0;
    EXPECT_EQ(AudioUnitGetProperty(unit, property::sampleRate, global, 0, &rate, &shortSize), -10851);
    EXPECT_EQ(AudioUnitSetProperty(unit, property::sampleRate, global, 0, &rate, 4), -10851);

    // ---- Stream formats: 48 kHz on the output bus; listeners of both properties, in order.
    ListenerLog listeners;
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, property::streamFormat, ListenerLog::record, &listeners), 0);
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, property::sampleRate, ListenerLog::record, &listeners), 0);
    EXPECT_EQ(setProperty(unit, property::streamFormat, output, 0, floatFormat(48000.0, 2)), 0);
    const std::vector<ListenerLog::Call> rateChange = {{property::streamFormat, input, 0},
                                                       {property::sampleRate, input, 0},
                                                       {property::streamFormat, output, 0},
                                                       {property::sampleRate, output, 0}};
    EXPECT_EQ(listeners.calls, rateChange);
    AudioStreamBasicDescription format{};
    ASSERT_EQ(getProperty(unit, property::streamFormat, input, 0, format), 0);
    EXPECT_EQ(format.mSampleRate, 48000.0);
    EXPECT_EQ(format.mChannelsPerFrame, 2u);
    EXPECT_EQ(format.mFormatFlags, 0x29u);
    listeners.calls.clear();
    for (const double bad : {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()})
    {
        SCOPED_TRACE(bad);
        EXPECT_NE(setProperty(unit, property::sampleRate, global, 0, bad), 0);
        EXPECT_NE(setProperty(unit, property::streamFormat, input, 0, floatFormat(bad, 2)), 0);
    }
    // One channel on a stereo bus needs CanDoMonoIO, which the chorus leaves off.
    EXPECT_EQ(setProperty(unit, property::streamFormat, input, 0, floatFormat(48000.0, 1)), -10868);
    AudioStreamBasicDescription interleaved = floatFormat(48000.0, 2);
    interleaved.mFormatFlags = 0x9;
    EXPECT_EQ(setProperty(unit, property::streamFormat, output, 0, interleaved), -10868);
    ASSERT_EQ(getProperty(unit, property::sampleRate, global, 0, rate), 0);
    EXPECT_EQ(rate, 48000.0);
    EXPECT_TRUE(listeners.calls.empty());
    EXPECT_EQ(AudioUnitRemovePropertyListenerWithUserData(unit, property::streamFormat, ListenerLog::record, &listeners), 0);
    EXPECT_EQ(AudioUnitRemovePropertyListenerWithUserData(unit, property::sampleRate, ListenerLog::record, &listeners), 0);

    // ---- Maximum frames and channel configurations.
    constexpr UInt32 maxFrames = 512;
    EXPECT_EQ(setProperty(unit, property::maximumFramesPerSlice, global, 0, maxFrames), 0);
    EXPECT_NE(setProperty(unit, property::maximumFramesPerSlice, global, 0, UInt32{0}), 0);
    UInt32 frames = 0;
    ASSERT_EQ(getProperty(unit, property::maximumFramesPerSlice, global, 0, frames), 0);
    EXPECT_EQ(frames, maxFrames);
    AUChannelInfo channels{};
    ASSERT_EQ(getProperty(unit, property::supportedNumChannels, global, 0, channels), 0);
    EXPECT_EQ(channels.inChannels, 2);
    EXPECT_EQ(channels.outChannels, 2);

    // ---- The parameters the mapping shows, with its names, ranges and units.
    AudioUnitParameterID list[8] = {};
    UInt32 listSize = sizeof(list);
    ASSERT_EQ(AudioUnitGetProperty(unit, property::parameterList, global, 0, list, &listSize), 0);
    ASSERT_EQ(listSize, 4 * mappedIDs.size());
    EXPECT_EQ(std::vector<AudioUnitParameterID>(list, list + 4), mappedIDs);
    struct InfoExpected
    {
        AudioUnitParameterID id;
        const char* name;
        float min, max, defaultValue;
        AudioUnitParameterUnit unit;
        const char* unitName; // null: none
        UInt32 extraFlags;
    };
    const InfoExpected infos[] = {
        {0, "Size", 0, 100, 50, 26, "%", 0},
        {6, "Spindlewarp Mode", 0, 1, 0, 2, nullptr, 0},
        {9, "Dry/Wet", 0, 100, 40, 0, nullptr, 0x10000000u},
        {5, "Speed", 0, 4, 2, 1, nullptr, 0},
    };
    for (const InfoExpected& e : infos)
    {
        SCOPED_TRACE(e.name);
        AudioUnitParameterInfo info{};
        ASSERT_EQ(getProperty(unit, property::parameterInfo, global, e.id, info), 0);
        EXPECT_STREQ(info.name, e.name);
        EXPECT_EQ(textOf(static_cast<CFStringRef>(info.cfNameString)), e.name);
        EXPECT_EQ(info.minValue, e.min);
        EXPECT_EQ(info.maxValue, e.max);
        EXPECT_EQ(info.defaultValue, e.defaultValue);
        EXPECT_EQ(info.unit, e.unit);
        if (e.unitName != nullptr)
        {
            EXPECT_EQ(textOf(static_cast<CFStringRef>(info.unitName)), e.unitName);
        }
        EXPECT_EQ(info.flags & ~0x10000000u & ~0x00200000u, 0xC8000000u);
        EXPECT_EQ(info.flags & (0x10000000u | 0x00200000u), e.extraFlags);
    }
    CFArrayRef valueNames = nullptr;
    ASSERT_EQ(getProperty(unit, property::parameterValueStrings, global, 5, valueNames), 0);
    ASSERT_NE(valueNames, nullptr);
    ASSERT_EQ(CFArrayGetCount(valueNames), 5);
    EXPECT_EQ(textOf(static_cast<CFStringRef>(CFArrayGetValueAtIndex(valueNames, 4))), "Wild");
    CFRelease(valueNames);
    EXPECT_EQ(getProperty(unit, property::parameterValueStrings, global, 0, valueNames), -10878);
    AudioUnitParameterInfo unmappedInfo{};
    EXPECT_EQ(getProperty(unit, property::parameterInfo, global, 1, unmappedInfo), -10878);

    // ---- Get, set and schedule, with IDs the mapping does not show and values out of range.
    float value = NAN;
    for (const AudioUnitParameterID bad : {1u, 11u, 1000u})
    {
        SCOPED_TRACE(bad);
        EXPECT_EQ(AudioUnitGetParameter(unit, bad, global, 0, &value), -10878);
        EXPECT_EQ(AudioUnitSetParameter(unit, bad, global, 0, 0.5f, 0), -10878);
    }
    EXPECT_EQ(AudioUnitGetParameter(unit, 0, input, 0, &value), -10866);
    EXPECT_EQ(AudioUnitSetParameter(unit, 0, output, 0, 1.0f, 0), -10866);
    struct SetCase
    {
        AudioUnitParameterID id;
        float set;
        float got;
    };
    const SetCase setCases[] = {
        {0, 25.0f, 25.0f}, {0, 150.0f, 100.0f}, {0, -5.0f, 0.0f}, {6, 1.0f, 1.0f}, {5, 3.0f, 3.0f}, {5, 9.0f, 4.0f},
    };
    for (const SetCase& c : setCases)
    {
        SCOPED_TRACE(testing::Message() << c.id << " <- " << c.set);
        EXPECT_EQ(AudioUnitSetParameter(unit, c.id, global, 0, c.set, 0), 0);
        ASSERT_EQ(AudioUnitGetParameter(unit, c.id, global, 0, &value), 0);
        EXPECT_NEAR(value, c.got, 1e-4f);
    }
    EXPECT_NE(AudioUnitSetParameter(unit, 0, global, 0, NAN, 0), 0);
    ASSERT_EQ(AudioUnitGetParameter(unit, 0, global, 0, &value), 0);
    EXPECT_NEAR(value, 0.0f, 1e-4f);
    AudioUnitParameterEvent events[3] = {};
    events[0] = {global, 0, 9, 1, {}};
    events[0].eventValues.immediate = {0, 25.0f};
    events[1] = {global, 0, 1, 1, {}}; // not mapped
    events[1].eventValues.immediate = {0, 0.5f};
    EXPECT_EQ(AudioUnitScheduleParameters(unit, events, 2), -10878);
    ASSERT_EQ(AudioUnitGetParameter(unit, 9, global, 0, &value), 0);
    EXPECT_NEAR(value, 25.0f, 1e-4f); // the event before the refused one stays applied
    events[2] = {global, 0, 9, 2, {}}; // ramped: ignored
    events[2].eventValues.ramp = {0, 64, 0.0f, 100.0f};
    EXPECT_EQ(AudioUnitScheduleParameters(unit, events + 2, 1), 0);
    ASSERT_EQ(AudioUnitGetParameter(unit, 9, global, 0, &value), 0);
    EXPECT_NEAR(value, 25.0f, 1e-4f);

    // ---- Render: refused before Initialize, then argument checks that touch nothing.
    SignalSource source;
    ASSERT_EQ(setProperty(unit, property::setRenderCallback, input, 0, source.asCallback()), 0);
    HostOutput out(maxFrames);
    AudioTimeStamp stamp = timeAt(0.0);
    AudioUnitRenderActionFlags flags = 0;
    EXPECT_EQ(AudioUnitRender(unit, &flags, &stamp, 0, maxFrames, out.list.get()), -10867);
    ASSERT_EQ(AudioUnitInitialize(unit), 0);
    // The render buffers are never reallocated under a running unit.
    EXPECT_NE(setProperty(unit, property::maximumFramesPerSlice, global, 0, UInt32{1024}), 0);
    ASSERT_EQ(getProperty(unit, property::maximumFramesPerSlice, global, 0, frames), 0);
    EXPECT_EQ(frames, maxFrames);
    {
        std::fill(out.left.begin(), out.left.end(), 7.0f);
        std::fill(out.right.begin(), out.right.end(), 7.0f);
        BufferList<1> oneBuffer;
        oneBuffer.mBuffers[0] = {1, maxFrames * 4, out.left.data()};
        HostOutput shortBytes(maxFrames);
        shortBytes.list.mBuffers[1].mDataByteSize = maxFrames * 4 - 4;
        struct RenderCase
        {
            const char* what;
            AudioUnitRenderActionFlags flags;
            const AudioTimeStamp* stamp;
            UInt32 bus;
            UInt32 frames;
            AudioBufferList* list;
        };
        const RenderCase refused[] = {
            {"no time stamp", 0, nullptr, 0, 64, out.list.get()},
            {"no buffer list", 0, &stamp, 0, 64, nullptr},
            {"a bus past the output buses", 0, &stamp, 1, 64, out.list.get()},
            {"no frames", 0, &stamp, 0, 0, out.list.get()},
            {"more frames than the maximum", 0, &stamp, 0, maxFrames + 1, out.list.get()},
            {"one buffer for two channels", 0, &stamp, 0, 64, oneBuffer.get()},
            {"a buffer shorter than the frames", 0, &stamp, 0, maxFrames, shortBytes.list.get()},
            {"flags already pre-render", 0x4, &stamp, 0, 64, out.list.get()},
            {"flags already post-render", 0x8, &stamp, 0, 64, out.list.get()},
        };
        for (const RenderCase& c : refused)
        {
            SCOPED_TRACE(c.what);
            AudioUnitRenderActionFlags caseFlags = c.flags;
            out.point(c.frames == maxFrames + 1 ? c.frames : 64);
            EXPECT_EQ(AudioUnitRender(unit, &caseFlags, c.stamp, c.bus, c.frames, c.list), -50);
        }
        EXPECT_EQ(source.calls, 0);
        EXPECT_TRUE(std::all_of(out.left.begin(), out.left.end(), [](float s) { return s == 7.0f; }));
        EXPECT_TRUE(std::all_of(out.right.begin(), out.right.end(), [](float s) { return s == 7.0f; }));
    }

    // A few hundred blocks from the render callback, into host buffers or (every third
    // block) into the component's own, which a null data pointer asks for.
    double sampleTime = 0.0;
    bool heardSomething = false;
    for (int block = 0; block < 300; ++block)
    {
        SCOPED_TRACE(block);
        const UInt32 blockFrames = block % 5 == 4 ? 100 : maxFrames;
        stamp = timeAt(sampleTime);
        flags = 0;
        BufferList<2> ownBuffers;
        ownBuffers.mBuffers[0] = {1, blockFrames * 4, nullptr};
        ownBuffers.mBuffers[1] = {1, blockFrames * 4, nullptr};
        const bool useOwn = block % 3 == 2;
        out.point(blockFrames);
        AudioBufferList* list = useOwn ? ownBuffers.get() : out.list.get();
        ASSERT_EQ(AudioUnitRender(unit, &flags, &stamp, 0, blockFrames, list), 0);
        EXPECT_EQ(source.calls, block + 1);
        for (UInt32 b = 0; b < 2; ++b)
        {
            const auto* samples = static_cast<const float*>(list->mBuffers[b].mData);
            ASSERT_NE(samples, nullptr);
            EXPECT_EQ(list->mBuffers[b].mDataByteSize, blockFrames * 4);
            for (UInt32 i = 0; i < blockFrames; ++i)
            {
                ASSERT_TRUE(std::isfinite(samples[i]));
                heardSomething = heardSomething || samples[i] != 0.0f;
            }
        }
        sampleTime += blockFrames;
    }
    EXPECT_TRUE(heardSomething);

    // The same time stamp again (as for a second output bus): nothing is processed, the
    // held output comes back.
    {
        stamp = timeAt(sampleTime);
        out.point(maxFrames);
        flags = 0;
        ASSERT_EQ(AudioUnitRender(unit, &flags, &stamp, 0, maxFrames, out.list.get()), 0);
        const int callsAfterFirst = source.calls;
        const std::vector<float> first = out.left;
        std::fill(out.left.begin(), out.left.end(), 0.0f);
        flags = 0;
        ASSERT_EQ(AudioUnitRender(unit, &flags, &stamp, 0, maxFrames, out.list.get()), 0);
        EXPECT_EQ(source.calls, callsAfterFirst);
        EXPECT_EQ(out.left, first);
        sampleTime += maxFrames;
    }

    // ---- ClassInfo: the state round trip restores the parameters; a corrupted state
    // is refused and changes nothing.
    {
        ASSERT_EQ(AudioUnitSetParameter(unit, 0, global, 0, 80.0f, 0), 0);
        ASSERT_EQ(AudioUnitSetParameter(unit, 5, global, 0, 1.0f, 0), 0);
        std::vector<float> before;
        for (AudioUnitParameterID id : mappedIDs)
        {
            ASSERT_EQ(AudioUnitGetParameter(unit, id, global, 0, &value), 0);
            before.push_back(value);
        }
        CFPropertyListRef state = nullptr;
        ASSERT_EQ(getProperty(unit, property::classInfo, global, 0, state), 0);
        ASSERT_NE(state, nullptr);
        ASSERT_EQ(CFGetTypeID(state), CFDictionaryGetTypeID());
        ASSERT_EQ(AudioUnitSetParameter(unit, 0, global, 0, 10.0f, 0), 0);
        ASSERT_EQ(AudioUnitSetParameter(unit, 5, global, 0, 4.0f, 0), 0);
        std::vector<float> changed;
        for (AudioUnitParameterID id : mappedIDs)
        {
            ASSERT_EQ(AudioUnitGetParameter(unit, id, global, 0, &value), 0);
            changed.push_back(value);
        }
        const auto current = [&] {
            std::vector<float> values;
            for (AudioUnitParameterID id : mappedIDs)
            {
                float v = NAN;
                EXPECT_EQ(AudioUnitGetParameter(unit, id, global, 0, &v), 0);
                values.push_back(v);
            }
            return values;
        };

        const auto withKey = [&](const char* key, CFTypeRef newValue) {
            CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(state));
            if (newValue != nullptr)
                CFDictionarySetValue(copy, D1CFStringMakeConstant(key), newValue);
            else
                CFDictionaryRemoveValue(copy, D1CFStringMakeConstant(key));
            return static_cast<CFPropertyListRef>(copy);
        };
        const UInt8 garbage[] = {1, 2, 3};
        CFDataRef garbageData = CFDataCreate(nullptr, garbage, sizeof(garbage));
        SInt32 two = 2;
        CFNumberRef numberTwo = CFNumberCreate(nullptr, kCFNumberSInt32Type, &two);
        struct Corruption
        {
            const char* what;
            CFPropertyListRef state;
        };
        const Corruption corruptions[] = {
            {"a null reference", nullptr},
            {"not a dictionary", CFRetain(CFSTR("vstdata"))},
            {"no vstdata", withKey("vstdata", nullptr)},
            {"vstdata that is no program", withKey("vstdata", garbageData)},
            {"no type", withKey("type", nullptr)},
            {"another subtype", withKey("subtype", numberTwo)},
            {"version 2", withKey("version", numberTwo)},
            {"no name", withKey("name", nullptr)},
        };
        ListenerLog presetListeners;
        ASSERT_EQ(AudioUnitAddPropertyListener(unit, property::currentPreset, ListenerLog::record, &presetListeners), 0);
        ASSERT_EQ(AudioUnitAddPropertyListener(unit, property::presentPreset, ListenerLog::record, &presetListeners), 0);
        for (const Corruption& c : corruptions)
        {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(setProperty(unit, property::classInfo, global, 0, c.state), -10851);
            EXPECT_EQ(current(), changed);
            if (c.state != nullptr)
                CFRelease(c.state);
        }
        CFRelease(garbageData);
        CFRelease(numberTwo);

        EXPECT_TRUE(presetListeners.calls.empty());
        // A loaded state is a user preset: both preset properties are told.
        EXPECT_EQ(setProperty(unit, property::classInfo, global, 0, state), 0);
        const std::vector<ListenerLog::Call> presetCalls = {{property::currentPreset, global, 0},
                                                            {property::presentPreset, global, 0}};
        EXPECT_EQ(presetListeners.calls, presetCalls);
        EXPECT_EQ(AudioUnitRemovePropertyListenerWithUserData(unit, property::currentPreset, ListenerLog::record,
                                                              &presetListeners),
                  0);
        EXPECT_EQ(AudioUnitRemovePropertyListenerWithUserData(unit, property::presentPreset, ListenerLog::record,
                                                              &presetListeners),
                  0);
        const std::vector<float> restored = current();
        ASSERT_EQ(restored.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_NEAR(restored[i], before[i], 1e-3f) << mappedIDs[i];
        CFRelease(state);
    }

    // ---- Presets: the chorus names no program, so it has no factory presets.
    {
        CFArrayRef factory = nullptr;
        EXPECT_EQ(getProperty(unit, property::factoryPresets, global, 0, factory), -10879);
        const AUPreset factoryZero = {0, CFSTR("Zero")};
        EXPECT_EQ(setProperty(unit, property::currentPreset, global, 0, factoryZero), -10851);
        SInt32 number = 5;
        UInt32 numberSize = sizeof(number);
        ASSERT_EQ(AudioUnitGetProperty(unit, property::currentPreset, global, 0, &number, &numberSize), 0);
        EXPECT_EQ(numberSize, 4u);
        EXPECT_EQ(number, -1);
    }

    // ---- MIDI is taken (and dropped by the chorus) without disturbing rendering.
    for (int i = 0; i < 1025; ++i)
        EXPECT_EQ(MusicDeviceMIDIEvent(unit, 0x90, 60, 100, static_cast<UInt32>(i % maxFrames)), 0);
    stamp = timeAt(sampleTime);
    out.point(maxFrames);
    flags = 0;
    EXPECT_EQ(AudioUnitRender(unit, &flags, &stamp, 0, maxFrames, out.list.get()), 0);
    sampleTime += maxFrames;

    // ---- Reset only in the global scope; Uninitialize stops rendering.
    EXPECT_EQ(AudioUnitReset(unit, input, 0), -10866);
    EXPECT_EQ(AudioUnitReset(unit, global, 0), 0);
    EXPECT_EQ(AudioUnitUninitialize(unit), 0);
    stamp = timeAt(sampleTime);
    flags = 0;
    EXPECT_EQ(AudioUnitRender(unit, &flags, &stamp, 0, maxFrames, out.list.get()), -10867);

    // ---- Dispose: a view asked for afterwards finds no component (its map entry is null).
    AudioUnitCocoaViewInfo viewInfo{};
    ASSERT_EQ(getProperty(unit, property::cocoaUI, global, 0, viewInfo), 0);
    EXPECT_EQ(AudioComponentInstanceDispose(unit), 0);
    D1AudioComponentIdle(); // the host's main thread idles on: the idle timer's removal completes
    EXPECT_EQ(D1ViewCreate(unit, &viewInfo, 400, 300), nullptr);
    CFRelease(viewInfo.mCocoaAUViewBundleLocation);
    CFRelease(viewInfo.mCocoaAUViewClass[0]);
}
} // namespace

namespace
{
namespace selector = d1platform::selector;
constexpr std::int32_t badSelector = -2147450878; // 0x80008002

TEST(AUHostHarness, TheV1EntryRunsTheSameCore)
{
    AudioComponent component = chorusComponent();
    ASSERT_NE(component, nullptr);
    const auto entry = entryOf<EntryProc>(chorusBundle().folder, "TandemEntry");
    ASSERT_NE(entry, nullptr);
    ComponentInstance instance = nullptr;
    ASSERT_EQ(D1ComponentInstanceCreate(component, &instance), 0);
    const auto call = [&](ParameterBlock block) { return entry(block.get(), GetComponentInstanceStorage(instance)); };

    // Before Open nothing is stored: an AU selector has no component to go to.
    EXPECT_EQ(call(blockFor(selector::initialize, instance)), badSelector);
    ASSERT_EQ(call(blockFor(selector::componentOpen, instance)), 0);
    ASSERT_NE(GetComponentInstanceStorage(instance), nullptr);

    struct CanDoCase
    {
        SInt16 asked;
        std::int32_t answer;
    };
    const CanDoCase canDo[] = {{-4, 1}, {-3, 1}, {-2, 1}, {-1, 1}, {1, 1},   {2, 1},   {3, 1},   {4, 1},
                               {5, 1},  {6, 1},  {7, 1},  {9, 1},  {10, 1},  {14, 1},  {15, 1},  {16, 1},
                               {17, 1}, {18, 1}, {257, 1}, {8, 0}, {11, 0},  {12, 0},  {13, 0},  {0, 0},
                               {19, 0}, {-5, 0}, {256, 0}};
    for (const CanDoCase& c : canDo)
    {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(call(blockFor(selector::componentCanDo, instance, c.asked)), c.answer);
    }
    EXPECT_EQ(call(blockFor(selector::componentVersion, instance)), static_cast<std::int32_t>(wavendriftVersion));

    // The AU selectors, their arguments taken from the block.
    UInt32 size = 0;
    Boolean writable = 0;
    EXPECT_EQ(call(blockFor(selector::getPropertyInfo, instance, property::streamFormat, input, 0u, &size, &writable)), 0);
    EXPECT_EQ(size, 40u);
    EXPECT_EQ(writable, 1);
    const UInt32 maxFrames = 256;
    EXPECT_EQ(call(blockFor(selector::setProperty, instance, property::maximumFramesPerSlice, global, 0u, &maxFrames, 4u)),
              0);
    UInt32 frames = 0;
    size = 4;
    EXPECT_EQ(call(blockFor(selector::getProperty, instance, property::maximumFramesPerSlice, global, 0u, &frames, &size)),
              0);
    EXPECT_EQ(frames, maxFrames);
    EXPECT_EQ(call(blockFor(selector::setParameter, instance, 9u, global, 0u, 30.0f, 0u)), 0);
    float value = 0.0f;
    EXPECT_EQ(call(blockFor(selector::getParameter, instance, 9u, global, 0u, &value)), 0);
    EXPECT_NEAR(value, 30.0f, 1e-4f);
    EXPECT_EQ(call(blockFor(selector::setParameter, instance, 1u, global, 0u, 0.5f, 0u)), -10878);
    ListenerLog listeners;
    const AudioUnitPropertyListenerProc listener = ListenerLog::record;
    EXPECT_EQ(call(blockFor(selector::addPropertyListener, instance, property::maximumFramesPerSlice, listener,
                            static_cast<void*>(&listeners))),
              0);

    SignalSource source;
    const AURenderCallbackStruct callback = source.asCallback();
    EXPECT_EQ(call(blockFor(selector::setProperty, instance, property::setRenderCallback, input, 0u, &callback, 16u)), 0);
    EXPECT_EQ(call(blockFor(selector::initialize, instance)), 0);
    HostOutput out(maxFrames);
    for (int block = 0; block < 8; ++block)
    {
        const AudioTimeStamp stamp = timeAt(block * double(maxFrames));
        AudioUnitRenderActionFlags flags = 0;
        EXPECT_EQ(call(blockFor(selector::render, instance, &flags, &stamp, 0u, maxFrames, out.list.get())), 0);
    }
    EXPECT_EQ(source.calls, 8);
    EXPECT_TRUE(std::all_of(out.left.begin(), out.left.end(), [](float s) { return std::isfinite(s); }));
    EXPECT_EQ(call(blockFor(selector::midiEvent, instance, 0x90u, 64u, 90u, 3u)), 0);
    AudioUnitParameterEvent event{global, 0, 0, 1, {}};
    event.eventValues.immediate = {0, 60.0f};
    EXPECT_EQ(call(blockFor(selector::scheduleParameters, instance, &event, 1u)), 0);
    EXPECT_EQ(call(blockFor(selector::getParameter, instance, 0u, global, 0u, &value)), 0);
    EXPECT_NEAR(value, 60.0f, 1e-4f);
    EXPECT_EQ(call(blockFor(selector::reset, instance, input, 0u)), -10866);
    EXPECT_EQ(call(blockFor(selector::reset, instance, global, 0u)), 0);

    // Removing a listener without its user data is a v2-only method; with it, it works.
    EXPECT_EQ(call(blockFor(selector::removePropertyListener, instance, property::maximumFramesPerSlice, listener)),
              badSelector);
    EXPECT_EQ(call(blockFor(selector::removePropertyListenerWithUserData, instance, property::maximumFramesPerSlice,
                            listener, static_cast<void*>(&listeners))),
              0);
    for (const SInt16 unknown : {SInt16{8}, SInt16{12}, SInt16{13}, SInt16{300}})
        EXPECT_EQ(call(blockFor(unknown, instance)), badSelector) << unknown;
    // A block too short for its selector's arguments is refused before any is read.
    ParameterBlock shortBlock = blockFor(selector::getParameter, instance, 9u, global, 0u, &value);
    shortBlock.paramSize = 16;
    EXPECT_EQ(call(shortBlock), -50);
    EXPECT_EQ(call(blockFor(selector::uninitialize, instance)), 0);

    EXPECT_EQ(call(blockFor(selector::componentClose, instance)), 0);
    EXPECT_EQ(GetComponentInstanceStorage(instance), nullptr);
    EXPECT_EQ(call(blockFor(selector::getParameter, instance, 9u, global, 0u, &value)), badSelector);
    EXPECT_EQ(D1ComponentInstanceDispose(instance), 0);
    D1AudioComponentIdle();
}

using OpenProc = OSStatus (*)(void*, AudioComponentInstance);
using CloseProc = OSStatus (*)(void*);
using InitializeProc = OSStatus (*)(void*);
using GetParameterProc = OSStatus (*)(void*, AudioUnitParameterID, AudioUnitScope, AudioUnitElement, float*);
using RenderProc = OSStatus (*)(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                                AudioBufferList*);

TEST(AUHostHarness, TheV2FactoryRefusesWhatItCannotTrust)
{
    ASSERT_NE(chorusComponent(), nullptr);
    const auto factory = entryOf<AudioComponentFactoryFunction>(chorusBundle().folder, "TandemV2Factory");
    ASSERT_NE(factory, nullptr);
    AudioComponentPlugInInterface* plugIn = factory(&wavendrift);
    ASSERT_NE(plugIn, nullptr);
    EXPECT_EQ(plugIn->reserved, nullptr);

    for (const SInt16 none : {SInt16{8}, SInt16{12}, SInt16{13}, SInt16{0}, SInt16{19}, SInt16{256}, SInt16{-1}})
        EXPECT_EQ(plugIn->Lookup(none), nullptr) << none;
    for (const SInt16 known : {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 14, 15, 16, 17, 18, 257})
        EXPECT_NE(plugIn->Lookup(static_cast<SInt16>(known)), nullptr) << known;
    const auto initialize = reinterpret_cast<InitializeProc>(plugIn->Lookup(selector::initialize));
    const auto getParameter = reinterpret_cast<GetParameterProc>(plugIn->Lookup(selector::getParameter));
    const auto render = reinterpret_cast<RenderProc>(plugIn->Lookup(selector::render));

    // A copy of the record with its magic broken, as a stray pointer would look.
    unsigned char broken[sizeof(d1platform::FactoryRecord)];
    std::memcpy(broken, plugIn, sizeof(broken));
    reinterpret_cast<d1platform::FactoryRecord*>(broken)->magic = 0;
    struct Case
    {
        const char* what;
        void* self;
        const char* text;
    };
    const Case cases[] = {
        {"a null self pointer", nullptr, "NULL self passed to AU selector"},
        {"a record without the magic", broken,
         "Magic check failed: cannot trust the self pointer passed back to the AU selector"},
        {"a record not opened", plugIn, "Cannot retrieve implementation pointer"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        AudioUnitRenderActionFlags flags = 0;
        const AudioTimeStamp stamp = timeAt(0.0);
        HostOutput out(64);
        EXPECT_EQ(render(c.self, &flags, &stamp, 0, 64, out.list.get()), -32767);
        float value = 0.0f;
        EXPECT_EQ(getParameter(c.self, 0, global, 0, &value), -32767);
        EXPECT_EQ(initialize(c.self), -32767);
        // Written at once on the thread of the host's idle calls, else by the next of them.
        D1AudioComponentIdle();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(appearInOrder(log, {std::string("Caught exception in TandemAUV2::AUMethodRender: ") + c.text,
                                        "Caught exception in TandemAUV2::AUMethodGetParameter",
                                        "Caught exception in TandemAUV2::AUMethodInitialize"}))
            << log;
    }
    const auto open = reinterpret_cast<OpenProc>(plugIn->Open);
    const auto close = reinterpret_cast<CloseProc>(plugIn->Close);
    EXPECT_EQ(open(broken, nullptr), -10867);
    EXPECT_EQ(close(broken), -10867);
    EXPECT_EQ(open(nullptr, nullptr), -10867);
    EXPECT_EQ(close(nullptr), -10867);
    EXPECT_EQ(close(plugIn), 0); // frees the record
}
} // namespace

namespace
{
TEST(AUHostHarness, TheStubEffectBehindTheV2FactorySeesTheHostsCallsAndIsClosedLast)
{
    tandemtest::StubBundle stub{D1_STUB_EFFECT_PATH};
    stubeffect::Settings settings;
    settings.canDoMidiAnswer = 1; // wants MIDI
    stub.configure(&settings);
    TemporaryBundle bundle;
    bundle.layOutStubBundle(D1_STUB_EFFECT_PATH);
    AudioComponent component = registerAndFind(bundle.folder, stubAU);
    ASSERT_NE(component, nullptr);
    AudioUnit unit = nullptr;
    ASSERT_EQ(AudioComponentInstanceNew(component, &unit), 0);
    ASSERT_NE(unit, nullptr);

    // 48 kHz reaches the effect.
    EXPECT_EQ(setProperty(unit, property::streamFormat, output, 0, floatFormat(48000.0, 2)), 0);
    EXPECT_TRUE(stub.received(effSetSampleRate, 48000.0f));

    // Factory presets from the effect's named programs; choosing one, then a user preset,
    // tells the listeners of both preset properties each time.
    CFArrayRef presets = nullptr;
    ASSERT_EQ(getProperty(unit, property::factoryPresets, global, 0, presets), 0);
    ASSERT_NE(presets, nullptr);
    ASSERT_EQ(CFArrayGetCount(presets), 2);
    const auto* second = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(presets, 1));
    EXPECT_EQ(second->presetNumber, 1);
    EXPECT_EQ(textOf(static_cast<CFStringRef>(second->presetName)), "Program 1");
    ListenerLog listeners;
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, property::currentPreset, ListenerLog::record, &listeners), 0);
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, property::presentPreset, ListenerLog::record, &listeners), 0);
    EXPECT_EQ(setProperty(unit, property::presentPreset, global, 0, *second), 0);
    CFRelease(presets);
    AUPreset current{};
    ASSERT_EQ(getProperty(unit, property::currentPreset, global, 0, current), 0);
    EXPECT_EQ(current.presetNumber, 1);
    EXPECT_EQ(textOf(static_cast<CFStringRef>(current.presetName)), "Program 1");
    const AUPreset user = {-1, CFSTR("Mine")};
    EXPECT_EQ(setProperty(unit, property::currentPreset, global, 0, user), 0);
    EXPECT_STREQ(stub.programName(stub.currentProgram()), "Mine");
    const std::vector<ListenerLog::Call> twice = {{property::currentPreset, global, 0},
                                                  {property::presentPreset, global, 0},
                                                  {property::currentPreset, global, 0},
                                                  {property::presentPreset, global, 0}};
    EXPECT_EQ(listeners.calls, twice);
    EXPECT_EQ(AudioUnitRemovePropertyListenerWithUserData(unit, property::currentPreset, ListenerLog::record, &listeners), 0);
    EXPECT_EQ(AudioUnitRemovePropertyListenerWithUserData(unit, property::presentPreset, ListenerLog::record, &listeners), 0);

    // MIDI: 1024 events wait for the next render; the 1025th is dropped.
    ASSERT_EQ(AudioUnitInitialize(unit), 0);
    for (UInt32 i = 0; i < 1025; ++i)
        EXPECT_EQ(MusicDeviceMIDIEvent(unit, 0x90, i % 128, 100, i % 64), 0);
    HostOutput out(64);
    const AudioTimeStamp stamp = timeAt(0.0);
    AudioUnitRenderActionFlags flags = 0;
    ASSERT_EQ(AudioUnitRender(unit, &flags, &stamp, 0, 64, out.list.get()), 0);
    ASSERT_EQ(stub.midiCount(), 1024);
    EXPECT_EQ(stub.midiAt(1023).data[1], 1023 % 128);
    EXPECT_EQ(stub.midiAt(5).deltaFrames, 5);

    EXPECT_EQ(AudioComponentInstanceDispose(unit), 0);
    D1AudioComponentIdle();
    ASSERT_GT(stub.callCount(), 0);
    EXPECT_EQ(stub.callAt(stub.callCount() - 1).opcode, effClose);
}

TEST(AUHostHarness, AnInstanceWhoseEffectCannotBeLoadedIsNotMade)
{
    tandemtest::StubBundle stub{D1_STUB_EFFECT_PATH};
    stubeffect::Settings settings;
    settings.entryAnswer = stubeffect::answerNull;
    stub.configure(&settings);
    TemporaryBundle bundle;
    bundle.layOutStubBundle(D1_STUB_EFFECT_PATH);
    AudioComponent component = registerAndFind(bundle.folder, stubAU);
    ASSERT_NE(component, nullptr);
    AudioUnit unit = reinterpret_cast<AudioUnit>(&settings);
    EXPECT_NE(AudioComponentInstanceNew(component, &unit), 0);
    EXPECT_EQ(unit, nullptr);
}
} // namespace

namespace
{
using d1test::childrenOf;

TEST(AUHostHarness, TheChorusEditorOpensInTheViewsWindow)
{
    d1framework::XvfbDisplay server;
    ASSERT_TRUE(server.isRunning()) << server.getFailure();
    Display* looker = XOpenDisplay(nullptr);
    ASSERT_NE(looker, nullptr);
    AudioComponent component = chorusComponent();
    ASSERT_NE(component, nullptr);
    AudioUnit unit = nullptr;
    ASSERT_EQ(AudioComponentInstanceNew(component, &unit), 0);

    AudioUnitCocoaViewInfo info{};
    ASSERT_EQ(getProperty(unit, property::cocoaUI, global, 0, info), 0);
    void* view = D1ViewCreate(unit, &info, 900, 500);
    ASSERT_NE(view, nullptr);
    const Window window = D1ViewGetX11Window(view);
    ASSERT_NE(window, 0u);
    // The editor's window sits in the view's, which has the editor's size.
    EXPECT_EQ(childrenOf(looker, window).size(), 1u);
    double width = 0, height = 0;
    D1ViewGetFrameSize(static_cast<D1ObjectRef>(view), &width, &height);
    EXPECT_GT(width, 0.0);
    EXPECT_GT(height, 0.0);
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(looker, window, &attributes), 0);
    EXPECT_EQ(attributes.width, static_cast<int>(width));
    EXPECT_EQ(attributes.height, static_cast<int>(height));
    // The host idles its main thread; the editor lives through it.
    tandemtest::idleFor(100);
    keepGLDriversLoaded();

    D1ViewRelease(view);
    EXPECT_TRUE(childrenOf(looker, window).empty());
    EXPECT_EQ(AudioComponentInstanceDispose(unit), 0);
    D1AudioComponentIdle();
    CFRelease(info.mCocoaAUViewBundleLocation);
    CFRelease(info.mCocoaAUViewClass[0]);
    XCloseDisplay(looker);
}
} // namespace

// ---- Hosts that use several threads, connect units in circles, flood MIDI or tear a
// unit down while it renders.
namespace
{
constexpr UInt32 blockFrames = 64;

/** An initialised chorus unit through the v2 factory, disposed at the end. */
class ChorusUnit final
{
public:
    ChorusUnit()
    {
        AudioComponent component = chorusComponent();
        EXPECT_NE(component, nullptr);
        EXPECT_EQ(AudioComponentInstanceNew(component, &unit), 0);
        EXPECT_NE(unit, nullptr);
    }
    ~ChorusUnit()
    {
        if (unit != nullptr)
        {
            EXPECT_EQ(AudioComponentInstanceDispose(unit), 0);
        }
        D1AudioComponentIdle(); // the idle timer's removal completes on the main thread
    }
    ChorusUnit(const ChorusUnit&) = delete;
    ChorusUnit& operator=(const ChorusUnit&) = delete;

    AudioUnit unit = nullptr;
};

/** One block into host buffers at the sample time; the render's status. */
OSStatus renderBlock(AudioUnit unit, double sampleTime)
{
    HostOutput out(blockFrames);
    const AudioTimeStamp stamp = timeAt(sampleTime);
    AudioUnitRenderActionFlags flags = 0;
    return AudioUnitRender(unit, &flags, &stamp, 0, blockFrames, out.list.get());
}

/** A render thread: renders the unit's blocks one after another, each expected to
    succeed (or to be refused with one of the statuses given), until stopped (at the
    latest when it goes). */
class BackgroundRender final
{
public:
    explicit BackgroundRender(AudioUnit unit, std::vector<OSStatus> refusals = {})
        : thread([this, unit, refusals] {
              double sampleTime = 0.0;
              while (running.load())
              {
                  const OSStatus status = renderBlock(unit, sampleTime);
                  if (status == 0)
                      rendered.fetch_add(1);
                  else
                      EXPECT_NE(std::find(refusals.begin(), refusals.end(), status), refusals.end()) << status;
                  sampleTime += blockFrames;
              }
          })
    {
    }
    ~BackgroundRender() { stop(); }
    BackgroundRender(const BackgroundRender&) = delete;
    BackgroundRender& operator=(const BackgroundRender&) = delete;

    void stop()
    {
        running.store(false);
        if (thread.joinable())
            thread.join();
    }

    /** The blocks rendered so far. */
    int renderedBlocks() const { return rendered.load(); }

private:
    std::atomic<bool> running{true};
    std::atomic<int> rendered{0};
    std::thread thread;
};

/** Two input callbacks that each know the user pointer they were set with: a call that
    arrives with the other's pointer is counted. */
struct TaggedSources
{
    static OSStatus renderA(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                            AudioBufferList*)
    {
        auto* sources = static_cast<TaggedSources*>(refCon);
        return sources->count(refCon == sources->asA().inputProcRefCon);
    }
    static OSStatus renderB(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                            AudioBufferList*)
    {
        // B's user pointer is one byte into the record, so a swap shows.
        auto* sources = reinterpret_cast<TaggedSources*>(static_cast<char*>(refCon) - 1);
        return sources->count(refCon == sources->asB().inputProcRefCon);
    }
    OSStatus count(bool rightPointer)
    {
        ++calls;
        if (!rightPointer)
            ++wrongPointer;
        return 0;
    }
    AURenderCallbackStruct asA() { return {renderA, this}; }
    AURenderCallbackStruct asB() { return {renderB, reinterpret_cast<char*>(this) + 1}; }

    std::atomic<int> calls{0};
    std::atomic<int> wrongPointer{0};
};

/** Calls change() at least minimumChanges times, and on until the render thread has called
    the sources back minimumCalls times meanwhile, so that changes and renders overlap
    however the machine schedules the two threads (a render that finds a change under way
    keeps its old sources, and a control thread may be held off the processor for many
    blocks). A render that never calls them fails by a one-minute guard. */
template <typename Change>
void keepChangingWhileRendering(const TaggedSources& sources, int minimumChanges, int minimumCalls, Change change)
{
    const int before = sources.calls.load();
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (int i = 0; i < minimumChanges || sources.calls.load() - before < minimumCalls; ++i)
    {
        change(i);
        if (::testing::Test::HasFailure()) // a refused render or change: no more to learn
            return;
        if (i % 1024 == 0 && std::chrono::steady_clock::now() > guard)
        {
            ADD_FAILURE() << "the render called the sources " << sources.calls.load() - before << " times in a minute";
            return;
        }
    }
}

TEST(AUHostHarness, ACallbackSwitchedWhileTheUnitRendersIsAlwaysCalledWithItsOwnUserPointer)
{
    ChorusUnit chorus;
    AudioUnit unit = chorus.unit;
    ASSERT_EQ(setProperty(unit, property::maximumFramesPerSlice, global, 0, blockFrames), 0);
    ASSERT_EQ(AudioUnitInitialize(unit), 0);
    TaggedSources sources;
    ASSERT_EQ(setProperty(unit, property::setRenderCallback, input, 0, sources.asA()), 0);

    BackgroundRender rendering(unit);
    keepChangingWhileRendering(sources, 20000, 200, [&](int i) {
        ASSERT_EQ(setProperty(unit, property::setRenderCallback, input, 0, i % 2 == 0 ? sources.asB() : sources.asA()),
                  0);
    });
    rendering.stop();
    EXPECT_GT(sources.calls.load(), 0);
    EXPECT_EQ(sources.wrongPointer.load(), 0);
}

TEST(AUHostHarness, RenderNotificationsAddedAndRemovedWhileTheUnitRendersAreCalledWithTheirOwnUserPointers)
{
    ChorusUnit chorus;
    AudioUnit unit = chorus.unit;
    ASSERT_EQ(setProperty(unit, property::maximumFramesPerSlice, global, 0, blockFrames), 0);
    ASSERT_EQ(AudioUnitInitialize(unit), 0);
    // The render notifications take the same record as input callbacks.
    TaggedSources notified;
    const AURenderCallbackStruct a = notified.asA();
    const AURenderCallbackStruct b = notified.asB();

    BackgroundRender rendering(unit);
    // Removing the first of two moves the second down the list the render walks.
    keepChangingWhileRendering(notified, 20000, 200, [&](int) {
        ASSERT_EQ(AudioUnitAddRenderNotify(unit, a.inputProc, a.inputProcRefCon), 0);
        ASSERT_EQ(AudioUnitAddRenderNotify(unit, b.inputProc, b.inputProcRefCon), 0);
        ASSERT_EQ(AudioUnitRemoveRenderNotify(unit, a.inputProc, a.inputProcRefCon), 0);
        ASSERT_EQ(AudioUnitRemoveRenderNotify(unit, b.inputProc, b.inputProcRefCon), 0);
    });
    ASSERT_FALSE(HasFailure());
    // The list holds one for good, so the render calls are sure to be seen.
    ASSERT_EQ(AudioUnitAddRenderNotify(unit, b.inputProc, b.inputProcRefCon), 0);
    const int before = notified.calls.load();
    while (notified.calls.load() == before)
        std::this_thread::yield();
    rendering.stop();
    EXPECT_EQ(notified.wrongPointer.load(), 0);
}

std::size_t occurrences(const std::string& text, const std::string& of)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(of); at != std::string::npos; at = text.find(of, at + 1))
        ++count;
    return count;
}

/** An input callback that renders another unit: a way round the connection check. */
OSStatus renderTheUnitGiven(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp* stamp, UInt32,
                            UInt32 frames, AudioBufferList*)
{
    HostOutput out(frames);
    AudioUnitRenderActionFlags flags = 0;
    return AudioUnitRender(static_cast<AudioUnit>(refCon), &flags, stamp, 0, frames, out.list.get());
}

TEST(AUHostHarness, AConnectionCycleIsRefusedAndAPullBackIntoARenderingUnitFails)
{
    ChorusUnit a;
    ChorusUnit b;
    ChorusUnit c;
    const auto connection = [](AudioUnit source) { return AudioUnitConnection{source, 0, 0}; };
    // Onto itself, and round through one or two others.
    EXPECT_EQ(setProperty(a.unit, property::makeConnection, input, 0, connection(a.unit)), -10851);
    ASSERT_EQ(setProperty(a.unit, property::makeConnection, input, 0, connection(b.unit)), 0);
    EXPECT_EQ(setProperty(b.unit, property::makeConnection, input, 0, connection(a.unit)), -10851);
    ASSERT_EQ(setProperty(b.unit, property::makeConnection, input, 0, connection(c.unit)), 0);
    EXPECT_EQ(setProperty(c.unit, property::makeConnection, input, 0, connection(a.unit)), -10851);
    // A chain is fine, and renders.
    for (AudioUnit unit : {a.unit, b.unit, c.unit})
    {
        ASSERT_EQ(setProperty(unit, property::maximumFramesPerSlice, global, 0, blockFrames), 0);
        ASSERT_EQ(AudioUnitInitialize(unit), 0);
    }
    EXPECT_EQ(renderBlock(a.unit, 0.0), 0);

    // A cycle the check cannot see (a host's callback pulling the first unit again)
    // fails that render with a status instead of recursing until the stack runs out.
    ASSERT_EQ(setProperty(c.unit, property::setRenderCallback, input, 0,
                          AURenderCallbackStruct{renderTheUnitGiven, a.unit}),
              0);
    // The render thread writes no line for it (a cycle fails every block); the idle
    // tick reports it once.
    testing::internal::CaptureStderr();
    EXPECT_EQ(renderBlock(a.unit, blockFrames), -10863);
    EXPECT_EQ(renderBlock(a.unit, 2 * blockFrames), -10863);
    const std::string rendering = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rendering, "");
    const std::string report = "AURender called while the unit renders already (a connection cycle, or a second "
                               "render thread): 2 times";
    std::string idled;
    for (int tick = 0; tick < 12000 && idled.find(report) == std::string::npos; ++tick)
    {
        testing::internal::CaptureStderr();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        D1AudioComponentIdle();
        idled += testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(occurrences(idled, report), 1u) << idled.substr(0, 2000);
    // Broken up again, the chain renders.
    ASSERT_EQ(setProperty(c.unit, property::setRenderCallback, input, 0, AURenderCallbackStruct{}), 0);
    EXPECT_EQ(renderBlock(a.unit, 3 * blockFrames), 0);
}

TEST(AUHostHarness, InstancesMadeAndDisposedOnSeveralThreadsAllSucceed)
{
    AudioComponent component = chorusComponent();
    ASSERT_NE(component, nullptr);
    constexpr int threads = 4;
    constexpr int perThread = 6;
    std::vector<std::vector<AudioUnit>> units(threads, std::vector<AudioUnit>(perThread, nullptr));
    std::vector<std::vector<OSStatus>> made(threads, std::vector<OSStatus>(perThread, 1));
    std::vector<std::thread> makers;
    for (int t = 0; t < threads; ++t)
        makers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                made[t][i] = AudioComponentInstanceNew(component, &units[t][i]);
        });
    for (std::thread& maker : makers)
        maker.join();
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < perThread; ++i)
        {
            EXPECT_EQ(made[t][i], 0) << t << "." << i;
            EXPECT_NE(units[t][i], nullptr) << t << "." << i;
        }

    std::vector<std::vector<OSStatus>> disposed(threads, std::vector<OSStatus>(perThread, 1));
    std::vector<std::thread> disposers;
    for (int t = 0; t < threads; ++t)
        disposers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                if (units[t][i] != nullptr)
                    disposed[t][i] = AudioComponentInstanceDispose(units[t][i]);
        });
    for (std::thread& disposer : disposers)
        disposer.join();
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < perThread; ++i)
            EXPECT_EQ(disposed[t][i], 0) << t << "." << i;
    D1AudioComponentIdle(); // the idle timers' removals complete on the main thread
}

TEST(AUHostHarness, SampleRateAndStreamFormatStayWhileTheUnitIsInitialised)
{
    ChorusUnit chorus;
    AudioUnit unit = chorus.unit;
    ASSERT_EQ(setProperty(unit, property::maximumFramesPerSlice, global, 0, blockFrames), 0);
    ASSERT_EQ(AudioUnitInitialize(unit), 0);

    // A render thread runs meanwhile: what is refused changes nothing it reads.
    BackgroundRender rendering(unit);
    struct Case
    {
        const char* what;
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        double rate;
        UInt32 channels; // 0: the sample rate property
        OSStatus status;
    };
    const Case cases[] = {
        {"the rate there already", property::sampleRate, global, 44100.0, 0, 0},
        {"another rate", property::sampleRate, global, 48000.0, 0, -10865},
        {"another rate on the input", property::sampleRate, input, 96000.0, 0, -10865},
        {"the format there already", property::streamFormat, output, 44100.0, 2, 0},
        {"the input format there already", property::streamFormat, input, 44100.0, 2, 0},
        {"a format at another rate", property::streamFormat, output, 48000.0, 2, -10865},
        {"a format the bus cannot take", property::streamFormat, input, 44100.0, 1, -10868},
    };
    for (int round = 0; round < 50; ++round)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            const OSStatus status = c.channels == 0
                                        ? setProperty(unit, c.id, c.scope, 0, c.rate)
                                        : setProperty(unit, c.id, c.scope, 0, floatFormat(c.rate, c.channels));
            ASSERT_EQ(status, c.status);
        }
    // The maximum frame count follows the same rule, with the status hosts expect of it.
    EXPECT_EQ(setProperty(unit, property::maximumFramesPerSlice, global, 0, blockFrames), 0);
    EXPECT_EQ(setProperty(unit, property::maximumFramesPerSlice, global, 0, 2 * blockFrames), -10849);
    rendering.stop();

    Float64 rate = 0.0;
    ASSERT_EQ(getProperty(unit, property::sampleRate, global, 0, rate), 0);
    EXPECT_EQ(rate, 44100.0);
    // Uninitialised, the unit takes a new rate again.
    ASSERT_EQ(AudioUnitUninitialize(unit), 0);
    EXPECT_EQ(setProperty(unit, property::sampleRate, global, 0, 48000.0), 0);
    EXPECT_EQ(setProperty(unit, property::streamFormat, output, 0, floatFormat(96000.0, 2)), 0);
}

/** Holds the calling thread (a render or an idle tick the test keeps going) until another
    thread's call has happened, or for 200 ms: ample time for a call that does not wait for
    what is held to finish. Whether the call happened while held. */
bool happensWhileHeld(const std::atomic<bool>& happened)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until && !happened.load())
        std::this_thread::yield();
    return happened.load();
}

TEST(AUHostHarness, DisposingAUnitWhileItRendersWaitsForTheRender)
{
    AudioComponent component = chorusComponent();
    ASSERT_NE(component, nullptr);
    AudioUnit unit = nullptr;
    ASSERT_EQ(AudioComponentInstanceNew(component, &unit), 0);
    ASSERT_EQ(setProperty(unit, property::maximumFramesPerSlice, global, 0, blockFrames), 0);
    ASSERT_EQ(AudioUnitInitialize(unit), 0);

    // The input callback holds the render until it has given a disposer on another
    // thread ample time; a dispose that does not wait would finish meanwhile (and
    // free what the render goes on to use).
    struct Hold
    {
        std::atomic<bool> rendering{false};
        std::atomic<bool> disposed{false};
        std::atomic<bool> disposedUnderRender{false};
    } hold;
    const auto holdRender = [](void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                               AudioBufferList*) -> OSStatus {
        auto* h = static_cast<Hold*>(refCon);
        h->rendering.store(true);
        h->disposedUnderRender.store(happensWhileHeld(h->disposed));
        return 0;
    };
    ASSERT_EQ(setProperty(unit, property::setRenderCallback, input, 0, AURenderCallbackStruct{holdRender, &hold}), 0);
    OSStatus rendered = 1;
    std::thread renderThread([&] { rendered = renderBlock(unit, 0.0); });
    while (!hold.rendering.load())
        std::this_thread::yield();
    EXPECT_EQ(AudioComponentInstanceDispose(unit), 0);
    hold.disposed.store(true);
    renderThread.join();
    EXPECT_EQ(rendered, 0);
    EXPECT_FALSE(hold.disposedUnderRender.load());
    D1AudioComponentIdle();
}

TEST(AUHostHarness, AResetWaitsForTheRenderInProgressAndTheNextBlockIsMadeAfresh)
{
    ChorusUnit chorus;
    AudioUnit unit = chorus.unit;
    ASSERT_EQ(setProperty(unit, property::maximumFramesPerSlice, global, 0, blockFrames), 0);
    ASSERT_EQ(AudioUnitInitialize(unit), 0);

    // The input callback holds the first render until it has given a reset on another
    // thread ample time; a reset that does not wait would finish meanwhile, and the
    // render, ending after it, would keep its time as that of the block held.
    struct Hold
    {
        std::atomic<int> calls{0};
        std::atomic<bool> reset{false};
        std::atomic<bool> resetUnderRender{false};
    } hold;
    const auto holdRender = [](void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                               AudioBufferList*) -> OSStatus {
        auto* h = static_cast<Hold*>(refCon);
        if (h->calls.fetch_add(1) > 0)
            return 0;
        h->resetUnderRender.store(happensWhileHeld(h->reset));
        return 0;
    };
    ASSERT_EQ(setProperty(unit, property::setRenderCallback, input, 0, AURenderCallbackStruct{holdRender, &hold}), 0);
    OSStatus rendered = 1;
    std::thread renderThread([&] { rendered = renderBlock(unit, 0.0); });
    while (hold.calls.load() == 0)
        std::this_thread::yield();
    EXPECT_EQ(AudioUnitReset(unit, global, 0), 0);
    hold.reset.store(true);
    renderThread.join();
    EXPECT_EQ(rendered, 0);
    EXPECT_FALSE(hold.resetUnderRender.load());
    // After a reset the same time is a new block: the input is pulled again.
    EXPECT_EQ(renderBlock(unit, 0.0), 0);
    EXPECT_EQ(hold.calls.load(), 2);
}

/** A control call that a host's callback makes from inside a render (once), with the
    answer it got. */
struct CallFromRender
{
    OSStatus (*call)(AudioUnit);
    AudioUnit target = nullptr;
    std::atomic<int> calls{0};
    std::atomic<OSStatus> answer{1};

    void callOnce()
    {
        if (calls.fetch_add(1) == 0)
            answer.store(call(target));
    }
    static OSStatus fromInput(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                              AudioBufferList*)
    {
        static_cast<CallFromRender*>(refCon)->callOnce();
        return 0;
    }
    static OSStatus fromNotification(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32,
                                     UInt32, AudioBufferList*)
    {
        if ((*flags & d1platform::renderFlag::preRender) != 0)
            static_cast<CallFromRender*>(refCon)->callOnce();
        return 0;
    }
};

/** Runs a render on a thread of its own and waits for it a minute at most; a render
    that has not returned by then is waiting for itself, and the test ends the process
    (its thread can never be joined). The render's status. */
template <typename Render>
OSStatus renderOrAbort(Render renderOnce)
{
    std::atomic<bool> done{false};
    std::atomic<OSStatus> status{1};
    std::thread render([&] {
        status.store(renderOnce());
        done.store(true);
    });
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done.load() && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!done.load())
    {
        std::fprintf(stderr, "The render has not returned after a minute: it waits for a call it made itself\n");
        std::abort();
    }
    render.join();
    return status.load();
}

/** One block, as renderBlock, on a thread of its own (renderOrAbort). */
OSStatus renderBlockOrAbort(AudioUnit unit, double sampleTime)
{
    return renderOrAbort([=] { return renderBlock(unit, sampleTime); });
}

TEST(AUHostHarness, ControlCallsFromInsideTheUnitsOwnRenderAreRefusedInsteadOfWaitingForIt)
{
    // Waiting for the render in progress would be waiting for the caller: such a call
    // is answered -10863 at once, and the render goes on. A unit that renders nothing
    // meanwhile has nothing to wait for, and its call runs.
    enum Where
    {
        inputCallback,
        renderNotification,
        pulledUnitsInputCallback, // the callback of a unit this unit's render pulls
    };
    enum Target
    {
        renderingUnit,
        idleUnit,
    };
    struct Case
    {
        const char* what;
        Where where;
        Target target;
        OSStatus (*call)(AudioUnit);
        OSStatus answer;
    };
    const auto reset = [](AudioUnit u) { return AudioUnitReset(u, global, 0); };
    const auto uninitialize = [](AudioUnit u) { return AudioUnitUninitialize(u); };
    const auto initialize = [](AudioUnit u) { return AudioUnitInitialize(u); };
    const Case cases[] = {
        {"reset from its own input callback", inputCallback, renderingUnit, reset, -10863},
        {"uninitialize from its own render notification", renderNotification, renderingUnit, uninitialize, -10863},
        {"initialize from its own render notification", renderNotification, renderingUnit, initialize, -10863},
        {"uninitialize from its own input callback", inputCallback, renderingUnit, uninitialize, -10863},
        {"reset from the input callback of a unit its render pulls", pulledUnitsInputCallback, renderingUnit, reset,
         -10863},
        {"reset of a unit not rendering, from an input callback", inputCallback, idleUnit, reset, 0},
        {"uninitialize of a unit not rendering, from a render notification", renderNotification, idleUnit,
         uninitialize, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ChorusUnit rendering;
        ChorusUnit other;
        for (AudioUnit unit : {rendering.unit, other.unit})
        {
            ASSERT_EQ(setProperty(unit, property::maximumFramesPerSlice, global, 0, blockFrames), 0);
            ASSERT_EQ(AudioUnitInitialize(unit), 0);
        }
        CallFromRender caller;
        caller.call = c.call;
        caller.target = c.target == renderingUnit ? rendering.unit : other.unit;
        switch (c.where)
        {
        case inputCallback:
            ASSERT_EQ(setProperty(rendering.unit, property::setRenderCallback, input, 0,
                                  AURenderCallbackStruct{CallFromRender::fromInput, &caller}),
                      0);
            break;
        case renderNotification:
            ASSERT_EQ(AudioUnitAddRenderNotify(rendering.unit, CallFromRender::fromNotification, &caller), 0);
            break;
        case pulledUnitsInputCallback:
            ASSERT_EQ(setProperty(rendering.unit, property::setRenderCallback, input, 0,
                                  AURenderCallbackStruct{renderTheUnitGiven, other.unit}),
                      0);
            ASSERT_EQ(setProperty(other.unit, property::setRenderCallback, input, 0,
                                  AURenderCallbackStruct{CallFromRender::fromInput, &caller}),
                      0);
            break;
        }
        EXPECT_EQ(renderBlockOrAbort(rendering.unit, 0.0), 0);
        EXPECT_EQ(caller.calls.load(), 1);
        EXPECT_EQ(caller.answer.load(), c.answer);
        // A refused call changed nothing: the unit renders on.
        EXPECT_EQ(renderBlockOrAbort(rendering.unit, blockFrames), 0);
    }
}

TEST(AUHostHarness, CallsOnTheRenderThreadWriteNothingThereAndAreReportedOnceAnIdleTick)
{
    ChorusUnit chorus;
    AudioUnit unit = chorus.unit;
    ASSERT_EQ(setProperty(unit, property::maximumFramesPerSlice, global, 0, blockFrames), 0);
    ASSERT_EQ(AudioUnitInitialize(unit), 0);

    // What a host calls on its render thread around every block, good calls and bad;
    // with stderr a pipe nobody reads, one line per call stalls that thread for good.
    constexpr int blocks = 200;
    AudioUnitParameterEvent event{};
    event.scope = global;
    event.parameter = 9;
    event.eventType = 1; // immediate
    event.eventValues.immediate.value = 30.0f;
    AudioUnitParameterEvent unknown = event;
    unknown.parameter = 3; // not mapped
    std::int64_t allocations = -1;
    const std::vector<OSStatus> expected = {0, 0, 0, 0, -10878, -10866, -10878, 0};
    std::vector<std::vector<OSStatus>> answers;
    testing::internal::CaptureStderr();
    std::thread renderThread([&] {
        EXPECT_EQ(renderBlock(unit, 0.0), 0);
        std::vector<OSStatus> statuses(expected.size());
        allocations = 0;
        for (int block = 1; block <= blocks; ++block)
        {
            // (The test's own block buffers are made outside the count.)
            const std::int64_t before = d1framework::test::getNumAllocations();
            AudioUnitParameterValue value = 0.0f;
            Float64 latency = -1.0;
            UInt32 renderError = 1;
            statuses[0] = AudioUnitScheduleParameters(unit, &event, 1);
            statuses[1] = AudioUnitSetParameter(unit, 0, global, 0, 40.0f, 0);
            statuses[2] = AudioUnitGetParameter(unit, 9, global, 0, &value);
            statuses[3] = getProperty(unit, property::latency, global, 0, latency);
            statuses[4] = AudioUnitSetParameter(unit, 3, global, 0, 1.0f, 0);
            statuses[5] = AudioUnitGetParameter(unit, 0, input, 0, &value);
            statuses[6] = AudioUnitScheduleParameters(unit, &unknown, 1);
            statuses[7] = getProperty(unit, property::lastRenderError, global, 0, renderError);
            allocations += d1framework::test::getNumAllocations() - before;
            EXPECT_EQ(renderBlock(unit, block * blockFrames), 0);
            if (statuses != expected && answers.empty())
                answers.push_back(statuses);
        }
    });
    renderThread.join();
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(written.empty()) << written.substr(0, 2000);
    EXPECT_TRUE(answers.empty()) << testing::PrintToString(answers);
    EXPECT_EQ(allocations, 0);

    // The idle tick reports them, once.
    const std::string calls = "AU calls on the render thread: " + std::to_string(4 * blocks);
    const std::string refusals = "AU calls refused on the render thread: " + std::to_string(3 * blocks)
                                 + " (the last: TandemAUV2::AUMethodScheduleParameters, status -10878)";
    std::string idled;
    EXPECT_TRUE(tandemtest::idleUntilLogged(calls, idled)) << idled.substr(0, 2000);
    EXPECT_TRUE(tandemtest::idleUntilLogged(refusals, idled)) << idled.substr(0, 2000);
    for (int tick = 0; tick < 10; ++tick)
    {
        testing::internal::CaptureStderr();
        D1AudioComponentIdle();
        idled += testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(occurrences(idled, "AU calls on the render thread"), 1u) << idled.substr(0, 2000);
    EXPECT_EQ(occurrences(idled, "AU calls refused on the render thread"), 1u) << idled.substr(0, 2000);
    // A call on another thread is written as ever.
    testing::internal::CaptureStderr();
    AudioUnitScheduleParameters(unit, &event, 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("AU kAudioUnitScheduleParametersSelect"), std::string::npos);
}

/** Standard error (file descriptor 2) made a small pipe that nobody reads, as a host's
    may be, for as long as this lives: a few lines fill it, and a thread that writes one
    more stops in that write until the pipe is read (startReading). */
class UnreadStderrPipe final
{
public:
    UnreadStderrPipe()
    {
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
        std::fflush(stderr);
        saved = ::dup(STDERR_FILENO);
        EXPECT_EQ(::dup2(ends[1], STDERR_FILENO), STDERR_FILENO);
    }
    ~UnreadStderrPipe()
    {
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        // The last write end closed, the reader meets the end of the pipe.
        ::close(ends[1]);
        if (!reader.joinable())
            startReading();
        reader.join();
        ::close(ends[0]);
    }
    UnreadStderrPipe(const UnreadStderrPipe&) = delete;
    UnreadStderrPipe& operator=(const UnreadStderrPipe&) = delete;

    /** Bytes written into the pipe and not read yet. */
    int bytesWaiting() const
    {
        int count = 0;
        ::ioctl(ends[0], FIONREAD, &count);
        return count;
    }
    /** From now on the pipe is read to its end, which lets a writer stopped in it go on. */
    void startReading()
    {
        if (reader.joinable())
            return;
        reader = std::thread([this] {
            char buffer[4096];
            for (;;)
            {
                const ssize_t got = ::read(ends[0], buffer, sizeof(buffer));
                if (got == 0 || (got < 0 && errno != EINTR))
                    return;
                if (got > 0)
                {
                    const std::lock_guard<std::mutex> hold(lock);
                    text.append(buffer, static_cast<std::size_t>(got));
                }
            }
        });
    }
    std::string readSoFar()
    {
        const std::lock_guard<std::mutex> hold(lock);
        return text;
    }
    /** For a last word when the test must end the process: the real standard error. */
    int savedStderr() const { return saved; }

private:
    int ends[2] = {-1, -1};
    int saved = -1;
    std::thread reader;
    std::mutex lock;
    std::string text;
};

TEST(AUHostHarness, RenderThreadsWriteNoLogLineAndTheIdleTickWritesTheirLines)
{
    // A worker-pool host: two render threads take turns block by block, each making the
    // calls a host makes around its renders. A line either of them wrote would stop it
    // for good in the full pipe; their lines wait for the idle tick instead.
    ChorusUnit chorus;
    AudioUnit unit = chorus.unit;
    ASSERT_EQ(setProperty(unit, property::maximumFramesPerSlice, global, 0, blockFrames), 0);
    ASSERT_EQ(AudioUnitInitialize(unit), 0);
    AudioUnitParameterEvent event{};
    event.scope = global;
    event.parameter = 9;
    event.eventType = 1; // immediate
    event.eventValues.immediate.value = 30.0f;
    constexpr int blocks = 2000;
    std::atomic<int> turn{0};
    std::atomic<int> failedCalls{0};
    std::atomic<int> failedRenders{0};
    const auto takeTurns = [&](int first) {
        for (int block = first; block < blocks; block += 2)
        {
            while (turn.load() != block)
                std::this_thread::yield();
            const auto expectZero = [&](OSStatus status) { failedCalls.fetch_add(status != 0 ? 1 : 0); };
            expectZero(AudioUnitScheduleParameters(unit, &event, 1));
            expectZero(AudioUnitSetParameter(unit, 0, global, 0, static_cast<float>(block % 100), 0));
            expectZero(AudioUnitReset(unit, global, 0));
            CFPropertyListRef state = nullptr;
            expectZero(getProperty(unit, property::classInfo, global, 0, state));
            if (state != nullptr)
            {
                expectZero(setProperty(unit, property::classInfo, global, 0, state));
                CFRelease(state);
            }
            failedRenders.fetch_add(renderBlock(unit, block * double(blockFrames)) != 0 ? 1 : 0);
            turn.store(block + 1);
        }
    };

    UnreadStderrPipe pipe;
    std::thread first(takeTurns, 0);
    std::thread second(takeTurns, 1);
    // A byte in the pipe is the fault already. Threads stopped in a write are let go by
    // reading the pipe, so the test fails instead of hanging; should they still not end,
    // they wait for something else, and the process is ended.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (turn.load() < blocks && pipe.bytesWaiting() == 0 && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int bytesBeforeTheTick = pipe.bytesWaiting();
    pipe.startReading();
    const auto lastGuard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (turn.load() < blocks && std::chrono::steady_clock::now() < lastGuard)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (turn.load() < blocks)
    {
        const char last[] = "The render threads have not ended, though standard error is read\n";
        (void)!::write(pipe.savedStderr(), last, sizeof(last) - 1);
        std::abort();
    }
    first.join();
    second.join();
    EXPECT_EQ(bytesBeforeTheTick, 0) << pipe.readSoFar().substr(0, 2000);
    EXPECT_EQ(failedCalls.load(), 0);
    EXPECT_EQ(failedRenders.load(), 0);

    // The idle tick writes what they said, in order, and how much a full queue dropped.
    const std::string dropped = "Log lines dropped";
    const auto idleGuard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (pipe.readSoFar().find(dropped) == std::string::npos && std::chrono::steady_clock::now() < idleGuard)
    {
        D1AudioComponentIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string written = pipe.readSoFar();
    for (const char* line : {"AU kAudioUnitScheduleParametersSelect", "AU kAudioUnitResetSelect", "VST suspend",
                             "VST resume", "VST createFXP", "Requested program number: 0", "Log lines dropped"})
        EXPECT_NE(written.find(line), std::string::npos) << line << " in " << written.substr(0, 2000);
    // In the order they were made: a reset's own line, then its suspend and resume.
    const std::size_t reset = written.find("AU kAudioUnitResetSelect");
    const std::size_t suspend = written.find("VST suspend", reset);
    EXPECT_NE(suspend, std::string::npos);
    EXPECT_LT(suspend, written.find("VST resume", reset)) << written.substr(0, 2000);
    EXPECT_EQ(written.find("VST resume", reset), written.find("VST resume", suspend)) << written.substr(0, 2000);
}

/** An input callback: loud white noise while loud, else silence. */
struct NoiseOrSilence
{
    bool loud = true;
    std::uint32_t state = 12345;

    static OSStatus render(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                           AudioBufferList* data)
    {
        auto* source = static_cast<NoiseOrSilence*>(refCon);
        for (UInt32 b = 0; b < data->mNumberBuffers; ++b)
        {
            auto* samples = static_cast<float*>(data->mBuffers[b].mData);
            for (UInt32 i = 0; i < frames; ++i)
            {
                source->state = source->state * 1664525u + 1013904223u;
                samples[i] = source->loud ? static_cast<float>(source->state >> 8) / 8388608.0f - 1.0f : 0.0f;
            }
        }
        return 0;
    }
};

TEST(AUHostHarness, AfterAResetSilenceInGivesSilenceOut)
{
    // A host resets on stop and locate: nothing the chorus heard before may sound after.
    // Without the reset, the same silence rings with what the delay lines and filters hold.
    struct Case
    {
        const char* what;
        bool reset;
    };
    const Case cases[] = {{"reset", true}, {"no reset", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ChorusUnit chorus;
        AudioUnit unit = chorus.unit;
        ASSERT_EQ(setProperty(unit, property::maximumFramesPerSlice, global, 0, blockFrames), 0);
        ASSERT_EQ(AudioUnitInitialize(unit), 0);
        NoiseOrSilence source;
        ASSERT_EQ(setProperty(unit, property::setRenderCallback, input, 0,
                              AURenderCallbackStruct{NoiseOrSilence::render, &source}),
                  0);
        double sampleTime = 0.0;
        const auto renderPeak = [&] {
            HostOutput out(blockFrames);
            const AudioTimeStamp stamp = timeAt(sampleTime);
            sampleTime += blockFrames;
            AudioUnitRenderActionFlags flags = 0;
            EXPECT_EQ(AudioUnitRender(unit, &flags, &stamp, 0, blockFrames, out.list.get()), 0);
            float peak = 0.0f;
            for (UInt32 i = 0; i < blockFrames; ++i)
                peak = std::max({peak, std::fabs(out.left[i]), std::fabs(out.right[i])});
            return peak;
        };
        // Half a second of loud noise fills every delay line.
        float loudPeak = 0.0f;
        for (int block = 0; block < 350; ++block)
            loudPeak = std::max(loudPeak, renderPeak());
        ASSERT_GT(loudPeak, 0.1f);

        if (c.reset)
        {
            ASSERT_EQ(AudioUnitReset(unit, global, 0), 0);
        }
        source.loud = false;
        renderPeak(); // the first block after
        float peak = 0.0f;
        for (int block = 0; block < 350; ++block)
            peak = std::max(peak, renderPeak());
        if (c.reset)
        {
            EXPECT_LT(peak, 1e-6f);
        }
        else
        {
            EXPECT_GT(peak, 1e-3f);
        }
    }
}

/** The stub effect behind a v2 unit of its own bundle; initialised. */
class StubUnit final
{
public:
    explicit StubUnit(const stubeffect::Settings& settings)
    {
        stub.configure(&settings);
        bundle.layOutStubBundle(D1_STUB_EFFECT_PATH);
        AudioComponent component = registerAndFind(bundle.folder, stubAU);
        EXPECT_NE(component, nullptr);
        EXPECT_EQ(AudioComponentInstanceNew(component, &unit), 0);
        EXPECT_EQ(setProperty(unit, property::maximumFramesPerSlice, global, 0, blockFrames), 0);
        EXPECT_EQ(AudioUnitInitialize(unit), 0);
    }
    ~StubUnit()
    {
        if (unit != nullptr)
        {
            EXPECT_EQ(AudioComponentInstanceDispose(unit), 0);
        }
        D1AudioComponentIdle();
    }
    StubUnit(const StubUnit&) = delete;
    StubUnit& operator=(const StubUnit&) = delete;

    tandemtest::StubBundle stub{D1_STUB_EFFECT_PATH};
    TemporaryBundle bundle;
    AudioUnit unit = nullptr;
};

TEST(AUHostHarness, ResetAndUninitializeWhileTheUnitRendersTakeTurnsWithTheRender)
{
    // The effect records every block it processes while suspended, or during which it is
    // suspended or resumed: a control call that ran beside a render would do that. First
    // the effect holds its first block until the call on another thread has happened, or
    // for 200 ms, so a call that does not wait for the block meets it for certain; then
    // calls and renders run side by side (a block that comes while a call runs is
    // refused, and one that comes while the unit is uninitialised, too).
    struct Hold
    {
        std::atomic<int> blocks{0};
        std::atomic<bool> called{false};
        std::atomic<bool> calledUnderBlock{false};
    } hold;
    stubeffect::Settings settings;
    settings.processHook = [](void* data) {
        auto* h = static_cast<Hold*>(data);
        if (h->blocks.fetch_add(1) == 0)
            h->calledUnderBlock.store(happensWhileHeld(h->called));
    };
    settings.processHookData = &hold;
    struct Case
    {
        const char* what;
        OSStatus (*call)(AudioUnit);
    };
    const Case cases[] = {
        {"reset", [](AudioUnit u) { return AudioUnitReset(u, global, 0); }},
        {"uninitialize, initialize",
         [](AudioUnit u) {
             const OSStatus stopped = AudioUnitUninitialize(u);
             return stopped != 0 ? stopped : AudioUnitInitialize(u);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        hold.blocks.store(0);
        hold.called.store(false);
        hold.calledUnderBlock.store(false);
        StubUnit stubUnit(settings);
        AudioUnit unit = stubUnit.unit;
        ASSERT_NE(unit, nullptr);

        std::atomic<OSStatus> rendered{1};
        std::thread renderThread([&] { rendered.store(renderBlock(unit, 0.0)); });
        while (hold.blocks.load() == 0)
            std::this_thread::yield();
        EXPECT_EQ(c.call(unit), 0);
        hold.called.store(true);
        renderThread.join();
        EXPECT_EQ(rendered.load(), 0);
        EXPECT_FALSE(hold.calledUnderBlock.load());

        BackgroundRender rendering(unit, {-10863, -10867});
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ(c.call(unit), 0);
        // The render thread gets its turn in the end.
        const int before = rendering.renderedBlocks();
        while (rendering.renderedBlocks() == before)
            std::this_thread::yield();
        rendering.stop();
        EXPECT_EQ(stubUnit.stub.blocksWhileSuspended(), 0);
    }
}

TEST(AUHostHarness, AUnitDisposedFromInsideItsOwnRenderGoesWhenTheRenderIsDone)
{
    // Its teardown cannot wait for the render that called it, nor free what that render
    // goes on to use: the render finishes its block, and the unit goes after it.
    StubUnit stubUnit(stubeffect::Settings{});
    AudioUnit unit = stubUnit.unit;
    ASSERT_NE(unit, nullptr);
    CallFromRender disposer;
    disposer.call = [](AudioUnit u) { return AudioComponentInstanceDispose(u); };
    disposer.target = unit;
    ASSERT_EQ(setProperty(unit, property::setRenderCallback, input, 0,
                          AURenderCallbackStruct{CallFromRender::fromInput, &disposer}),
              0);
    const int processedBefore = stubUnit.stub.count(stubeffect::processCall);
    EXPECT_EQ(renderBlockOrAbort(unit, 0.0), 0);
    stubUnit.unit = nullptr;
    EXPECT_EQ(disposer.answer.load(), 0);
    EXPECT_EQ(stubUnit.stub.count(stubeffect::processCall), processedBefore + 1);
    EXPECT_TRUE(stubUnit.stub.received(effClose));
}

TEST(AUHostHarness, AUnitClosedThroughTheV1EntryFromInsideItsOwnRenderGoesWhenTheRenderIsDone)
{
    // As through the v2 factory: the teardown cannot wait for the render that called it,
    // nor free what that render goes on to use.
    enum Where
    {
        inputCallback,
        renderNotification,
    };
    for (const Where where : {inputCallback, renderNotification})
    {
        SCOPED_TRACE(where == inputCallback ? "closed from its input callback" : "closed from a render notification");
        tandemtest::StubBundle stub{D1_STUB_EFFECT_PATH};
        const stubeffect::Settings settings{};
        stub.configure(&settings);
        TemporaryBundle bundle;
        bundle.layOutStubBundle(D1_STUB_EFFECT_PATH);
        AudioComponent component = registerAndFind(bundle.folder, stubAU);
        ASSERT_NE(component, nullptr);
        const auto entry = entryOf<EntryProc>(bundle.folder, "TandemEntry");
        ASSERT_NE(entry, nullptr);
        ComponentInstance instance = nullptr;
        ASSERT_EQ(D1ComponentInstanceCreate(component, &instance), 0);
        struct Closer
        {
            EntryProc entry;
            ComponentInstance instance;
            std::atomic<int> calls{0};
            std::atomic<std::int32_t> answer{1};

            void closeOnce()
            {
                if (calls.fetch_add(1) > 0)
                    return;
                ParameterBlock block = blockFor(selector::componentClose, instance);
                answer.store(entry(block.get(), GetComponentInstanceStorage(instance)));
            }
        } closer{entry, instance};
        const auto call = [&](ParameterBlock block) { return entry(block.get(), GetComponentInstanceStorage(instance)); };
        ASSERT_EQ(call(blockFor(selector::componentOpen, instance)), 0);
        ASSERT_EQ(call(blockFor(selector::setProperty, instance, property::maximumFramesPerSlice, global, 0u,
                                &blockFrames, 4u)),
                  0);
        if (where == inputCallback)
        {
            const AURenderCallbackStruct callback{
                [](void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                   AudioBufferList*) -> OSStatus {
                    static_cast<Closer*>(refCon)->closeOnce();
                    return 0;
                },
                &closer};
            ASSERT_EQ(call(blockFor(selector::setProperty, instance, property::setRenderCallback, input, 0u, &callback,
                                    16u)),
                      0);
        }
        else
        {
            const AURenderCallback notification = [](void* refCon, AudioUnitRenderActionFlags* flags,
                                                     const AudioTimeStamp*, UInt32, UInt32,
                                                     AudioBufferList*) -> OSStatus {
                if ((*flags & d1platform::renderFlag::preRender) != 0)
                    static_cast<Closer*>(refCon)->closeOnce();
                return 0;
            };
            ASSERT_EQ(call(blockFor(selector::addRenderNotify, instance, notification, static_cast<void*>(&closer))),
                      0);
        }
        ASSERT_EQ(call(blockFor(selector::initialize, instance)), 0);
        const int processedBefore = stub.count(stubeffect::processCall);

        testing::internal::CaptureStderr();
        const OSStatus rendered = renderOrAbort([&] {
            HostOutput out(blockFrames);
            const AudioTimeStamp stamp = timeAt(0.0);
            AudioUnitRenderActionFlags flags = 0;
            return call(blockFor(selector::render, instance, &flags, &stamp, 0u, blockFrames, out.list.get()));
        });
        // Nor is a line written inside the render: the Close leaves what is queued to the idle call.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(rendered, 0);
        EXPECT_EQ(closer.calls.load(), 1);
        EXPECT_EQ(closer.answer.load(), 0);
        EXPECT_EQ(GetComponentInstanceStorage(instance), nullptr);
        // The block the close came from was processed to its end, and then the unit went.
        EXPECT_EQ(stub.count(stubeffect::processCall), processedBefore + 1);
        EXPECT_TRUE(stub.received(effClose));
        EXPECT_EQ(D1ComponentInstanceDispose(instance), 0);
        D1AudioComponentIdle();
    }
}

TEST(AUHostHarness, DisposingAUnitWhileTheMainThreadIdlesItWaitsForTheIdleTick)
{
    // The effect's idle holds the idle tick until it has given a disposer on another
    // thread ample time; a dispose that does not wait would finish meanwhile (and free
    // what the tick goes on to use).
    struct Hold
    {
        std::atomic<bool> idling{false};
        std::atomic<bool> hookRan{false};
        std::atomic<bool> disposed{false};
        std::atomic<bool> disposedUnderIdle{false};
    } hold;
    stubeffect::Settings settings;
    settings.idleHook = [](void* data) {
        auto* h = static_cast<Hold*>(data);
        if (h->idling.exchange(true))
            return;
        h->hookRan.store(true);
        h->disposedUnderIdle.store(happensWhileHeld(h->disposed));
    };
    settings.idleHookData = &hold;
    StubUnit stubUnit(settings);
    AudioUnit unit = stubUnit.unit;
    ASSERT_NE(unit, nullptr);

    OSStatus disposed = 1;
    std::thread disposer([&] {
        while (!hold.idling.load())
            std::this_thread::yield();
        disposed = AudioComponentInstanceDispose(unit);
        hold.disposed.store(true);
    });
    // This thread is the host's main thread: it runs the idle ticks.
    for (int tick = 0; tick < 12000 && !hold.idling.load(); ++tick)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        D1AudioComponentIdle();
    }
    if (!hold.idling.load())
        hold.idling.store(true); // lets the disposer end the test
    disposer.join();
    stubUnit.unit = nullptr;
    // Without the effect's idle having held a tick, nothing here was tested.
    EXPECT_TRUE(hold.hookRan.load());
    EXPECT_EQ(disposed, 0);
    EXPECT_FALSE(hold.disposedUnderIdle.load());
}

stubeffect::Settings wantingMidi()
{
    stubeffect::Settings settings;
    settings.canDoMidiAnswer = 1;
    return settings;
}

TEST(AUHostHarness, AMidiFloodIsCountedAndReportedInOneLine)
{
    StubUnit stubUnit(wantingMidi());
    AudioUnit unit = stubUnit.unit;
    testing::internal::CaptureStderr();
    for (UInt32 i = 0; i < 100000; ++i)
        ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0x90, i % 128, 100, i % blockFrames), 0);
    ASSERT_EQ(renderBlock(unit, 0.0), 0);
    // The queue took the first 1024 in order; the idle tick reports the rest at once.
    ASSERT_EQ(stubUnit.stub.midiCount(), 1024);
    EXPECT_EQ(stubUnit.stub.midiAt(1023).data[1], 1023 % 128);
    EXPECT_EQ(stubUnit.stub.midiAt(5).deltaFrames, 5);
    std::string log;
    for (int tick = 0; tick < 1000 && occurrences(log, "Too many MIDI events received") == 0; ++tick)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        D1AudioComponentIdle();
        log += testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
    }
    log += testing::internal::GetCapturedStderr();
    EXPECT_EQ(occurrences(log, "Too many MIDI events received"), 1u) << log.substr(0, 2000);
    EXPECT_NE(log.find("98976 dropped"), std::string::npos);
}

TEST(AUHostHarness, MidiFromAnotherThreadReachesTheRenderThreadWholeAndInOrder)
{
    StubUnit stubUnit(wantingMidi());
    AudioUnit unit = stubUnit.unit;
    constexpr int sent = 1000; // fewer than the queue holds: none may be dropped
    std::atomic<bool> isAllSent{false};
    std::thread sender([&] {
        for (UInt32 i = 0; i < sent; ++i)
            EXPECT_EQ(MusicDeviceMIDIEvent(unit, 0x90 | (i % 16), i % 128, i / 128 + 1, i % blockFrames), 0);
        isAllSent.store(true);
    });
    // Rendered until everything arrived, or until a block begun after the last event was
    // sent (the effect's record of it is read on the thread that writes it).
    double sampleTime = 0.0;
    for (bool isLastBlock = false; !isLastBlock && stubUnit.stub.midiCount() < sent;)
    {
        isLastBlock = isAllSent.load();
        ASSERT_EQ(renderBlock(unit, sampleTime), 0);
        sampleTime += blockFrames;
    }
    sender.join();
    ASSERT_EQ(renderBlock(unit, sampleTime), 0);
    ASSERT_EQ(stubUnit.stub.midiCount(), sent);
    for (int i = 0; i < sent; ++i)
    {
        const stubeffect::ReceivedMidi midi = stubUnit.stub.midiAt(i);
        ASSERT_EQ(midi.data[0], 0x90 | (i % 16)) << i;
        ASSERT_EQ(midi.data[1], i % 128) << i;
        ASSERT_EQ(midi.data[2], i / 128 + 1) << i;
        ASSERT_EQ(midi.deltaFrames, static_cast<std::int32_t>(i % blockFrames)) << i;
    }
}
} // namespace

namespace
{
TEST(AUHostHarness, MidiQueuedBeforeAResetOrAnUninitializeNeverReachesTheNextRun)
{
    StubUnit stubUnit(wantingMidi());
    AudioUnit unit = stubUnit.unit;
    const auto send = [unit](UInt32 note) {
        for (UInt32 i = 0; i < 3; ++i)
            EXPECT_EQ(MusicDeviceMIDIEvent(unit, 0x90, note + i, 100, i), 0);
    };
    struct Case
    {
        const char* what;
        OSStatus (*before)(AudioUnit); // before the events are sent
        OSStatus (*after)(AudioUnit); // after them
    };
    const auto none = [](AudioUnit) -> OSStatus { return 0; };
    const auto reset = [](AudioUnit u) { return AudioUnitReset(u, global, 0); };
    const auto uninitialize = [](AudioUnit u) { return AudioUnitUninitialize(u); };
    const auto restart = [](AudioUnit u) {
        const OSStatus stopped = AudioUnitUninitialize(u);
        return stopped != 0 ? stopped : AudioUnitInitialize(u);
    };
    const auto initialize = [](AudioUnit u) { return AudioUnitInitialize(u); };
    const Case cases[] = {
        {"sent, then a reset", none, reset},
        {"sent, then uninitialised and initialised again", none, restart},
        {"sent while uninitialised, then initialised", uninitialize, initialize},
    };
    double sampleTime = 0.0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.before(unit), 0);
        send(10);
        ASSERT_EQ(c.after(unit), 0);
        const int received = stubUnit.stub.midiCount();
        ASSERT_EQ(renderBlock(unit, sampleTime += blockFrames), 0);
        EXPECT_EQ(stubUnit.stub.midiCount(), received);
        // What comes after reaches the effect as before.
        send(20);
        ASSERT_EQ(renderBlock(unit, sampleTime += blockFrames), 0);
        ASSERT_EQ(stubUnit.stub.midiCount(), received + 3);
        EXPECT_EQ(stubUnit.stub.midiAt(received).data[1], 20);
    }
}
} // namespace

// ---- The log at the end of a unit and of the process: only the thread of the host's idle
// calls writes while units live, but a host may idle seldom, or not at all before it ends.
namespace
{
/** The line GetPropertyInfo makes for the output stream format of an element: a line a
    test can name. */
std::string streamFormatQueryLine(UInt32 element)
{
    return "AU GetPropertyInfo: kAudioUnitProperty_StreamFormat (scope: 2, element: " + std::to_string(element) + ")";
}

/** Asks the unit for the output stream format of an element on a thread of the host's
    that renders nothing (a scanner's worker): its lines wait in the queue. */
void queryOnAWorker(AudioUnit unit, UInt32 element)
{
    std::thread worker([=] { (void)propertyInfo(unit, property::streamFormat, output, element); });
    worker.join();
}

TEST(AUHostHarness, EveryIdleCallWritesTheLinesOtherThreadsQueuedBeforeIt)
{
    // Not only a call that comes when a 25 ms timer is due: the host may idle once and end.
    ChorusUnit chorus;
    for (UInt32 round = 0; round < 20; ++round)
    {
        SCOPED_TRACE(round);
        D1AudioComponentIdle();
        queryOnAWorker(chorus.unit, 100 + round);
        testing::internal::CaptureStderr();
        D1AudioComponentIdle();
        const std::string idled = testing::internal::GetCapturedStderr();
        ASSERT_NE(idled.find(streamFormatQueryLine(100 + round)), std::string::npos) << idled.substr(0, 2000);
    }
}

/** A chorus unit made through the v2 factory (by the host services) or by hand through
    the v1 entry; its calls may come on any thread. */
class UnitOfEitherEntry final
{
public:
    explicit UnitOfEitherEntry(bool throughV1) : isV1(throughV1)
    {
        if (!isV1)
        {
            EXPECT_EQ(AudioComponentInstanceNew(chorusComponent(), &unit), 0);
            return;
        }
        entry = entryOf<EntryProc>(chorusBundle().folder, "TandemEntry");
        EXPECT_EQ(D1ComponentInstanceCreate(chorusComponent(), &unit), 0);
        EXPECT_EQ(call(blockFor(selector::componentOpen, unit)), 0);
    }
    ~UnitOfEitherEntry()
    {
        if (isV1)
        {
            EXPECT_EQ(D1ComponentInstanceDispose(unit), 0);
        }
    }
    UnitOfEitherEntry(const UnitOfEitherEntry&) = delete;
    UnitOfEitherEntry& operator=(const UnitOfEitherEntry&) = delete;

    /** GetPropertyInfo of the output stream format of an element (see streamFormatQueryLine). */
    void queryStreamFormat(UInt32 element)
    {
        if (!isV1)
        {
            (void)propertyInfo(unit, property::streamFormat, output, element);
            return;
        }
        UInt32 size = 0;
        Boolean writable = 0;
        (void)call(blockFor(selector::getPropertyInfo, unit, property::streamFormat, output, element, &size, &writable));
    }
    /** The host's end of the unit: the v2 dispose, or the v1 Close. */
    OSStatus close()
    {
        return isV1 ? call(blockFor(selector::componentClose, unit)) : AudioComponentInstanceDispose(unit);
    }

private:
    std::int32_t call(ParameterBlock block) { return entry(block.get(), GetComponentInstanceStorage(unit)); }

    const bool isV1;
    EntryProc entry = nullptr;
    AudioUnit unit = nullptr;
};

TEST(AUHostHarness, AUnitClosedOnAThreadThatRendersNothingWritesWhatIsQueued)
{
    // Neither the worker nor the closing thread is the idle thread: their lines wait in the
    // queue, and the unit's end writes them all, in the order they were made, its own last.
    struct Case
    {
        const char* what;
        bool throughV1;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"disposed through the v2 factory", false,
         {streamFormatQueryLine(77), "Closing component instance via AU v2 factory", "TandemAUV2", " destroyed"}},
        {"closed through the v1 entry", true,
         {streamFormatQueryLine(77), "AU kComponentCloseSelect", "TandemAUV1", " destroyed"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        UnitOfEitherEntry unit(c.throughV1);
        std::thread worker([&] { unit.queryStreamFormat(77); });
        worker.join();
        testing::internal::CaptureStderr();
        OSStatus closed = 1;
        std::thread closer([&] { closed = unit.close(); });
        closer.join();
        const std::string written = testing::internal::GetCapturedStderr();
        EXPECT_EQ(closed, 0);
        EXPECT_TRUE(appearInOrder(written, c.lines)) << written.substr(0, 4000);
    }
    D1AudioComponentIdle(); // the idle timers' removal completes on the main thread
}

TEST(AUHostHarness, AUnitThatGoesOnARenderThreadLeavesItsLinesToTheNextIdleCall)
{
    // A dispose writes what is queued, but never where a render runs: inside a render (of
    // another unit, or of the unit itself, which then goes as the render ends), nor on the
    // render thread of a unit that lives, between two of its blocks.
    enum Where
    {
        insideAnotherUnitsRender,
        insideItsOwnRender,
        betweenTheBlocksOfAnotherUnit,
    };
    const char* const names[] = {"inside another unit's render", "inside its own render",
                                 "between the blocks of another unit"};
    for (const Where where : {insideAnotherUnitsRender, insideItsOwnRender, betweenTheBlocksOfAnotherUnit})
    {
        SCOPED_TRACE(names[where]);
        // Two units of one module: a render of another module's is none of its business.
        ChorusUnit rendering;
        ASSERT_EQ(AudioUnitInitialize(rendering.unit), 0);
        ChorusUnit other;
        AudioUnit& disposed = where == insideItsOwnRender ? rendering.unit : other.unit;
        CallFromRender disposer;
        disposer.call = [](AudioUnit u) { return AudioComponentInstanceDispose(u); };
        disposer.target = disposed;
        if (where != betweenTheBlocksOfAnotherUnit)
        {
            ASSERT_EQ(setProperty(rendering.unit, property::setRenderCallback, input, 0,
                                  AURenderCallbackStruct{CallFromRender::fromInput, &disposer}),
                      0);
        }
        testing::internal::CaptureStderr();
        const OSStatus rendered = renderOrAbort([&] {
            const OSStatus status = renderBlock(rendering.unit, 0.0);
            if (where == betweenTheBlocksOfAnotherUnit)
                disposer.callOnce();
            return status;
        });
        const std::string written = testing::internal::GetCapturedStderr();
        disposed = nullptr;
        EXPECT_EQ(rendered, 0);
        EXPECT_EQ(disposer.calls.load(), 1);
        EXPECT_EQ(disposer.answer.load(), 0);
        EXPECT_EQ(written, "");
        testing::internal::CaptureStderr();
        D1AudioComponentIdle();
        const std::string idled = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(appearInOrder(idled, {"Closing component instance via AU v2 factory", " destroyed"}))
            << idled.substr(0, 2000);
    }
}

/** Set in the environment of a child run of a test: the scenario the child plays. */
constexpr const char* exitScenarioVariable = "D1_AU_EXIT_SCENARIO";

/** What a child run of the test ended with. */
struct ChildRun
{
    bool ended = false; // within the guard's half minute (else it was killed)
    int status = -1; // waitpid's
    std::string stderrText;
};

/** Runs the current test again in a child process of this program with the scenario in its
    environment, reading its standard error to the end; a child that has not ended after half
    a minute is killed (it would hang at exit for ever). Each child ends in well under a second
    and at most waits the log's two seconds at its end, so half a minute is room enough on a
    loaded machine, and a child that would hang fails the test within the minute. */
ChildRun runTestInChild(const std::string& scenario)
{
    ChildRun run;
    run.stderrText = "(no child could be started)";
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0)
        return run;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    // A host that ends without disposing its units leaves them to the process's end: no leak.
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> environment = {
        std::string(exitScenarioVariable) + "=" + scenario,
        std::string("ASAN_OPTIONS=") + (asanOptions != nullptr ? std::string(asanOptions) + ":" : "")
            + "detect_leaks=0"};
    // (Nor may a sharded run leave the child without its test.)
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (std::strncmp(*variable, "ASAN_OPTIONS=", 13) != 0 && std::strncmp(*variable, "GTEST_SHARD_", 12) != 0
            && std::strncmp(*variable, "GTEST_TOTAL_SHARDS=", 19) != 0)
            environment.push_back(*variable);
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = self;
    char* argv[] = {program.data(), const_cast<char*>(filter.c_str()), nullptr};
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return run;
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(fds[1], STDERR_FILENO);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    ::close(devNull);
    ::close(fds[1]);
    if (child < 0)
    {
        ::close(fds[0]);
        return run;
    }
    run.stderrText.clear();
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(guard - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd readable{fds[0], POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[4096];
        const ssize_t got = ::read(fds[0], buffer, sizeof(buffer));
        if (got > 0)
            run.stderrText.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0)
        {
            run.ended = true; // its standard error closed: it has exited
            break;
        }
        else if (errno != EINTR)
            break;
    }
    ::close(fds[0]);
    if (!run.ended)
        ::kill(child, SIGKILL);
    ::waitpid(child, &run.status, 0);
    return run;
}

/** The calling thread's id as the kernel knows it. */
long kernelThreadId()
{
    return ::syscall(SYS_gettid);
}

/** Whether the thread is stopped in a write to standard error right now. */
bool isWritingToStderr(long thread)
{
    std::ifstream call("/proc/self/task/" + std::to_string(thread) + "/syscall");
    std::string number, fd;
    call >> number >> fd;
    return number == std::to_string(SYS_write) && fd == "0x2";
}

/** Whether the thread is stopped in a poll right now. */
bool isPolling(long thread)
{
    std::ifstream call("/proc/self/task/" + std::to_string(thread) + "/syscall");
    std::string number;
    call >> number;
    return number == std::to_string(SYS_poll) || number == std::to_string(SYS_ppoll);
}

/** Makes standard error a pipe nobody reads, and fills it: the next write there waits for
    ever. The real standard error stays open at the descriptor returned. */
int fillStandardError()
{
    return d1test::pipeStandardError(true).real; // the read end stays open, unread
}

/** Says on a descriptor (the real standard error) what the child got to. */
void sayOn(int fd, const std::string& text)
{
    (void)!::write(fd, text.data(), text.size());
}

/** Says on the real standard error that the child is about to exit: it got that far. */
void sayExiting(int fd)
{
    sayOn(fd, "child: exiting\n");
}

/** What a child says around the lines standard error took from a close. */
const std::string closeTookMarks[] = {"child: standard error took:\n", "child: standard error took the lines above\n"};

/** Stops in a scenario: a host call failed (3), or a call that must return at once did not (5). */
void require(bool ok, int code = 3)
{
    if (!ok)
        std::_Exit(code);
}

/** Waits until the thread is stopped in a write to standard error; a minute at most. */
void awaitWritingToStderr(const std::atomic<long>& thread)
{
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (thread.load() == 0 || !isWritingToStderr(thread.load()))
    {
        require(std::chrono::steady_clock::now() < guard);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

/** Stops the host's idle thread for good in a write to standard error, which must be a full
    pipe nobody reads: it holds the turn to write the log until the process is gone. */
void stopTheIdleThreadInAWrite()
{
    static std::atomic<long> idleThread{0};
    std::thread idler([] {
        idleThread.store(kernelThreadId());
        for (;;) // until a tick writes, and stops for good in that write
        {
            D1AudioComponentIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    awaitWritingToStderr(idleThread);
    idler.detach();
}

/** A unit closed on a worker (disposed through the v2 factory, or closed through the v1
    entry) while standard error is a pipe of one page nobody reads yet: the close writes what
    the page takes at once, whole lines, and returns at once, and the next idle call writes
    the rest. The worker asks enough first that the queue holds more than the page: a close
    that waited for standard error would wait for ever. */
[[noreturn]] void playCloseWhileNobodyReadsStandardError(bool throughV1)
{
    UnitOfEitherEntry unit(throughV1);
    D1AudioComponentIdle(); // the main thread idles: what the unit's making said is written
    const d1test::StandardErrorPipe piped = d1test::pipeStandardError(false);
    std::atomic<bool> returned{false};
    OSStatus closed = 1;
    std::thread worker([&] {
        for (UInt32 element = 82; element < 142; ++element) // two lines each: a query and its refusal
            unit.queryStreamFormat(element);
        closed = unit.close();
        returned.store(true);
    });
    // A close must return at once: a few seconds are room enough on a loaded machine.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!returned.load() && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!returned.load())
        sayOn(piped.real, "child: the close waits on standard error\n");
    require(returned.load(), 5);
    worker.join();
    require(closed == 0);
    sayOn(piped.real, closeTookMarks[0] + d1test::drainPipe(piped.readEnd) + closeTookMarks[1]);
    ::dup2(piped.real, STDERR_FILENO);
    D1AudioComponentIdle();
    sayExiting(STDERR_FILENO);
    std::exit(0);
}

/** The host's idle thread holds the turn to write the log as the process ends, for a moment:
    it is stopped in a write to a full pipe that is read a tenth of a second after the
    process began to end, unless the end of the module has gone on by then; the pipe is
    then never read, and the writer stays stopped until the process is gone. */
struct MomentaryHold
{
    enum Outcome
    {
        undecided,
        read,
        neverRead,
    };
    static inline std::atomic<bool> ending{false};
    static inline std::atomic<int> outcome{undecided};
    static inline std::atomic<bool> idleCallReturned{false};

    /** Runs after the end of the module. A writer that went on leaves the host services'
        idle call before they end. */
    static void afterTheModulesEnd()
    {
        int expected = undecided;
        if (outcome.compare_exchange_strong(expected, neverRead))
            return;
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!idleCallReturned.load() && std::chrono::steady_clock::now() < guard)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

[[noreturn]] void playTurnHeldAMomentAsTheProcessEnds()
{
    // A process's exit handlers run newest first. The host services' main loop is made
    // now, and this handler next, before the module loads: both run after the module's end.
    // (Idled on a thread of its own: what the main thread sets up runs on any idle thread.)
    std::thread([] { D1AudioComponentIdle(); }).join();
    std::atexit(MomentaryHold::afterTheModulesEnd);
    AudioUnit unit = nullptr;
    require(AudioComponentInstanceNew(chorusComponent(), &unit) == 0);
    queryOnAWorker(unit, 83);
    const d1test::StandardErrorPipe piped = d1test::pipeStandardError(true);
    // Its close writes nothing into the full pipe, and its timer is stopped.
    require(AudioComponentInstanceDispose(unit) == 0);
    static std::atomic<long> idleThread{0};
    std::thread idler([] {
        idleThread.store(kernelThreadId());
        D1AudioComponentIdle(); // writes the queue: stopped in its first line
        MomentaryHold::idleCallReturned.store(true);
    });
    awaitWritingToStderr(idleThread);
    idler.detach();
    std::thread reader([piped] {
        while (!MomentaryHold::ending.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Well within the end's grace of two seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        int expected = MomentaryHold::undecided;
        if (!MomentaryHold::outcome.compare_exchange_strong(expected, MomentaryHold::read))
            return;
        ::dup2(piped.real, STDERR_FILENO); // the writer's next lines go to the real standard error
        (void)d1test::drainPipe(piped.readEnd);
    });
    reader.detach();
    std::atexit([] { MomentaryHold::ending.store(true); }); // runs before the module's end
    sayExiting(piped.real);
    std::exit(0);
}

/** Standard error is a full pipe as the process ends; it is read once the end of the module
    waits for it to take the lines still queued, and from then on until the process is gone,
    what it holds going on to the real standard error. */
struct ReadOnceTheEndWaits
{
    static inline int readEnd = -1;
    static inline int real = -1;
    static inline std::mutex forwarding;
    static inline std::atomic<bool> ending{false};

    /** What the pipe holds, on to the real standard error, in the order written. */
    static void forward()
    {
        const std::lock_guard<std::mutex> hold(forwarding);
        sayOn(real, d1test::drainPipe(readEnd));
    }
};

[[noreturn]] void playStandardErrorReadOnceTheEndWaits()
{
    // As in playTurnHeldAMomentAsTheProcessEnds: the host services' main loop is made, and
    // the last forwarding handler set, before the module loads: both run after its end.
    std::thread([] { D1AudioComponentIdle(); }).join();
    std::atexit(ReadOnceTheEndWaits::forward);
    AudioUnit unit = nullptr;
    require(AudioComponentInstanceNew(chorusComponent(), &unit) == 0);
    queryOnAWorker(unit, 85);
    const d1test::StandardErrorPipe piped = d1test::pipeStandardError(true);
    ReadOnceTheEndWaits::readEnd = piped.readEnd;
    ReadOnceTheEndWaits::real = piped.real;
    // Its close writes nothing into the full pipe: all the unit said waits for the end.
    require(AudioComponentInstanceDispose(unit) == 0);
    std::thread([ending = kernelThreadId()] {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!ReadOnceTheEndWaits::ending.load() || !isPolling(ending))
        {
            require(std::chrono::steady_clock::now() < guard);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (;;)
        {
            ReadOnceTheEndWaits::forward();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }).detach();
    std::atexit([] { ReadOnceTheEndWaits::ending.store(true); }); // runs before the module's end
    sayExiting(piped.real);
    std::exit(0);
}

/** Forks a child that makes a line of its own on its one thread and ends with exit()
    (writing to the real standard error, when one is given); goes on once it has. */
void forkAChildThatEnds(AudioUnit unit, int realStandardError = -1)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        if (realStandardError >= 0)
            ::dup2(realStandardError, STDERR_FILENO);
        (void)propertyInfo(unit, property::streamFormat, output, 2000);
        std::exit(0);
    }
    int status = 0;
    require(child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

/** The scenarios a child plays, each ended by exit(0) (or _exit(3) when a host call fails). */
[[noreturn]] void playExitScenario(const std::string& scenario)
{
    if (scenario == "closed through the v2 factory while nobody reads standard error")
        playCloseWhileNobodyReadsStandardError(false);
    if (scenario == "closed through the v1 entry while nobody reads standard error")
        playCloseWhileNobodyReadsStandardError(true);
    if (scenario == "the writer holding the turn a moment as the process ends")
        playTurnHeldAMomentAsTheProcessEnds();
    if (scenario == "standard error full, read once the end waits for it")
        playStandardErrorReadOnceTheEndWaits();
    AudioUnit unit = nullptr;
    require(AudioComponentInstanceNew(chorusComponent(), &unit) == 0);
    if (scenario == "scanner")
    {
        // A plug-in scanner: makes a unit, asks it about itself from a worker, disposes of
        // it, idles once and ends.
        queryOnAWorker(unit, 77);
        require(AudioComponentInstanceDispose(unit) == 0);
        D1AudioComponentIdle();
    }
    else if (scenario == "queued just before exit")
    {
        // The host idles (its main thread writes), a worker asks on, and the host ends
        // without disposing of the unit or idling again.
        D1AudioComponentIdle();
        queryOnAWorker(unit, 78);
    }
    else if (scenario == "more queued just before exit than the queue holds"
             || scenario == "forked after lines were queued")
    {
        // The lines that found room arrive, and so does the count of those that did not.
        D1AudioComponentIdle();
        std::thread worker([=] {
            for (UInt32 element = 1000; element < 1400; ++element) // two lines each: a query and its refusal
                (void)propertyInfo(unit, property::streamFormat, output, element);
        });
        worker.join();
        if (scenario == "forked after lines were queued")
            forkAChildThatEnds(unit);
    }
    else if (scenario == "the writer stopped in a full pipe")
    {
        // The host's idle thread is stopped for good in a write to a pipe nobody reads,
        // holding the turn to write the log, when the main thread ends the process.
        queryOnAWorker(unit, 79);
        const int saved = fillStandardError();
        stopTheIdleThreadInAWrite();
        queryOnAWorker(unit, 80);
        sayExiting(saved);
    }
    else if (scenario == "forked while the idle thread held the turn to write")
    {
        queryOnAWorker(unit, 84);
        const int saved = fillStandardError();
        stopTheIdleThreadInAWrite();
        forkAChildThatEnds(unit, saved);
        sayExiting(saved);
    }
    else if (scenario == "standard error full")
    {
        // Lines wait in the queue, and standard error takes nothing more when the process ends.
        D1AudioComponentIdle();
        queryOnAWorker(unit, 81);
        sayExiting(fillStandardError());
    }
    else
        std::_Exit(4);
    std::exit(0);
}

/** A child run of the current test that ended by itself with 0. */
::testing::AssertionResult endedWell(const ChildRun& run)
{
    if (!run.ended)
        return ::testing::AssertionFailure() << "not ended after half a minute; it wrote: "
                                             << run.stderrText.substr(0, 4000);
    if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0)
        return ::testing::AssertionFailure() << "status " << run.status << "; it wrote: "
                                             << run.stderrText.substr(0, 4000);
    return ::testing::AssertionSuccess();
}

TEST(AUHostHarness, NoLineIsLostAtTheEndOfTheProcessAndNoEndWaitsForTheLog)
{
    if (const char* scenario = std::getenv(exitScenarioVariable))
        playExitScenario(scenario);
    struct Case
    {
        const char* scenario;
        std::vector<std::string> lines; // on standard error, in this order
    };
    const Case cases[] = {
        {"scanner",
         {"Opening component instance", "constructed for", streamFormatQueryLine(77),
          "Closing component instance via AU v2 factory", " destroyed"}},
        {"queued just before exit", {"constructed for", streamFormatQueryLine(78)}},
        {"more queued just before exit than the queue holds",
         {streamFormatQueryLine(1000), streamFormatQueryLine(1255),
          "Log lines dropped, the queue of lines made off the idle thread being full: 288"}},
        // The end waits for a writer that goes on after a moment, and the lines come out.
        {"the writer holding the turn a moment as the process ends",
         {"child: exiting", streamFormatQueryLine(83), "Closing component instance via AU v2 factory", " destroyed"}},
        // The end waits for a standard error that takes the lines after a moment.
        {"standard error full, read once the end waits for it",
         {"child: exiting", streamFormatQueryLine(85), "Closing component instance via AU v2 factory", " destroyed"}},
        // The process ends although the log cannot be written any more.
        {"the writer stopped in a full pipe", {"child: exiting"}},
        {"standard error full", {"child: exiting"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.scenario);
        const ChildRun run = runTestInChild(c.scenario);
        ASSERT_TRUE(endedWell(run));
        EXPECT_TRUE(appearInOrder(run.stderrText, c.lines)) << run.stderrText.substr(0, 4000);
    }
}

TEST(AUHostHarness, AUnitClosedOffTheIdleThreadWritesOnlyWhatStandardErrorTakesAtOnce)
{
    // Standard error may be a pipe nobody reads: a close on a thread of the host's other
    // than its idle thread never waits on it, nor keeps the turn to write from the idle call.
    if (const char* scenario = std::getenv(exitScenarioVariable))
        playExitScenario(scenario);
    struct Case
    {
        const char* scenario;
        const char* closeLine;
        const char* destroyedLine;
    };
    const Case cases[] = {
        {"closed through the v2 factory while nobody reads standard error",
         "Closing component instance via AU v2 factory", "TandemAUV2"},
        {"closed through the v1 entry while nobody reads standard error", "AU kComponentCloseSelect", "TandemAUV1"},
    };
    std::vector<std::string> queried;
    for (UInt32 element = 82; element < 142; ++element)
        queried.push_back(streamFormatQueryLine(element));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.scenario);
        const ChildRun run = runTestInChild(c.scenario);
        ASSERT_TRUE(endedWell(run));
        const std::string& log = run.stderrText;
        // What the pipe took: whole lines, the first queued first; the next idle call wrote
        // the others, in order, and the close's own after them. Each line once.
        const std::size_t tookFrom = log.find(closeTookMarks[0]);
        const std::size_t tookTo = log.find(closeTookMarks[1]);
        ASSERT_TRUE(tookFrom != std::string::npos && tookTo != std::string::npos) << log.substr(0, 4000);
        const std::string took = log.substr(tookFrom + closeTookMarks[0].size(),
                                            tookTo - tookFrom - closeTookMarks[0].size());
        ASSERT_FALSE(took.empty());
        ASSERT_EQ(took.back(), '\n') << took;
        for (std::size_t line = 0; line < took.size(); line = took.find('\n', line) + 1)
            EXPECT_EQ(took[line], '[') << "a line cut at " << line << " in: " << took;
        EXPECT_NE(took.substr(0, took.find('\n')).find(queried.front()), std::string::npos) << took;
        EXPECT_TRUE(appearInOrder(log, queried)) << log.substr(0, 4000);
        for (const std::string& line : queried)
            EXPECT_EQ(occurrences(log, line), 1u) << line << " in: " << log.substr(0, 4000);
        EXPECT_TRUE(appearInOrder(log.substr(tookTo), {queried.back(), c.closeLine, c.destroyedLine, " destroyed",
                                                       "child: exiting"}))
            << log.substr(0, 4000);
    }
}

TEST(AUHostHarness, LinesQueuedBeforeAForkAreWrittenOnlyByTheProcessThatQueuedThem)
{
    // A child forked from the host ends with exit(): it writes the lines it made itself,
    // never its parent's, which the parent writes.
    if (const char* scenario = std::getenv(exitScenarioVariable))
        playExitScenario(scenario);
    const std::string dropped = "Log lines dropped, the queue of lines made off the idle thread being full: ";
    struct Case
    {
        const char* scenario;
        std::vector<std::string> once; // on standard error, each exactly once
        std::vector<std::string> never;
    };
    const Case cases[] = {
        {"forked after lines were queued",
         {streamFormatQueryLine(1000), streamFormatQueryLine(1255), dropped + "288", streamFormatQueryLine(2000)},
         {}},
        // The child's own line is written although a thread of its parent held the turn to
        // write when it forked; the parent's lines are never written (its writer is stopped).
        {"forked while the idle thread held the turn to write",
         {streamFormatQueryLine(2000), "child: exiting"},
         {streamFormatQueryLine(84)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.scenario);
        const ChildRun run = runTestInChild(c.scenario);
        ASSERT_TRUE(endedWell(run));
        for (const std::string& text : c.once)
            EXPECT_EQ(occurrences(run.stderrText, text), 1u) << text << " in: " << run.stderrText.substr(0, 4000);
        for (const std::string& text : c.never)
            EXPECT_EQ(occurrences(run.stderrText, text), 0u) << text << " in: " << run.stderrText.substr(0, 4000);
    }
}
} // namespace
