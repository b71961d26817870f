// The plug-in finding its own bundle wherever the bundle is installed.

#include "PluginUnderTest.h"

#include "ChildProcess.h"
#include "PipeIO.h"
#include "SpecialFiles.h"
#include "framework/foundation/SpecialLocation.h"
#include "framework/foundation/TemporaryFolder.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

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

/** How a host, started in workingFolder, loads the plug-in by path: what the plug-in says on
    standard error while the host makes an instance of it, and again (after deleteFirst is
    removed, when given) while it makes a second one. Run in a child ended by a one-minute guard,
    so each load is the first of its file in its process. */
std::string logOfLoadingIn(const fs::path& workingFolder, const std::string& path, const fs::path& deleteFirst = {})
{
    const d1test::GuardedChild child = d1test::runChildWithin(std::chrono::minutes(1), [&](int) {
        if (::chdir(workingFolder.c_str()) != 0)
            return false;
        bool loaded = true;
        for (int i = 0; i < (deleteFirst.empty() ? 1 : 2); ++i)
        {
            if (i == 1 && !fs::remove(deleteFirst))
                return false;
            HostedPlugin plugin;
            std::string error;
            loaded = loaded && plugin.load(path, error) && plugin.getEffect()->numParams == 11;
            if (!error.empty())
                std::fprintf(stderr, "%s\n", error.c_str());
        }
        return loaded;
    });
    EXPECT_TRUE(child.succeeded()) << (child.ended ? "the plug-in did not load: " : "loading did not end: ")
                                   << child.errors;
    return child.errors;
}

/** The lines of a log that hold the text. */
std::vector<std::string> linesWith(const std::string& log, const std::string& text)
{
    std::vector<std::string> found;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    return found;
}
} // namespace

TEST(PluginBundle, FoundUnderAFolderWhoseNameIsNotText)
{
    // "\xe9" is e acute in Latin-1 and no UTF-8; the bytes of the path are all that counts,
    // a newline too.
    d1framework::TemporaryFolder temporary;
    for (const char* folder : { "plugins", "caf\xe9/plug-ins", "new\nline/plug-ins" })
    {
        SCOPED_TRACE(folder);
        const std::string log = logOfLoadingFrom(temporary, folder);
        EXPECT_EQ(log.find("stands in"), std::string::npos) << log;
    }
}

