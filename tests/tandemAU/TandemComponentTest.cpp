#include "tandemAU/TandemComponent.h"

#include "tandemAU/ComponentBundle.h"
#include "tandemAU/StubBundle.h"
#include "tandemAU/TandemChild.h"
#include "tandemAU/TandemException.h"
#include "tandemAU/VSTPlugIn.h"

#include "framework/foundation/Logging.h"
#include "platform/HostServices.h"
#include "platform/PlatformFolder.h"

#include "PipeIO.h"
#include "SpecialFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace d1tandem;

namespace
{
/** A temporary AU bundle whose executable is the stub effect (a "fat" bundle), beside
    the stub's own test bundle through which the tests configure it. */
class TandemComponentTest : public tandemtest::StubComponentTest
{
protected:
    TandemComponentTest() : StubComponentTest("tandem-component") {}

    void SetUp() override
    {
        StubComponentTest::SetUp();
        stub.configure(&settings);
    }

    void makeBundle(bool canDoMonoIO = false, bool withMonoKey = true, int vstResources = 0,
                    bool copiedExecutable = false)
    {
        tandemtest::StubBundleOptions options;
        options.autoConvertPresets = true;
        options.canDoMonoIO = canDoMonoIO;
        options.withMonoKey = withMonoKey;
        options.vstResources = vstResources;
        options.copiedExecutable = copiedExecutable;
        tandemtest::writeStubComponentBundle(folder, D1_STUB_EFFECT_PATH, options);
    }

    std::unique_ptr<TandemComponent> construct()
    {
        return tandemtest::makeComponent(handle, tandemtest::componentDescription, folder);
    }

