#include "platform/PlatformFolder.h"

#include "framework/foundation/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <dlfcn.h>
#include <filesystem>
#include <unistd.h>

namespace d1platform
{
namespace
{
std::string programFolder()
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    return std::filesystem::path(std::string(buffer, static_cast<size_t>(length))).parent_path().string();
}

/** Lays out <name>.vst naming identifier in its Info.plist, with the probe as its executable, and asks it. */
std::string bundleFoundFor(const d1framework::TemporaryFolder& folder, const std::string& name,
                           const std::string& plistIdentifier, const char* askedIdentifier)
{
    const std::string bundle = folder.path(name + ".vst");
    folder.write(name + ".vst/Contents/Info.plist",
                 "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>"
                     + plistIdentifier + "</string></dict></plist>");
    const std::string executable = bundle + "/Contents/" + platformFolderName() + "/" + name + ".so";
    std::filesystem::create_directories(std::filesystem::path(executable).parent_path());
    std::filesystem::copy_file(D1_BUNDLE_PROBE_PATH, executable);
    void* module = ::dlopen(executable.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(module, nullptr) << ::dlerror();
    if (module == nullptr)
        return {};
    using Probe = void (*)(const char*, char*, size_t);
    auto probe = reinterpret_cast<Probe>(::dlsym(module, "probeBundlePath"));
    char path[PATH_MAX] = {};
    probe(askedIdentifier, path, sizeof(path));
    ::dlclose(module);
    return path;
}
} // namespace

TEST(BundleIdentifier, FrameworkTakesItsBundleOnlyWhenInfoPlistNamesTheIdentifier)
{
    d1framework::TemporaryFolder folder;
    EXPECT_EQ(bundleFoundFor(folder, "Matching", "com.example.probe", "com.example.probe"), folder.path("Matching.vst"));
    // Another identifier: no bundle for it, so the host's folder stands in (with a log line).
    EXPECT_EQ(bundleFoundFor(folder, "Other", "com.example.other", "com.example.probe"), programFolder());
}
} // namespace d1platform
