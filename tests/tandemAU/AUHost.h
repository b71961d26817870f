#pragma once

// A small Audio Unit host for the harness tests: it reaches the plug-in only as a
// host would, through d1audiounit.services' public C functions and the bundle's
// exported entries. Bundles are copied into temporary folders first, because an
// instance writes its default parameter mapping into its bundle.

#include "platform/ClassRegistry.h"
#include "platform/CoreFoundation.h"
#include "platform/HostServices.h"
#include "platform/PlatformFolder.h"
#include "tandemAU/StubBundle.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace auhost
{
constexpr OSType code(const char (&text)[5])
{
    return d1platform::fourCharCode(text);
}

/** The chorus as its Info.plist registers it. */
constexpr AudioComponentDescription wavendrift = {code("aufx"), code("WvDr"), code("Plmr"), 0, 0};
constexpr const char* wavendriftName = "Pelmora Sound Laboratories: Wavendrift";
constexpr UInt32 wavendriftVersion = 0x00010001;
/** The stub effect's AU bundle (layOutStubBundle). */
constexpr AudioComponentDescription stubAU = {code("aufx"), code("Stub"), code("Lkmr"), 0, 0};

inline std::string executablesOf(const std::string& bundleFolder)
{
    return bundleFolder + "/Contents/" + d1platform::platformFolderName();
}

/** A temporary folder holding a copy of the built bundle (or a bundle a test lays
    out), removed with everything in it at the end. */
class TemporaryBundle final
{
public:
    TemporaryBundle()
    {
        char pattern[] = "/tmp/tandem-host-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        root = made != nullptr ? made : "/tmp";
        folder = root + "/Wavendrift.vst";
        ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    }
    ~TemporaryBundle() { std::system(("rm -rf '" + root + "'").c_str()); }
    TemporaryBundle(const TemporaryBundle&) = delete;
    TemporaryBundle& operator=(const TemporaryBundle&) = delete;

    void copyBuiltBundle() { EXPECT_EQ(tandemtest::copyChorusBundle(folder), 0); }

    /** An AU bundle whose executable is a copy of the built one and whose resources hold
        a VST bundle of the stub effect, which the AU side then loads instead of its own. */
    void layOutStubBundle(const char* stubPath)
    {
        const std::string executables = executablesOf(folder);
        const std::string stubExecutables = executablesOf(folder + "/Contents/Resources/Stub.vst");
        EXPECT_EQ(std::system(("mkdir -p '" + stubExecutables + "' && cp -r '"
                               + executablesOf(tandemtest::chorusBundleFolder()) + "' '" + folder + "/Contents/'")
                                  .c_str()),
                  0);
        EXPECT_EQ(::symlink(stubPath, (stubExecutables + "/Stub.so").c_str()), 0);
        const std::string plist =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
            "<key>CFBundleExecutable</key><string>Wavendrift</string>\n"
            "<key>CFBundleIdentifier</key><string>com.larkmoor.StubAU</string>\n"
            "<key>AudioComponents</key><array><dict>"
            "<key>type</key><string>aufx</string><key>subtype</key><string>Stub</string>"
            "<key>manufacturer</key><string>Lkmr</string><key>name</key><string>Larkmoor: Stub</string>"
            "<key>version</key><integer>7</integer><key>factoryFunction</key><string>TandemV2Factory</string>"
            "</dict></array>\n"
            "<key>TDConfig</key><dict><key>AutoConvertPresets</key><false/><key>PresetIsFXB</key><false/>"
            "<key>UpdateNameOnLoad</key><false/><key>CanDoMonoIO</key><false/></dict>\n"
            "</dict>\n</plist>\n";
        FILE* file = std::fopen((folder + "/Contents/Info.plist").c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(plist.c_str(), file);
        std::fclose(file);
    }

    std::string root;
    std::string folder;
};

/** The component of the description registered last, null when none is. An earlier test
    in this process may have registered a bundle of the same description that is gone now. */
inline AudioComponent newestComponent(const AudioComponentDescription& description)
{
    AudioComponent found = nullptr;
    for (AudioComponent next = AudioComponentFindNext(nullptr, &description); next != nullptr;
         next = AudioComponentFindNext(next, &description))
        found = next;
    return found;
}

/** The component of a bundle, found by its description after the bundle was registered. */
inline AudioComponent registerAndFind(const std::string& folder, const AudioComponentDescription& description)
{
    UInt32 count = 0;
    EXPECT_EQ(D1AudioComponentRegisterBundle(folder.c_str(), &count), 0);
    EXPECT_EQ(count, 1u);
    return newestComponent(description);
}

/** An entry of the bundle's executable, loaded as the host services load it (once, never
    unloaded), as a host that drives an entry by hand finds it. */
template <typename Function>
Function entryOf(const std::string& folder, const char* name)
{
    const std::string path = executablesOf(folder) + "/Wavendrift.so";
    void* executable = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(executable, nullptr) << ::dlerror();
    return executable != nullptr ? reinterpret_cast<Function>(::dlsym(executable, name)) : nullptr;
}

using EntryProc = std::int32_t (*)(ComponentParameters*, void*);

struct PropertyInfo
{
    OSStatus status;
    UInt32 size;
    bool writable;
};

inline PropertyInfo propertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                 AudioUnitElement element)
{
    UInt32 size = 0xDEAD;
    Boolean writable = 0xEE;
    const OSStatus status = AudioUnitGetPropertyInfo(unit, id, scope, element, &size, &writable);
    return {status, size, writable != 0};
}

template <typename T>
OSStatus getProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, T& value)
{
    UInt32 size = sizeof(T);
    return AudioUnitGetProperty(unit, id, scope, element, &value, &size);
}