    std::string failureOf()
    {
        try
        {
            construct();
        }
        catch (const std::exception& e)
        {
            return e.what();
        }
        return "constructed";
    }
};

TEST_F(TandemComponentTest, AnInfoPlistThatIsNotARegularFileIsRefusedAtOnceAndNamed)
{
    // The options cannot be read, as from a bundle without an Info.plist. Each in a child
    // ended by a one-minute guard: a reader waiting for the pipe's writer would wait for good.
    makeBundle();
    const std::string info = folder + "/Contents/Info.plist";
    for (const d1test::RefusedFile& refused : d1test::refusedFiles(4u << 20))
    {
        SCOPED_TRACE(refused.name);
        ASSERT_TRUE(refused.make(info));
        const d1test::GuardedChild child = tandemtest::runTandemChild([&](int fd) {
            const std::string failure = failureOf();
            return d1test::writeAll(fd, failure.data(), failure.size());
        });
        ASSERT_TRUE(child.succeeded()) << (child.ended ? "the child failed" : "construction did not end within a minute")
                                       << ": " << child.errors;
        EXPECT_EQ(child.output, "Could not get info dictionary for bundle");
        EXPECT_NE(child.errors.find(info), std::string::npos) << child.errors;
    }
}

TEST_F(TandemComponentTest, AFatBundleBuildsAnInstanceAroundItsOwnEffect)
{
    makeBundle();
    auto component = construct();
    EXPECT_EQ(TandemComponent::lookUp(handle), component.get());
    EXPECT_TRUE(component->hasIdleTimer());
    ASSERT_EQ(component->getInputBuses().getBusCount(), 1);
    EXPECT_EQ(component->getInputBuses().getActiveChannels(0), 2);
    ASSERT_EQ(component->getOutputBuses().getBusCount(), 1);
    ASSERT_EQ(component->getChannelInfos().size(), 1u);
    EXPECT_EQ(component->getChannelInfos()[0].inChannels, 2);
    EXPECT_EQ(component->getParameterMapping().getMappedCount(), settings.numParams);
    EXPECT_EQ(component->getFactoryPresets().getCount(), settings.numPrograms);
    EXPECT_EQ(::access((folder + "/Contents/Resources/TDParameters.txt").c_str(), F_OK), 0);
    EXPECT_EQ(::access((folder + "/Contents/Resources/TDFactoryPresets.txt").c_str(), F_OK), 0);
    EXPECT_EQ(component->getLatencySeconds(), 0.0);

    // Lifecycle: initialise resumes, uninitialise suspends, reset only in the global scope.
    component->initialize();
    EXPECT_TRUE(component->getVST().isResumed());
    EXPECT_EQ(component->reset(1), -10866);
    EXPECT_EQ(component->reset(0), 0);
    EXPECT_EQ(component->getLastRenderSampleTime(), TandemComponent::unsetSampleTime);
    EXPECT_TRUE(component->getVST().isResumed());
    component->uninitialize();
    EXPECT_FALSE(component->getVST().isResumed());

    // The idle timer sends effIdle from the main loop.
    EXPECT_TRUE(tandemtest::idleUntil([this] { return stub.received(effIdle); }));

    component.reset();
    EXPECT_TRUE(TandemComponent::isKnown(handle));
    EXPECT_EQ(TandemComponent::lookUp(handle), nullptr);
    EXPECT_TRUE(stub.received(effClose));
}

TEST_F(TandemComponentTest, WhileAnInstanceLivesTheFrameworksLinesOfOtherThreadsWaitForItsIdleTick)
{
    // The effect's code logs through the framework on the host's threads as well, render
    // threads among them: while any instance lives, not only the first or the last made.
    makeBundle();
    const auto frameworkLineElsewhere = [] {
        testing::internal::CaptureStderr();
        std::thread other([] { d1framework::logMessage("a line of the framework"); });
        other.join();
        return testing::internal::GetCapturedStderr();
    };
    auto first = construct();
    int secondHandleTarget = 0;
    auto second = tandemtest::makeComponent(reinterpret_cast<AudioComponentInstance>(&secondHandleTarget),
                                            tandemtest::componentDescription, folder);
    // (Written at once, the line would never come to the idle tick: the test ends there.)
    ASSERT_EQ(frameworkLineElsewhere(), "");
    std::string idled;
    EXPECT_TRUE(tandemtest::idleUntilLogged("a line of the framework\n", idled)) << idled.substr(0, 2000);
    first.reset();
    ASSERT_EQ(frameworkLineElsewhere(), "");
    idled.clear();
    EXPECT_TRUE(tandemtest::idleUntilLogged("a line of the framework\n", idled)) << idled.substr(0, 2000);
    second.reset();
    EXPECT_EQ(frameworkLineElsewhere(), "a line of the framework\n");
}

TEST_F(TandemComponentTest, MonoConfigurationsWithCanDoMonoIO)
{
    makeBundle(true);
    auto component = construct();
    const auto& infos = component->getChannelInfos();
    ASSERT_EQ(infos.size(), 4u);
    const std::pair<int, int> expected[] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(infos[i].inChannels, expected[i].first) << i;
        EXPECT_EQ(infos[i].outChannels, expected[i].second) << i;
    }
}

TEST_F(TandemComponentTest, FailedConstructionsLeaveNothingBehind)
{
    struct Case
    {
        bool withMonoKey;
        int vstResources;
        std::int32_t flags;
        std::int32_t numInputs;
        std::int32_t numOutputs;
        const char* message;
    };
    const Case cases[] = {
        {false, 0, 0x10, 2, 2, "Missing key in dictionary"},
        {true, 2, 0x10, 2, 2, "Found more than one VST bundle or alias in resources"},
        {true, 0, 0, 2, 2, "VST does not support processReplacing()"},
        {true, 0, 0x10, 33, 2, "VST has too many inputs"},
        {true, 0, 0x10, 2, 33, "VST has too many outputs"},
    };
    for (const Case& c : cases)
    {
        std::system(("rm -rf '" + folder + "'").c_str());
        makeBundle(false, c.withMonoKey, c.vstResources);
        settings.flags = c.flags;
        settings.numInputs = c.numInputs;
        settings.numOutputs = c.numOutputs;
        stub.configure(&settings);
        EXPECT_EQ(failureOf(), c.message);
        EXPECT_TRUE(TandemComponent::isKnown(handle));
        EXPECT_EQ(TandemComponent::lookUp(handle), nullptr) << c.message;
        // No idle timer was left behind: pumping the main loop sends the effect nothing.
        tandemtest::idleFor(60);
        EXPECT_FALSE(stub.received(effIdle)) << c.message;
    }
}

