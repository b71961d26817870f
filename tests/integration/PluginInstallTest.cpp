// The bundle installed as a user installs it: into a VST folder that hosts scan for
// every *.so, or as a lone copy of its executable.

#include "PluginUnderTest.h"
#include "StandardErrorPipe.h"

#include "framework/foundation/TemporaryFolder.h"
#include "platform/AudioUnitInterface.h"

#include <link.h>
#include <spawn.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

extern char** environ;

namespace
{
namespace fs = std::filesystem;

const fs::path& bundlePath()
{
    static const fs::path bundle = fs::path(getPluginPath()).parent_path().parent_path().parent_path();
    return bundle;
}

/** Runs a shell command line with HOME set to home; its exit status, or -1. */
int runWithHome(const std::string& commandLine, const std::string& home)
{
    std::vector<std::string> settings { "HOME=" + home, "PATH=/usr/bin:/bin" };
    std::vector<char*> environment;
    for (std::string& setting : settings)
        environment.push_back(setting.data());
    environment.push_back(nullptr);
    const char* arguments[] = { "/bin/sh", "-c", commandLine.c_str(), nullptr };
    pid_t child = 0;
    if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char**>(arguments), environment.data()) != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

/** A name that matches \.so(\.[0-9]+)*$ ("x.so", "x.so.1", "x.so.1.2"): what a host's scan
    tries as a plug-in (Qt-based hosts take "*.so.N" for a library too). */
bool isNamedAsLibrary(std::string name)
{
    // Version numbers off the end, one ".N" at a time, then ".so" must remain.
    for (size_t dot = name.rfind('.'); dot != std::string::npos && dot + 1 < name.size()
                                       && name.find_first_not_of("0123456789", dot + 1) == std::string::npos;
         dot = name.rfind('.'))
        name.erase(dot);
    return name.size() >= 3 && name.compare(name.size() - 3, 3, ".so") == 0;
}

/** Every file below folder named as a library. */
std::vector<fs::path> libraryNamedFilesBelow(const fs::path& folder)
{
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory() && isNamedAsLibrary(entry.path().filename().string()))
            found.push_back(entry.path());
    return found;
}

using AUFactory = AudioComponentPlugInInterface* (*)(const AudioComponentDescription*);

/** How many copies of the host-services library this process has loaded. */
int loadedHostServicesCopies()
{
    int count = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* counted) {
            if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "d1audiounit.services") != nullptr)
                ++*static_cast<int*>(counted);
            return 0;
        },
        &count);
    return count;
}
using ComponentEntry = std::int32_t (*)(ComponentParameters*, void*);

/** The host-services calls an Audio Unit host makes, looked up in the library. */
struct AudioUnitHostCalls
{
    explicit AudioUnitHostCalls(void* services)
        : registerBundle(reinterpret_cast<OSStatus (*)(const char*, UInt32*)>(
              dlsym(services, "D1AudioComponentRegisterBundle"))),
          findNext(reinterpret_cast<AudioComponent (*)(AudioComponent, const AudioComponentDescription*)>(
              dlsym(services, "AudioComponentFindNext"))),
          instanceNew(reinterpret_cast<OSStatus (*)(AudioComponent, AudioComponentInstance*)>(
              dlsym(services, "AudioComponentInstanceNew"))),
          dispose(reinterpret_cast<OSStatus (*)(AudioComponentInstance)>(
              dlsym(services, "AudioComponentInstanceDispose"))),
          idle(reinterpret_cast<void (*)()>(dlsym(services, "D1AudioComponentIdle")))
    {
    }

    bool isComplete() const { return registerBundle && findNext && instanceNew && dispose && idle; }

    OSStatus (*registerBundle)(const char*, UInt32*);
    AudioComponent (*findNext)(AudioComponent, const AudioComponentDescription*);
    OSStatus (*instanceNew)(AudioComponent, AudioComponentInstance*);
    OSStatus (*dispose)(AudioComponentInstance);
    void (*idle)();
};
} // namespace

TEST(PluginInstall, TheVstFolderHoldsExactlyOnePluginFile)
{
    d1framework::TemporaryFolder home;
    // The README's command line.
    ASSERT_EQ(runWithHome("mkdir -p ~/.vst && cp -r '" + bundlePath().string() + "' ~/.vst/", home.path()), 0);

    const fs::path installed = fs::path(home.path(".vst")) / bundlePath().filename();
    const fs::path executables = installed / "Contents" / fs::path(getPluginPath()).parent_path().filename();
    EXPECT_EQ(libraryNamedFilesBelow(home.path(".vst")), std::vector<fs::path> { executables / "Wavendrift.so" });
    EXPECT_TRUE(fs::is_regular_file(executables / "d1audiounit.services"));

    HostedPlugin plugin;
    std::string error;
    ASSERT_TRUE(plugin.load((executables / "Wavendrift.so").string(), error)) << error;
    EXPECT_EQ(plugin.getEffect()->numParams, 11);
}

