#pragma once

// Test helpers for AU components: a temporary folder that stands for the user's data
// folder while it lives, an AU bundle in it whose "fat" executable is the stub effect,
// a component built around a bundle folder, and the fixture the stub component suites share.

#include "platform/HostServices.h"
#include "platform/PlatformFolder.h"
#include "tandemAU/MacOSException.h"
#include "tandemAU/StubBundle.h"
#include "tandemAU/TandemComponent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <string>
#include <type_traits>
#include <thread>
#include <unistd.h>

namespace tandemtest
{
/** A fresh folder under /tmp, set as XDG_DATA_HOME (where user presets go) until it is
    removed with everything in it, read-only parts included. */
class TemporaryDataFolder final
{
public:
    explicit TemporaryDataFolder(const std::string& prefix)
    {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        const char* made = ::mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        path = made != nullptr ? pattern : "/tmp";
        ::setenv("XDG_DATA_HOME", path.c_str(), 1);
    }

    ~TemporaryDataFolder()
    {
        ::unsetenv("XDG_DATA_HOME");
        // A timer removed off the main thread is freed by the next main-loop pump.
        D1AudioComponentIdle();
        if (path != "/tmp")
            std::system(("chmod -R u+w '" + path + "'; rm -rf '" + path + "'").c_str());
    }

    TemporaryDataFolder(const TemporaryDataFolder&) = delete;
    TemporaryDataFolder& operator=(const TemporaryDataFolder&) = delete;