TEST_F(TandemComponentTest, OneVSTResourceIsLoadedInsteadOfTheBundlesOwnExecutable)
{
    makeBundle();
    // Only the resource can provide the effect: the bundle keeps no executable of its own.
    const std::string executables = folder + "/Contents/" + d1platform::platformFolderName();
    ASSERT_EQ(::unlink((executables + "/Tandem.so").c_str()), 0);
    ASSERT_EQ(::symlink(stub.getFolder().c_str(), (folder + "/Contents/Resources/Effect.vst").c_str()), 0);
    auto component = construct();
    EXPECT_EQ(TandemComponent::lookUp(handle), component.get());
    EXPECT_EQ(component->getParameterMapping().getMappedCount(), settings.numParams);
    EXPECT_TRUE(stub.received(effOpen));
}

TEST_F(TandemComponentTest, AReadOnlyBundleStillInstantiates)
{
    // The unprivileged user below may not enter the folders around the build tree (a
    // checkout in root's 0700 home): the bundle carries a copy of the stub, not a link.
    makeBundle(false, true, 0, true);
    const std::string resources = folder + "/Contents/Resources";
    // Everything readable (and the preset roots searchable) by an unprivileged user,
    // but the resources folder writable by no one.
    ASSERT_EQ(std::system(("chmod -R a+rX '" + root + "'").c_str()), 0);
    ASSERT_EQ(::chmod(resources.c_str(), 0555), 0);
    const std::int32_t numParams = settings.numParams, numPrograms = settings.numPrograms;
    const std::string copy = folder + "/Contents/" + d1platform::platformFolderName() + "/Tandem.so";
    const auto check = [&] {
        if (::access(resources.c_str(), W_OK) == 0)
            return 3;
        // The copy is a module of its own, set up here as the stub is; the component then
        // finds it loaded.
        void* const module = ::dlopen(copy.c_str(), RTLD_NOW);
        const auto configure =
            module != nullptr ? reinterpret_cast<StubConfigureProc>(::dlsym(module, "stubConfigure")) : nullptr;
        if (configure == nullptr)
            return 5;
        configure(&settings);
        int result = 4;
        try
        {
            auto component = construct();
            const bool filled = component->getParameterMapping().getMappedCount() == numParams
                                && component->getFactoryPresets().getCount() == numPrograms;
            const bool nothingWritten = ::access((resources + "/TDParameters.txt").c_str(), F_OK) != 0;
            result = filled && nothingWritten ? 0 : 1;
        }
        catch (...)
        {
        }
        ::dlclose(module);
        return result;
    };
    if (::access(resources.c_str(), W_OK) != 0)
    {
        EXPECT_EQ(check(), 0);
        return;
    }
    // Root ignores file modes: construct as an unprivileged user in a child process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(check());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "cannot drop root privileges here, so a read-only bundle cannot be shown";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: still writable, 5: the stub's copy not loaded, 4: construction threw, "
                                         "1: wrong contents";
}
} // namespace

namespace
{
TEST(TandemComponentChorusTest, TheChorusInACopyOfItsBundle)
{
    const tandemtest::TemporaryDataFolder data("tandem-chorus");
    const std::string folder = data.getPath() + "/Wavendrift.vst";
    ASSERT_EQ(tandemtest::copyChorusBundle(folder), 0);
    int handleTarget = 0;
    const auto handle = reinterpret_cast<AudioComponentInstance>(&handleTarget);
    const auto component = tandemtest::makeComponent(handle, tandemtest::componentDescription, folder,
                                                     "Pelmora Sound Laboratories: Wavendrift");
    EXPECT_EQ(component->getParameterMapping().getMappedCount(), 11);
    EXPECT_EQ(::access((folder + "/Contents/Resources/TDParameters.txt").c_str(), F_OK), 0);
    // The chorus keeps no program names: no factory preset has a name to be listed by,
    // and the current preset is the unnamed user preset.
    EXPECT_EQ(component->getFactoryPresets().getCount(), 0);
    EXPECT_EQ(component->getCurrentPresetNumber(), -1);
    EXPECT_EQ(CFStringGetLength(component->getCurrentPresetName()), 0);
    ASSERT_EQ(component->getInputBuses().getBusCount(), 1);
    EXPECT_EQ(component->getInputBuses().getActiveChannels(0), 2);
}
} // namespace
