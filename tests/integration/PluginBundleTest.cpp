// The plug-in finding its own bundle wherever the bundle is installed.

#include "PluginUnderTest.h"

#include "ChildProcess.h"
#include "PipeIO.h"
#include "SpecialFiles.h"
#include "framework/foundation/SpecialLocation.h"
#include "framework/foundation/TemporaryFolder.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

namespace
{
namespace fs = std::filesystem;

/** A copy of the built bundle placed in folder; answers the copy's executable. */
fs::path copyOfTheBundle(const d1framework::TemporaryFolder& temporary, const std::string& folder)
{
    const fs::path executable(getPluginPath());
    const fs::path bundle = executable.parent_path().parent_path().parent_path();
    const fs::path copy = fs::path(temporary.path(folder)) / bundle.filename();
    fs::create_directories(copy);
    fs::copy(bundle, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    return copy / executable.parent_path().parent_path().filename() / executable.parent_path().filename()
           / executable.filename();
}

/** What the plug-in writes on standard error while a host loads it from a copy
    of the built bundle placed in folder. */
std::string logOfLoadingFrom(const d1framework::TemporaryFolder& temporary, const std::string& folder)
{
    const fs::path copiedExecutable = copyOfTheBundle(temporary, folder);

    HostedPlugin plugin;
    std::string error;
    testing::internal::CaptureStderr();
    const bool loaded = plugin.load(copiedExecutable.string(), error);
    plugin.unload();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(loaded) << error;
    return log;
}
} // namespace

TEST(PluginBundle, FoundUnderAFolderWhoseNameIsNotText)
{
    // "\xe9" is e acute in Latin-1 and no UTF-8; the bytes of the path are all that counts.
    d1framework::TemporaryFolder temporary;
    for (const char* folder : { "plugins", "caf\xe9/plug-ins" })
    {
        SCOPED_TRACE(folder);
        const std::string log = logOfLoadingFrom(temporary, folder);
        EXPECT_EQ(log.find("No bundle"), std::string::npos) << log;
    }
}

TEST(PluginBundle, AnInfoPlistThatIsNotARegularFileIsRefusedAtOnceAndNamed)
{
    // The plug-in reads its Info.plist while the host makes it. Each load in a child ended by
    // a one-minute guard: a reader waiting for the pipe's writer would wait for good. Refused,
    // the list names no identifier, and the host's folder stands in for the bundle.
    d1framework::TemporaryFolder temporary;
    const fs::path executable = copyOfTheBundle(temporary, "plugins");
    const std::string info = (executable.parent_path().parent_path() / "Info.plist").string();
    const std::string list = d1framework::TemporaryFolder::read(info);
    std::vector<std::function<bool()>> placements;
    for (const d1test::SpecialFile kind : d1test::specialFiles)
        placements.push_back([=] { return d1test::makeSpecialFile(info, kind); });
    placements.push_back([&] {
        fs::remove_all(info);
        std::ofstream(info) << list << std::string(static_cast<size_t>(d1framework::maxInfoPlistBytes), ' ');
        return fs::file_size(info) > static_cast<uintmax_t>(d1framework::maxInfoPlistBytes);
    });
    for (size_t i = 0; i < placements.size(); ++i)
    {
        SCOPED_TRACE(i < std::size(d1test::specialFiles) ? d1test::nameOf(d1test::specialFiles[i]) : "above the limit");
        ASSERT_TRUE(placements[i]());
        const d1test::GuardedChild child = d1test::runChildWithin(std::chrono::minutes(1), [&](int fd) {
            HostedPlugin plugin;
            std::string error;
            const int32_t numParams = plugin.load(executable.string(), error) ? plugin.getEffect()->numParams : -1;
            plugin.unload();
            return d1test::writeAll(fd, &numParams, sizeof numParams);
        });
        ASSERT_TRUE(child.succeeded()) << (child.ended ? "the child failed" : "loading did not end within a minute")
                                       << ": " << child.errors;
        int32_t numParams = 0;
        ASSERT_EQ(child.output.size(), sizeof numParams);
        std::memcpy(&numParams, child.output.data(), sizeof numParams);
        EXPECT_EQ(numParams, 11);
        EXPECT_NE(child.errors.find(info), std::string::npos) << child.errors;
    }
}
