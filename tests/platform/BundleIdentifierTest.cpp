#include "platform/PlatformFolder.h"

#include "ChildProcess.h"
#include "PipeIO.h"
#include "SpecialFiles.h"
#include "framework/foundation/SpecialLocation.h"
#include "framework/foundation/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>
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

std::string infoPlistNaming(const std::string& identifier)
{
    return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>" + identifier
           + "</string></dict></plist>";
}

/** Lays out <name>.vst with the probe as its executable (its Info.plist is the caller's) and asks it. */
std::string bundleFoundIn(const d1framework::TemporaryFolder& folder, const std::string& name, const char* askedIdentifier)
{
    const std::string bundle = folder.path(name + ".vst");
    const std::string executable = bundle + "/Contents/" + platformFolderName() + "/" + name + ".so";
    std::filesystem::create_directories(std::filesystem::path(executable).parent_path());
    std::filesystem::copy_file(D1_BUNDLE_PROBE_PATH, executable,
                               std::filesystem::copy_options::overwrite_existing);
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

/** Lays out <name>.vst naming identifier in its Info.plist, with the probe as its executable, and asks it. */
std::string bundleFoundFor(const d1framework::TemporaryFolder& folder, const std::string& name,
                           const std::string& plistIdentifier, const char* askedIdentifier)
{
    folder.write(name + ".vst/Contents/Info.plist", infoPlistNaming(plistIdentifier));
    return bundleFoundIn(folder, name, askedIdentifier);
}
} // namespace

TEST(BundleIdentifier, FrameworkTakesItsBundleOnlyWhenInfoPlistNamesTheIdentifier)
{
    d1framework::TemporaryFolder folder;
    EXPECT_EQ(bundleFoundFor(folder, "Matching", "com.example.probe", "com.example.probe"), folder.path("Matching.vst"));
    // Another identifier: no bundle for it, so the host's folder stands in (with a log line).
    EXPECT_EQ(bundleFoundFor(folder, "Other", "com.example.other", "com.example.probe"), programFolder());
}

TEST(BundleIdentifier, AnInfoPlistThatIsNotARegularFileIsRefusedAtOnceAndNamed)
{
    // Each in a child ended by a one-minute guard: a reader waiting for the pipe's writer
    // would wait for good. Refused, the list names no identifier: the host's folder stands in.
    d1framework::TemporaryFolder folder;
    const std::string info = folder.path("Odd.vst/Contents/Info.plist");
    std::vector<std::function<bool()>> placements;
    for (const d1test::SpecialFile kind : d1test::specialFiles)
        placements.push_back([=] { return d1test::makeSpecialFile(info, kind); });
    // Padded past its limit, a list that names the identifier.
    placements.push_back([&] {
        const std::string list = infoPlistNaming("com.example.probe");
        std::filesystem::remove_all(info);
        folder.write("Odd.vst/Contents/Info.plist",
                     list + std::string(static_cast<size_t>(d1framework::maxInfoPlistBytes) + 1 - list.size(), ' '));
        return std::filesystem::file_size(info) == static_cast<uintmax_t>(d1framework::maxInfoPlistBytes) + 1;
    });
    for (size_t i = 0; i < placements.size(); ++i)
    {
        SCOPED_TRACE(i < std::size(d1test::specialFiles) ? d1test::nameOf(d1test::specialFiles[i]) : "above the limit");
        ASSERT_TRUE(placements[i]());
        const d1test::GuardedChild child = d1test::runChildWithin(std::chrono::minutes(1), [&](int fd) {
            const std::string found = bundleFoundIn(folder, "Odd", "com.example.probe");
            return d1test::writeAll(fd, found.data(), found.size());
        });
        ASSERT_TRUE(child.succeeded()) << (child.ended ? "the child failed" : "the call did not return within a minute")
                                       << ": " << child.errors;
        EXPECT_EQ(child.output, programFolder());
        EXPECT_NE(child.errors.find(info), std::string::npos) << child.errors;
    }
}
} // namespace d1platform