TEST(PluginInstall, ALoneExecutableListsItsParametersAndRendersFiniteAudio)
{
    d1framework::TemporaryFolder folder;
    const std::string lone = folder.path("Wavendrift.so");
    fs::copy_file(getPluginPath(), lone);

    HostedPlugin plugin;
    std::string error;
    ASSERT_TRUE(plugin.load(lone, error)) << error;
    AEffect* effect = plugin.getEffect();
    ASSERT_EQ(effect->numParams, 11);
    for (int i = 0; i < effect->numParams; ++i)
        EXPECT_FALSE(plugin.getParameterName(i).empty()) << i;
    EXPECT_EQ(plugin.getParameterName(10), "Widen");

    plugin.start(48000.0, 256);
    const StereoBuffer input = makePluckedChord(48000.0, 0.5);
    const StereoBuffer output = renderInBlocks(effect, input, { 256 });
    double energy = 0.0;
    for (const std::vector<float>* channel : { &output.left, &output.right })
        for (float sample : *channel)
        {
            ASSERT_TRUE(std::isfinite(sample));
            energy += double(sample) * sample;
        }
    EXPECT_GT(energy, 0.0);
    plugin.stop();
}

TEST(PluginInstall, ALoneExecutablesAudioUnitEntriesAnswerErrors)
{
    d1framework::TemporaryFolder folder;
    const std::string lone = folder.path("Wavendrift.so");
    fs::copy_file(getPluginPath(), lone);
    void* module = dlopen(lone.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();

    const auto factory = reinterpret_cast<AUFactory>(dlsym(module, "TandemV2Factory"));
    ASSERT_NE(factory, nullptr);
    const AudioComponentDescription chorus { 0x61756678, 0x57764472, 0x506C6D72, 0, 0 }; // aufx WvDr Plmr
    // Said at once, but never waiting on a standard error that takes nothing (a full pipe
    // nobody reads): the answer comes at once, a few seconds are room enough.
    const d1test::GuardedChild withStandardErrorFull = d1test::runChildWithin(std::chrono::seconds(10), [&](int) {
        d1test::pipeStandardError(true);
        return factory(&chorus) == nullptr;
    });
    EXPECT_TRUE(withStandardErrorFull.succeeded()) << "ended " << withStandardErrorFull.ended << ", status "
                                                   << withStandardErrorFull.status;
    // Without the library no idle call will ever come to write a line.
    testing::internal::CaptureStderr();
    EXPECT_EQ(factory(&chorus), nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Audio Unit host services not available"), std::string::npos) << said;

    ComponentParameters open {};
    open.what = -1; // Open
    open.paramSize = sizeof(open.params[0]);
    for (const char* name : { "TandemEntry", "TandemViewEntry" })
    {
        SCOPED_TRACE(name);
        const auto entry = reinterpret_cast<ComponentEntry>(dlsym(module, name));
        ASSERT_NE(entry, nullptr);
        // A failure status, never a crash, and the same answer again.
        EXPECT_EQ(entry(&open, nullptr), -3000);
        EXPECT_EQ(entry(&open, nullptr), -3000);
    }
    dlclose(module);
}

TEST(PluginInstall, AnAudioUnitHostThatOpensTheLibraryByItsPathGetsAWorkingInstance)
{
    d1framework::TemporaryFolder home;
    ASSERT_EQ(runWithHome("cp -r '" + bundlePath().string() + "' ~/", home.path()), 0);
    const fs::path installed = fs::path(home.path()) / bundlePath().filename();
    const fs::path library
        = installed / "Contents" / fs::path(getPluginPath()).parent_path().filename() / "d1audiounit.services";
    // Instances write their parameter mapping into the bundle and their presets below XDG_DATA_HOME.
    setenv("XDG_DATA_HOME", home.path("data").c_str(), 1);

    void* services = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(services, nullptr) << dlerror();
    // Known to the dynamic loader by its SONAME, as a host or component linked with it names it.
    void* bySoname = dlopen("libd1audiounit.so.1", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(bySoname, services);
    if (bySoname != nullptr)
        dlclose(bySoname);
    const AudioUnitHostCalls host(services);
    ASSERT_TRUE(host.isComplete());

    UInt32 count = 0;
    ASSERT_EQ(host.registerBundle(installed.c_str(), &count), 0);
    ASSERT_EQ(count, 1u);
    const AudioComponentDescription anyEffect { 0x61756678, 0, 0, 0, 0 };
    AudioComponent component = host.findNext(nullptr, &anyEffect);
    ASSERT_NE(component, nullptr);
    AudioComponentInstance instance = nullptr;
    ASSERT_EQ(host.instanceNew(component, &instance), 0);
    EXPECT_NE(instance, nullptr);
    EXPECT_EQ(host.dispose(instance), 0);
    // The host's main-thread idle, which also frees the instance's idle timer.
    host.idle();
    // The plug-in's entries used the host's copy.
    EXPECT_EQ(loadedHostServicesCopies(), 1);
}

// Entries called for the first time on several threads at once link the library once:
// one copy, the one beside the module, and every call gets its factory record.
TEST(PluginInstall, EntriesFirstCalledOnManyThreadsLinkOneCopyOfTheLibrary)
{
    d1framework::TemporaryFolder home;
    ASSERT_EQ(runWithHome("cp -r '" + bundlePath().string() + "' ~/", home.path()), 0);
    const fs::path executables
        = fs::path(home.path()) / bundlePath().filename() / "Contents" / fs::path(getPluginPath()).parent_path().filename();
    void* module = dlopen((executables / "Wavendrift.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    const auto factory = reinterpret_cast<AUFactory>(dlsym(module, "TandemV2Factory"));
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(loadedHostServicesCopies(), 0);

    const AudioComponentDescription chorus { 0x61756678, 0x57764472, 0x506C6D72, 0, 0 }; // aufx WvDr Plmr
    constexpr int numThreads = 8;
    AudioComponentPlugInInterface* records[numThreads] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < numThreads; ++i)
        threads.emplace_back([&, i] { records[i] = factory(&chorus); });
    for (std::thread& thread : threads)
        thread.join();
    for (AudioComponentPlugInInterface* record : records)
    {
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->Close(record), 0); // frees the record
    }
    EXPECT_EQ(loadedHostServicesCopies(), 1);
    dlclose(module);
}

// A link in the VST folder to the executable of a bundle installed elsewhere, as Linux plug-ins
// are often installed: the Audio Unit entries find the host-services library in the bundle, beside
// the executable's own file, not beside the link, and an instance finds its bundle through it.
TEST(PluginInstall, ALinkToTheExecutableHasWorkingAudioUnitEntries)
{
    d1framework::TemporaryFolder home;
    ASSERT_EQ(runWithHome("cp -r '" + bundlePath().string() + "' ~/ && mkdir ~/.vst && ln -s ~/'"
                              + bundlePath().filename().string() + "/Contents/"
                              + fs::path(getPluginPath()).parent_path().filename().string()
                              + "/Wavendrift.so' ~/.vst/",
                          home.path()),
              0);
    const fs::path installed = fs::path(home.path()) / bundlePath().filename();
    setenv("XDG_DATA_HOME", home.path("data").c_str(), 1);
    void* module = dlopen(home.path(".vst/Wavendrift.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();

    const auto factory = reinterpret_cast<AUFactory>(dlsym(module, "TandemV2Factory"));
    ASSERT_NE(factory, nullptr);
    const AudioComponentDescription chorus { 0x61756678, 0x57764472, 0x506C6D72, 0, 0 }; // aufx WvDr Plmr
    testing::internal::CaptureStderr();
    AudioComponentPlugInInterface* record = factory(&chorus);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(record, nullptr) << said;
    EXPECT_EQ(said.find("not available"), std::string::npos) << said;
    EXPECT_EQ(record->Close(record), 0);
    EXPECT_EQ(loadedHostServicesCopies(), 1);

    // A host of Audio Units in the same process registers the bundle; its instance runs the
    // code already loaded through the link.
    void* services = dlopen("libd1audiounit.so.1", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(services, nullptr);
    const AudioUnitHostCalls host(services);
    ASSERT_TRUE(host.isComplete());
    UInt32 count = 0;
    ASSERT_EQ(host.registerBundle(installed.c_str(), &count), 0);
    ASSERT_EQ(count, 1u);
    AudioComponent component = host.findNext(nullptr, &chorus);
    ASSERT_NE(component, nullptr);
    AudioComponentInstance instance = nullptr;
    testing::internal::CaptureStderr();
    const OSStatus made = host.instanceNew(component, &instance);
    host.idle(); // writes the instance's log
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(made, 0) << log;
    EXPECT_NE(log.find("Found my image (" + fs::canonical(installed).string() + "/"), std::string::npos) << log;
    EXPECT_EQ(host.dispose(instance), 0);
    host.idle();
    dlclose(services);
    dlclose(module);
}
