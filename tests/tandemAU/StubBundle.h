#pragma once

// Test helpers of the driver tests: a bundle laid out around the stub effect (or the
// built chorus), and a host that records what the effect asks of it.

#include "platform/AudioUnitInterface.h"
#include "platform/CoreFoundation.h"
#include "platform/PlatformFolder.h"
#include "tandemAU/StubEffect.h"
#include "tandemAU/VSTHost.h"
#include "tandemAU/VSTPlugIn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace tandemtest
{
/** The description the tests give an AU component around the stub effect or the chorus:
    'aufx' 'Tdrc' 'Lkmr'. */
constexpr AudioComponentDescription componentDescription = {0x61756678, 0x54647263, 0x4C6B6D72, 0, 0};

inline CFBundleRef makeBundle(const std::string& folder)
{
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(folder.data()),
                                                           static_cast<CFIndex>(folder.size()), true);
    CFBundleRef bundle = CFBundleCreate(nullptr, url);
    CFRelease(url);
    return bundle;
}

/** The built chorus's bundle folder: three components above its executable. */
inline std::string chorusBundleFolder()
{
    std::string path = D1_PLUGIN_PATH;
    for (int i = 0; i < 3; ++i)
        path = path.substr(0, path.rfind('/'));
    return path;
}

/** Copies the built chorus's bundle to the folder; the shell's status, 0 when copied. */
inline int copyChorusBundle(const std::string& folder)
{
    return std::system(("cp -r '" + chorusBundleFolder() + "' '" + folder + "'").c_str());
}

/** A temporary bundle "Stub.vst" whose executable is the given stub module; the
    executable is loaded and its control functions looked up. Holds its own reference
    to the bundle, so a driver never unloads the stub while a test runs. */
class StubBundle final
{
public:
    explicit StubBundle(const char* stubPath)
    {
        char pattern[] = "/tmp/tandem-stub-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        root = made != nullptr ? made : "/tmp";
        folder = root + "/Stub.vst";
        const std::string executables = folder + "/Contents/" + d1platform::platformFolderName();
        EXPECT_EQ(std::system(("mkdir -p '" + executables + "'").c_str()), 0);
        EXPECT_EQ(::symlink(stubPath, (executables + "/Stub.so").c_str()), 0);
        bundle = makeBundle(folder);
        EXPECT_NE(bundle, nullptr);
        configure = lookUp<StubConfigureProc>("stubConfigure");
        entryUsed = lookUp<StubEntryUsedProc>("stubEntryUsed");
        versionAnswer = lookUp<StubVersionAnswerProc>("stubVersionAnswer");
        callCount = lookUp<StubCallCountProc>("stubCallCount");
        callAt = lookUp<StubCallAtProc>("stubCallAt");
        callHost = lookUp<StubCallHostProc>("stubCallHost");
        value = lookUp<StubValueProc>("stubValue");
        setValue = lookUp<StubSetValueProc>("stubSetValue");
        programName = lookUp<StubProgramNameProc>("stubProgramName");
        setProgramName = lookUp<StubSetProgramNameProc>("stubSetProgramName");
        currentProgram = lookUp<StubCurrentProgramProc>("stubCurrentProgram");
        lastChunkSize = lookUp<StubLastChunkSizeProc>("stubLastChunkSize");
        sizeWindowAnswer = lookUp<StubSizeWindowAnswerProc>("stubSizeWindowAnswer");
        midiCount = lookUp<StubMidiCountProc>("stubMidiCount");
        midiAt = lookUp<StubMidiAtProc>("stubMidiAt");
        lastTimeInfo = lookUp<StubLastTimeInfoProc>("stubLastTimeInfo");
        lastInputSilent = lookUp<StubLastInputSilentProc>("stubLastInputSilent");
        editorWindow = lookUp<StubEditorWindowProc>("stubEditorWindow");
        blocksWhileSuspended = lookUp<StubBlocksWhileSuspendedProc>("stubBlocksWhileSuspended");
    }

    ~StubBundle()
    {
        if (bundle != nullptr)
            CFRelease(bundle);
        std::system(("rm -rf '" + root + "'").c_str());
    }

    StubBundle(const StubBundle&) = delete;
    StubBundle& operator=(const StubBundle&) = delete;

    /** The stub set up as settings say, then opened through the driver with the host. */
    std::unique_ptr<d1tandem::VSTPlugIn> open(d1tandem::VSTHost& host, const stubeffect::Settings& settings,
                                              float sampleRate = 44100.0f, std::int32_t blockSize = 512)
    {
        configure(&settings);
        auto plugIn = std::make_unique<d1tandem::VSTPlugIn>(host, bundle, sampleRate, blockSize);
        plugIn->open();
        return plugIn;
    }