TEST(PluginBundle, AnInfoPlistThatIsNotARegularFileIsRefusedAtOnceAndNamed)
{
    // The plug-in reads its Info.plist while the host makes it. Each load in a child ended by
    // a one-minute guard: a reader waiting for the pipe's writer would wait for good. Refused,
    // the list names no identifier, and the host's folder stands in for the bundle.
    d1framework::TemporaryFolder temporary;
    // Named as the system names it, whatever links lead to the temporary folder.
    const fs::path executable = fs::canonical(copyOfTheBundle(temporary, "plugins"));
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

// A host's VST folder holding a link to the bundle's executable, or to a folder above it, or a
// link to such a link: the plug-in finds its bundle from its own file, links resolved, however
// it was loaded. A file that holds the executable but no bundle around it (a copy, a hard link,
// a link to a copy) stands alone: one line names the folder that file lies in, which is what
// someone must mend, never the folder of a link to it.
TEST(PluginBundle, ALinkToTheExecutableOrAFolderAboveItIsTheBundleItself)
{
    d1framework::TemporaryFolder temporary;
    // Every path below compared as the system names it, whatever links lead to the folder.
    const fs::path root = fs::canonical(temporary.path());
    const fs::path executable = fs::canonical(copyOfTheBundle(temporary, "real"));
    const fs::path platformFolder = executable.parent_path();
    const fs::path bundle = platformFolder.parent_path().parent_path();
    const fs::path vst = root / "vst";
    const fs::path lone = root / "lone";
    fs::create_directories(vst);
    fs::create_directories(lone);
    fs::copy_file(getPluginPath(), lone / "Wavendrift.so");
    fs::create_symlink(executable, vst / "Wavendrift.so");
    fs::create_symlink(fs::relative(executable, vst), vst / "relative.so");
    fs::create_symlink("relative.so", vst / "chain.so");
    fs::create_symlink(platformFolder, vst / "platform");
    fs::create_symlink(platformFolder.parent_path(), vst / "contents");
    fs::create_symlink(bundle, vst / "Wavendrift.vst");
    fs::create_hard_link(executable, vst / "hard.so");
    fs::create_symlink(lone / "Wavendrift.so", vst / "chorus.so");

    struct Case
    {
        const char* what;
        std::string path; // as the host loads it, from the vst folder
        fs::path aloneIn; // the folder the lone file lies in; empty: the bundle is found
        const char* aloneName; // that file's name
    };
    const auto inVst = [&](const std::string& relative) { return (vst / relative).string(); };
    const std::string platformName = platformFolder.filename().string();
    const Case cases[] = {
        { "a link to the executable", inVst("Wavendrift.so"), {}, nullptr },
        { "a relative link to the executable", inVst("relative.so"), {}, nullptr },
        { "a link to a link to the executable", inVst("chain.so"), {}, nullptr },
        { "a link to the executable's folder", inVst("platform/Wavendrift.so"), {}, nullptr },
        { "a link to the Contents folder", inVst("contents/" + platformName + "/Wavendrift.so"), {}, nullptr },
        { "a link to the bundle", inVst("Wavendrift.vst/Contents/" + platformName + "/Wavendrift.so"), {}, nullptr },
        { "a link loaded by a relative path", "./Wavendrift.so", {}, nullptr },
        { "a link to a folder loaded by a relative path", "platform/Wavendrift.so", {}, nullptr },
        { "a hard link, a file of its own beside no bundle", inVst("hard.so"), vst, "hard.so" },
        { "a link to a copy alone", inVst("chorus.so"), lone, "Wavendrift.so" },
        { "a copy alone", (lone / "Wavendrift.so").string(), lone, "Wavendrift.so" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string log = logOfLoadingIn(vst, c.path);
        const std::vector<std::string> alone = linesWith(log, "alone");
        if (c.aloneIn.empty())
        {
            EXPECT_TRUE(alone.empty()) << log;
            EXPECT_TRUE(linesWith(log, "stands in").empty()) << log;
            continue;
        }
        ASSERT_EQ(alone.size(), 1u) << log;
        const std::string said = " holds " + std::string(c.aloneName) + ": " + c.aloneIn.string() + " holds it alone";
        EXPECT_NE(alone.front().find(said), std::string::npos) << alone.front();
    }
}

// The executable deleted while the host holds it loaded (a new version installed over it, or the
// bundle removed): the file is named by the path it had. A bundle is still found; a copy alone is
// still said in one line, naming the file as it was named.
TEST(PluginBundle, AnExecutableDeletedAfterLoadingIsNamedAsItWas)
{
    d1framework::TemporaryFolder temporary;
    const fs::path root = fs::canonical(temporary.path());
    const fs::path executable = copyOfTheBundle(temporary, "bundle");
    const fs::path linked = copyOfTheBundle(temporary, "linked");
    const fs::path lone = root / "lone" / "Wavendrift.so";
    fs::create_directories(lone.parent_path());
    fs::copy_file(getPluginPath(), lone);
    fs::create_symlink(linked, root / "link.so");

    struct Case
    {
        const char* what;
        fs::path loaded; // as the host loads it
        fs::path deleted;
        bool isAlone;
    };
    const Case cases[] = {
        { "the bundle's executable", executable, executable, false },
        { "a copy alone", lone, lone, true },
        { "the executable behind a link, loaded by the link", root / "link.so", linked, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string log = logOfLoadingIn(root, c.loaded.string(), c.deleted);
        EXPECT_EQ(log.find("deleted"), std::string::npos) << log;
        if (!c.isAlone)
        {
            EXPECT_TRUE(linesWith(log, "stands in").empty()) << log;
            continue;
        }
        const std::vector<std::string> alone = linesWith(log, "alone");
        ASSERT_EQ(alone.size(), 1u) << log;
        EXPECT_NE(alone.front().find(" holds Wavendrift.so: " + lone.parent_path().string() + " holds it alone"),
                  std::string::npos)
            << alone.front();
    }
}

// Where the process's maps cannot be read (no /proc), the plug-in finds its file by the path
// the dynamic loader gives, links resolved: a link to the bundle's executable is still the bundle.
TEST(PluginBundle, ALinkToTheExecutableIsTheBundleAlsoWithoutTheProcessMaps)
{
    d1framework::TemporaryFolder temporary;
    const fs::path executable = copyOfTheBundle(temporary, "real");
    const fs::path link = fs::path(temporary.path()) / "Wavendrift.so";
    fs::create_symlink(executable, link);

    // In a child of its own mount namespace, /proc hidden under an empty folder while the host
    // loads the plug-in; 'h' on the result pipe says it was hidden.
    const d1test::GuardedChild child = d1test::runChildWithin(std::chrono::minutes(1), [&](int fd) {
        const bool ownMounts = ::unshare(CLONE_NEWNS) == 0 || ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0;
        // Private first: a mount over /proc must never reach the machine's own namespace.
        if (!ownMounts || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
            return d1test::writeAll(fd, "-", 1);
        const bool hidden = !fs::exists("/proc/self/maps");
        HostedPlugin plugin;
        std::string error;
        const bool loaded = plugin.load(link.string(), error) && plugin.getEffect()->numParams == 11;
        plugin.unload();
        ::umount2("/proc", MNT_DETACH);
        return hidden && loaded && d1test::writeAll(fd, "h", 1);
    });
    if (child.output == "-")
        GTEST_SKIP() << "this system lets no test hide /proc in a mount namespace of its own";
    ASSERT_TRUE(child.succeeded()) << child.errors;
    ASSERT_EQ(child.output, "h");
    EXPECT_TRUE(linesWith(child.errors, "stands in").empty()) << child.errors;
    EXPECT_TRUE(linesWith(child.errors, "alone").empty()) << child.errors;
}