    const std::string& getPath() const { return path; }

private:
    std::string path;
};

/** The TDConfig options and resources of a stub component's bundle. */
struct StubBundleOptions
{
    bool canDoMonoIO = false;
    bool presetIsFXB = false;
    bool updateNameOnLoad = false;
    const char* mapping = nullptr; // TDParameters.txt; the effect's default mapping when null
    bool autoConvertPresets = false;
    bool withMonoKey = true; // false: no CanDoMonoIO key at all
    int vstResources = 0; // empty "EffectN.vst" folders among the resources
    // A copy of the stub as the executable instead of a link into the build tree: for a
    // process of another user, who may not enter the folders the build tree lies in.
    bool copiedExecutable = false;
};

inline std::string configOption(const char* key, bool value)
{
    return std::string("<key>") + key + "</key>" + (value ? "<true/>" : "<false/>") + "\n";
}

/** Writes (over whatever was there) an AU bundle at folder whose executable is the stub
    effect at stubPath. */
inline void writeStubComponentBundle(const std::string& folder, const char* stubPath,
                                     const StubBundleOptions& options = {})
{
    std::system(("rm -rf '" + folder + "'").c_str());
    const std::string executables = folder + "/Contents/" + d1platform::platformFolderName();
    ASSERT_EQ(std::system(("mkdir -p '" + executables + "' '" + folder + "/Contents/Resources'").c_str()), 0);
    if (options.copiedExecutable)
        ASSERT_EQ(std::system(("cp '" + std::string(stubPath) + "' '" + executables + "/Tandem.so'").c_str()), 0);
    else
        ASSERT_EQ(::symlink(stubPath, (executables + "/Tandem.so").c_str()), 0);
    std::ofstream(folder + "/Contents/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "<key>CFBundleExecutable</key><string>Tandem</string>\n<key>TDConfig</key><dict>\n"
        << configOption("AutoConvertPresets", options.autoConvertPresets)
        << configOption("PresetIsFXB", options.presetIsFXB)
        << configOption("UpdateNameOnLoad", options.updateNameOnLoad)
        << (options.withMonoKey ? configOption("CanDoMonoIO", options.canDoMonoIO) : "")
        << "</dict>\n</dict>\n</plist>\n";
    if (options.mapping != nullptr)
        std::ofstream(folder + "/Contents/Resources/TDParameters.txt") << options.mapping;
    for (int i = 0; i < options.vstResources; ++i)
        ASSERT_EQ(
            std::system(("mkdir -p '" + folder + "/Contents/Resources/Effect" + std::to_string(i) + ".vst'").c_str()),
            0);
}

/** A component of the bundle at folder; construction failures throw as they do for a host. */
inline std::unique_ptr<d1tandem::TandemComponent> makeComponent(AudioComponentInstance handle,
                                                                const AudioComponentDescription& description,
                                                                const std::string& folder,
                                                                const char* name = "Larkmoor: Wavendrift")
{
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(folder.data()),
                                                           static_cast<CFIndex>(folder.size()), true);
    struct Release
    {
        CFURLRef url;
        ~Release() { CFRelease(url); }
    } release{url};
    return std::make_unique<d1tandem::TandemComponent>(handle, &description, name, url);
}

/** The status a component call answers: the one it returns (0 when it returns none),
    or the refusal it throws; any other exception fails the test. */
template <typename Call>
OSStatus statusOf(Call&& call)
{
    try
    {
        if constexpr (std::is_void_v<decltype(call())>)
            call();
        else
            return call();
    }
    catch (const d1tandem::MacOSException& e)
    {
        return e.getStatus();
    }
    catch (const std::exception& e)
    {
        ADD_FAILURE() << "unexpected exception: " << e.what();
        return -32767;
    }
    return 0;
}

/** Pumps the main loop every 5 ms for about so many milliseconds, as a host idling its
    main thread does. */
inline void idleFor(int milliseconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < until)
    {
        D1AudioComponentIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

/** Pumps the main loop every 5 ms until done() answers true, as a host idling its main
    thread does; false when it still does not after a minute. The minute only guards
    against a wait that would never end: a loaded machine may run the timers late, never
    early. */
template <typename Done>
bool idleUntil(Done done)
{
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > guard)
            return false;
        D1AudioComponentIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

/** Pumps the main loop as idleUntil does until done() answers true, adding what the pumping
    writes to standard error to log; false when it still does not after a minute. Every pump
    is caught: a line the idle tick writes in a pump left uncaught would be lost. */
template <typename Done>
bool idleLoggingUntil(Done done, std::string& log)
{
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > guard)
            return false;
        testing::internal::CaptureStderr();
        D1AudioComponentIdle();
        log += testing::internal::GetCapturedStderr();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

/** Pumps the main loop until text appears in what the pumping writes to standard error,
    which is added to log (idleLoggingUntil). */
inline bool idleUntilLogged(const std::string& text, std::string& log)
{
    return idleLoggingUntil([&] { return log.find(text) != std::string::npos; }, log);
}

/** A test of a component around the stub effect: the stub, set up through its own test
    bundle, a temporary data folder for each test with the path of a "Tandem.component"
    bundle in it (laid out by the test), and a handle for the component. */
class StubComponentTest : public ::testing::Test
{
protected:
    /** folderPrefix names the temporary data folders. */
    explicit StubComponentTest(const char* folderPrefix) : folderPrefix(folderPrefix) {}

    void SetUp() override
    {
        data = std::make_unique<TemporaryDataFolder>(folderPrefix);
        root = data->getPath();
        folder = root + "/Tandem.component";
    }

    void TearDown() override { data.reset(); }

    /** Pumps the main loop (idleLoggingUntil) until the component's next idle tick has run
        to its end (the stub has one more effIdle, the tick's last step): the tick's report
        is then all in log. False when no tick has ended after a minute (the caller ends the
        test: ASSERT). */
    bool idleOneTick(std::string& log)
    {
        const int idlesBefore = stub.count(effIdle);
        return idleLoggingUntil([&] { return stub.count(effIdle) != idlesBefore; }, log);
    }

    int handleTarget = 0;
    AudioComponentInstance handle = reinterpret_cast<AudioComponentInstance>(&handleTarget);
    StubBundle stub{D1_STUB_EFFECT_PATH};
    stubeffect::Settings settings;
    std::unique_ptr<TemporaryDataFolder> data;
    std::string root;
    std::string folder;

private:
    const char* const folderPrefix;
};
} // namespace tandemtest