    /** The opcodes the effect received from call number first on, in order (setParameter as -1). */
    std::vector<std::int32_t> opcodes(std::int32_t first = 0) const
    {
        std::vector<std::int32_t> result;
        for (std::int32_t i = first; i < callCount(); ++i)
            result.push_back(callAt(i).opcode);
        return result;
    }

    /** How many calls of the opcode the effect received. */
    int count(std::int32_t opcode) const
    {
        int result = 0;
        for (std::int32_t i = 0; i < callCount(); ++i)
            result += callAt(i).opcode == opcode ? 1 : 0;
        return result;
    }

    bool received(std::int32_t opcode) const { return count(opcode) > 0; }

    /** Whether the effect received the opcode with this float argument. */
    bool received(std::int32_t opcode, float opt) const
    {
        for (std::int32_t i = 0; i < callCount(); ++i)
            if (callAt(i).opcode == opcode && callAt(i).opt == opt)
                return true;
        return false;
    }

    CFBundleRef bundle = nullptr;
    StubConfigureProc configure = nullptr;
    StubEntryUsedProc entryUsed = nullptr;
    StubVersionAnswerProc versionAnswer = nullptr;
    StubCallCountProc callCount = nullptr;
    StubCallAtProc callAt = nullptr;
    StubCallHostProc callHost = nullptr;
    StubValueProc value = nullptr;
    StubSetValueProc setValue = nullptr;
    StubProgramNameProc programName = nullptr;
    StubSetProgramNameProc setProgramName = nullptr;
    StubCurrentProgramProc currentProgram = nullptr;
    StubLastChunkSizeProc lastChunkSize = nullptr;
    StubSizeWindowAnswerProc sizeWindowAnswer = nullptr;
    StubMidiCountProc midiCount = nullptr;
    StubMidiAtProc midiAt = nullptr;
    StubLastTimeInfoProc lastTimeInfo = nullptr;
    StubLastInputSilentProc lastInputSilent = nullptr;
    StubEditorWindowProc editorWindow = nullptr;
    StubBlocksWhileSuspendedProc blocksWhileSuspended = nullptr;

    /** The "Stub.vst" folder. */
    const std::string& getFolder() const { return folder; }

private:
    template <typename Proc>
    Proc lookUp(const char* name)
    {
        CFStringRef text = CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8);
        void* function = CFBundleGetFunctionPointerForName(bundle, text);
        CFRelease(text);
        EXPECT_NE(function, nullptr) << name;
        return reinterpret_cast<Proc>(function);
    }

    std::string root;
    std::string folder;
};

/** A host that answers like the AU component and records the calls it gets. */
class RecordingHost final : public d1tandem::VSTHost
{
public:
    void getVendor(d1tandem::VSTPlugIn&, char* text) override { std::strcpy(text, "Larkmoor Softworks"); }
    void getProduct(d1tandem::VSTPlugIn&, char* text) override { std::strcpy(text, "Tandem"); }
    std::int32_t getVersion(d1tandem::VSTPlugIn&) override { return 0x10000; }
    bool canDo(d1tandem::VSTPlugIn&, const char* text) override { return std::strcmp(text, "sizeWindow") == 0; }
    VstTimeInfo* getTimeInfo(d1tandem::VSTPlugIn&, std::int32_t) override { return nullptr; }
    void beginEdit(d1tandem::VSTPlugIn&, std::int32_t index) override { record("beginEdit", index); }
    void automate(d1tandem::VSTPlugIn&, std::int32_t index, float) override { record("automate", index); }
    void endEdit(d1tandem::VSTPlugIn&, std::int32_t index) override { record("endEdit", index); }
    bool isIOPinConnected(d1tandem::VSTPlugIn&, bool, std::int32_t) override { return pinsConnected; }
    void idle(d1tandem::VSTPlugIn&) override { record("idle", 0); }
    void updateDisplay(d1tandem::VSTPlugIn&) override { record("updateDisplay", 0); }
    void resizeWindow(d1tandem::VSTPlugIn&, std::int32_t width, std::int32_t height) override
    {
        record("resizeWindow", width * 10000 + height);
    }

    void record(const char* what, std::int32_t argument) { calls.push_back(std::string(what) + " " + std::to_string(argument)); }

    bool pinsConnected = true;
    std::vector<std::string> calls;
};

/** The built chorus, opened through the driver at 44.1 kHz in blocks of 512 for each
    test, with a recording host. */
class OpenChorusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bundle = makeBundle(chorusBundleFolder());
        ASSERT_NE(bundle, nullptr);
        plugIn = std::make_unique<d1tandem::VSTPlugIn>(host, bundle, 44100.0f, 512);
        plugIn->open();
    }

    void TearDown() override
    {
        plugIn.reset();
        if (bundle != nullptr)
            CFRelease(bundle);
    }

    RecordingHost host;
    CFBundleRef bundle = nullptr;
    std::unique_ptr<d1tandem::VSTPlugIn> plugIn;
};
} // namespace tandemtest