template <typename T>
OSStatus setProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                     const T& value)
{
    return AudioUnitSetProperty(unit, id, scope, element, &value, sizeof(T));
}

inline AudioStreamBasicDescription floatFormat(double rate, UInt32 channels)
{
    return {rate, 0x6C70636Du, 0x29u, 4u, 1u, 4u, channels, 32u, 0u};
}

/** Every property listener call, in order. */
struct ListenerLog
{
    struct Call
    {
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        AudioUnitElement element;
        bool operator==(const Call& other) const
        {
            return id == other.id && scope == other.scope && element == other.element;
        }
    };
    static void record(void* refCon, AudioUnit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element)
    {
        static_cast<ListenerLog*>(refCon)->calls.push_back({id, scope, element});
    }
    std::vector<Call> calls;
};

inline std::ostream& operator<<(std::ostream& out, const ListenerLog::Call& call)
{
    return out << "(" << call.id << ", " << call.scope << ", " << call.element << ")";
}

/** A render callback feeding a reproducible stereo signal; counts its calls. */
struct SignalSource
{
    static OSStatus render(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp* timeStamp, UInt32,
                           UInt32 frames, AudioBufferList* data)
    {
        auto* source = static_cast<SignalSource*>(refCon);
        ++source->calls;
        for (UInt32 b = 0; b < data->mNumberBuffers; ++b)
        {
            auto* samples = static_cast<float*>(data->mBuffers[b].mData);
            if (samples == nullptr || data->mBuffers[b].mDataByteSize < frames * sizeof(float))
                return -50;
            for (UInt32 i = 0; i < frames; ++i)
                samples[i] = sampleAt(timeStamp->mSampleTime + i, b);
        }
        return 0;
    }
    static float sampleAt(double position, UInt32 channel)
    {
        return static_cast<float>(0.5 * std::sin(position * (0.031 + 0.007 * channel)));
    }
    AURenderCallbackStruct asCallback() { return {render, this}; }
    int calls = 0;
};

/** A buffer list of n mono buffers (laid out as the interface's variable-length list). */
template <UInt32 n>
struct BufferList
{
    UInt32 mNumberBuffers = n;
    AudioBuffer mBuffers[n];

    AudioBufferList* get() { return reinterpret_cast<AudioBufferList*>(this); }
};
static_assert(sizeof(BufferList<2>) == 8 + 16 * 2);

/** Host-owned output buffers, one list of two channels. */
struct HostOutput
{
    explicit HostOutput(UInt32 frames) : left(frames), right(frames) { point(frames); }
    void point(UInt32 frames)
    {
        list.mBuffers[0] = {1, frames * 4, left.data()};
        list.mBuffers[1] = {1, frames * 4, right.data()};
    }
    std::vector<float> left;
    std::vector<float> right;
    BufferList<2> list;
};

inline AudioTimeStamp timeAt(double sampleTime)
{
    AudioTimeStamp stamp{};
    stamp.mSampleTime = sampleTime;
    stamp.mFlags = 1; // sample time valid
    return stamp;
}

/** An AU v1 parameter block with room for five arguments after the instance. */
struct ParameterBlock
{
    UInt8 flags = 0;
    UInt8 paramSize = 0;
    SInt16 what = 0;
    UInt32 padding = 0;
    std::int64_t params[6] = {};

    ComponentParameters* get() { return reinterpret_cast<ComponentParameters*>(this); }
};
static_assert(offsetof(ParameterBlock, params) == offsetof(ComponentParameters, params));

inline std::int64_t slotOf(const void* pointer)
{
    return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(pointer));
}

inline std::int64_t slotOf(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

/** The block for a selector with its arguments (integers, floats or pointers). */
template <typename... Arguments>
ParameterBlock blockFor(SInt16 what, ComponentInstance instance, Arguments... arguments)
{
    ParameterBlock block;
    block.what = what;
    block.paramSize = static_cast<UInt8>(8 * sizeof...(Arguments));
    block.params[0] = slotOf(static_cast<const void*>(instance));
    int k = 1;
    auto put = [&](auto argument) {
        using A = decltype(argument);
        if constexpr (std::is_pointer_v<A>)
            block.params[k++] = slotOf(reinterpret_cast<const void*>(argument));
        else if constexpr (std::is_same_v<A, float>)
            block.params[k++] = slotOf(argument);
        else
            block.params[k++] = static_cast<std::int64_t>(argument);
    };
    (put(arguments), ...);
    (void)put; // a selector without arguments
    return block;
}

inline std::string textOf(CFStringRef text)
{
    char buffer[512] = {};
    if (text == nullptr || !CFStringGetCString(text, buffer, sizeof(buffer), kCFStringEncodingUTF8))
        return "(null)";
    return buffer;
}
} // namespace auhost
