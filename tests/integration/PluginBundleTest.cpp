// The plug-in finding its own bundle wherever the bundle is installed.

#include "PluginUnderTest.h"

#include "framework/foundation/TemporaryFolder.h"

#include <filesystem>

namespace
{
namespace fs = std::filesystem;

/** What the plug-in writes on standard error while a host loads it from a copy
    of the built bundle placed in folder. */
std::string logOfLoadingFrom(const d1framework::TemporaryFolder& temporary, const std::string& folder)
{
    const fs::path executable(getPluginPath());
    const fs::path bundle = executable.parent_path().parent_path().parent_path();
    const fs::path copy = fs::path(temporary.path(folder)) / bundle.filename();
    fs::create_directories(copy);
    fs::copy(bundle, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const fs::path copiedExecutable = copy / executable.parent_path().parent_path().filename()
                                      / executable.parent_path().filename() / executable.filename();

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
