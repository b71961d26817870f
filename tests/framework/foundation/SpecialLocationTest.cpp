#include "framework/foundation/SpecialLocation.h"

#include "framework/foundation/File.h"
#include "framework/foundation/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <thread>

namespace d1framework
{
namespace
{
/** Sets an environment variable for one test and puts the old value back. */
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* variableName, const char* value) : name(variableName)
    {
        if (const char* old = std::getenv(name))
            previous = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (previous)
            ::setenv(name, previous->c_str(), 1);
        else
            ::unsetenv(name);
    }

private:
    const char* name;
    std::optional<std::string> previous;
};

/** Points the bundle at a folder for one test. */
class ScopedBundle
{
public:
    explicit ScopedBundle(const std::string& path) { setBundlePathOverride(String(path.c_str())); }
    ~ScopedBundle() { setBundlePathOverride(String()); }
};

std::string hostFolder()
{
    char buffer[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    const std::string executable(buffer, length > 0 ? static_cast<size_t>(length) : 0);
    return executable.substr(0, executable.rfind('/'));
}

/** Runs the current test again in program (a copy of this one, or this one by another path)
    started from workingFolder, with the variable set to value; the exit status, or -1 when the
    program could not be run. */
int runThisTestAgain(const std::string& program, const std::string& workingFolder, const char* variable,
                     const char* value)
{
    const std::string filter = std::string("--gtest_filter=SpecialLocation.")
                               + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0)
    {
        if (::chdir(workingFolder.c_str()) != 0 || ::setenv(variable, value, 1) != 0)
            ::_exit(3);
        ::execl(program.c_str(), program.c_str(), filter.c_str(), static_cast<char*>(nullptr));
        ::_exit(4);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
} // namespace

TEST(SpecialLocation, EveryKindAgainstATemporaryHomeAndBundle)
{
    TemporaryFolder home;
    const std::string bundle = home.path("Plugins/Wavendrift.vst");
    home.write("Plugins/Wavendrift.vst/Contents/Resources/knobAnim.png", "png");
    const ScopedBundle pointed(bundle);
    const ScopedEnvironment homeVariable("HOME", home.path().c_str());
    const ScopedEnvironment noDataHome("XDG_DATA_HOME", nullptr);

    struct Case { int kind; std::string expected; };
    const Case cases[] = {
        { -1, "" },
        { 0, "" },
        { 1, "" },
        { localApplicationSupportFolder, "/usr/local/share" },
        { userApplicationSupportFolder, home.path(".local/share") },
        { 4, "" },
        { 5, "" },
        { bundleFolder, bundle },
        { bundleResourcesFolder, bundle + "/Contents/Resources" },
        { folderHoldingBundle, home.path("Plugins/") },
        { 9, "" },
        { 10, "" },
        { 11, "" },
        { temporaryFolder, "/tmp/" },
        { machineApplicationSupportFolder, "/usr/local/share" },
        { 14, "" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(getSpecialLocation(c.kind).toUTF8(), c.expected);
    }

    const String resource = getResourceFilePath(String("knobAnim.png"));
    EXPECT_EQ(resource.toUTF8(), bundle + "/Contents/Resources/knobAnim.png");
    EXPECT_STREQ(getBundleResourceFilePath(String("knobAnim.png")).toUTF8(), resource.toUTF8());
    EXPECT_TRUE(isFile(resource));
}

TEST(SpecialLocation, UserFolderFollowsXdgDataHome)
{
    TemporaryFolder home;
    const ScopedEnvironment homeVariable("HOME", home.path().c_str());
    struct Case { const char* dataHome; std::string expected; };
    const Case cases[] = {
        { "/data/home", "/data/home" },
        { "relative/ignored", home.path(".local/share") },
        { "", home.path(".local/share") },
        { nullptr, home.path(".local/share") },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dataHome != nullptr ? c.dataHome : "unset");
        const ScopedEnvironment dataHome("XDG_DATA_HOME", c.dataHome);
        EXPECT_EQ(getSpecialLocation(userApplicationSupportFolder).toUTF8(), c.expected);
    }
}

TEST(SpecialLocation, BundleOfAnExecutable)
{
    struct Case { const char* executable; const char* bundle; };
    const Case cases[] = {
        { "/L/P/Wavendrift.vst/Contents/x86_64-linux/Wavendrift.so", "/L/P/Wavendrift.vst" },
        { "Wavendrift.vst/Contents/x86_64-linux/Wavendrift.so", "Wavendrift.vst" },
        { "/usr/lib/vst/Wavendrift.so", "" },
        { "/Contents/x86_64-linux/Wavendrift.so", "" },
        { "Contents/x86_64-linux/Wavendrift.so", "" },
        { "Wavendrift.so", "" },
        { "", "" },
        // Folder names from a Latin-1 disk are not UTF-8.
        { "/music/caf\xe9/W.vst/Contents/x86_64-linux/W.so", "/music/caf\xe9/W.vst" },
        { "/p/W\xe9.vst/Contents/x86_64-linux/W\xe9.so", "/p/W\xe9.vst" },
        { "/p/W.vst/Contents\xe9/x86_64-linux/W.so", "" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.executable);
        EXPECT_STREQ(getBundlePathOfExecutable(String(c.executable)).toUTF8(), c.bundle);
    }
}

TEST(SpecialLocation, BundleFoldersKeepBytesThatAreNotText)
{
    const ScopedBundle pointed("/music/caf\xe9/Plug\xe8/W.vst");
    struct Case { int kind; const char* expected; };
    const Case cases[] = {
        { bundleFolder, "/music/caf\xe9/Plug\xe8/W.vst" },
        { bundleResourcesFolder, "/music/caf\xe9/Plug\xe8/W.vst/Contents/Resources" },
        { folderHoldingBundle, "/music/caf\xe9/Plug\xe8/" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        EXPECT_STREQ(getSpecialLocation(c.kind).toUTF8(), c.expected);
    }
    EXPECT_STREQ(getResourceFilePath(String("k\xe9.png")).toUTF8(), "/music/caf\xe9/Plug\xe8/W.vst/Contents/Resources/k\xe9.png");
}

TEST(SpecialLocation, BundleTextIsSafeAcrossThreads)
{
    // Every answer is the caller's own text: one thread replacing the bundle
    // while another drops its copies shares no reference count.
    // Outside a bundle each call logs a line; standard error is left alone so a
    // race report shows.
    setBundlePathOverride(String());
    const String identifier("com.example.wavendrift");
    std::atomic<bool> running { true };
    std::thread reader([&running] {
        while (running.load())
        {
            const String path = getBundlePath();
            const String resource = getResourceFilePath(String("knobAnim.png"));
            EXPECT_FALSE(path.isEmpty());
            EXPECT_TRUE(resource.endsWith("/Contents/Resources/knobAnim.png"));
        }
    });
    std::thread overrider([&running] {
        for (int i = 0; running.load(); ++i)
        {
            const String path(i % 2 == 0 ? "/a/A.vst" : "");
            setBundlePathOverride(path);
            const String copy = getSpecialLocation(folderHoldingBundle);
        }
    });
    for (int i = 0; i < 50; ++i)
        setPluginBundleIdentifier(identifier);
    running = false;
    reader.join();
    overrider.join();
    setBundlePathOverride(String());
    EXPECT_EQ(getBundlePath().toUTF8(), hostFolder());
}

TEST(SpecialLocation, CodeOutsideABundleFallsBackToTheHostAndSaysSo)
{
    // This test program is not inside a bundle. (An identifier of its own: the same stand-in
    // is said only once per process, and other tests of this program ask for theirs.)
    testing::internal::CaptureStderr();
    setPluginBundleIdentifier(String("com.example.wavendrift.outside"));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("com.example.wavendrift.outside"), std::string::npos) << log;
    EXPECT_EQ(getBundlePath().toUTF8(), hostFolder());
    // The code's own file is this program, which the host's folder stands in for.
    EXPECT_TRUE(isBundleStandIn());
    EXPECT_EQ(std::filesystem::path(getOwnExecutablePath().toUTF8()), std::filesystem::read_symlink("/proc/self/exe"));

    {
        const ScopedBundle pointed("/elsewhere/Test.vst");
        EXPECT_STREQ(getBundlePath().toUTF8(), "/elsewhere/Test.vst");
        EXPECT_FALSE(isBundleStandIn());
    }
    EXPECT_EQ(getBundlePath().toUTF8(), hostFolder());
    EXPECT_TRUE(isBundleStandIn());
}

TEST(SpecialLocation, ImposedBundleIsNotSearchedForUntilLifted)
{
    // A tool that names its bundle gets no fallback line when the plug-in registers
    // its identifier; the search happens once the imposed path is lifted.
    testing::internal::CaptureStderr();
    {
        const ScopedBundle pointed("/elsewhere/Test.vst");
        setPluginBundleIdentifier(String("com.example.imposed"));
        EXPECT_STREQ(getBundlePath().toUTF8(), "/elsewhere/Test.vst");
        EXPECT_FALSE(isBundleStandIn());
    }
    const std::string quiet = testing::internal::GetCapturedStderr();
    EXPECT_EQ(quiet, "");

    testing::internal::CaptureStderr();
    EXPECT_EQ(getBundlePath().toUTF8(), hostFolder());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("com.example.imposed"), std::string::npos) << log;
}

TEST(SpecialLocation, TheCodesOwnFileIsNamedByItsAbsolutePathWhenTheProgramWasStartedByARelativeOne)
{
    // In the program started again below, by a path relative to its folder.
    if (std::getenv("D1_OWN_PATH_CHECK") != nullptr)
    {
        EXPECT_EQ(std::filesystem::path(getOwnExecutablePath().toUTF8()),
                  std::filesystem::read_symlink("/proc/self/exe"));
        return;
    }
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string relative = "./" + self.filename().string();
    EXPECT_EQ(runThisTestAgain(relative, self.parent_path().string(), "D1_OWN_PATH_CHECK", "1"), 0)
        << "the program started as " << relative << " named its own file otherwise";
}

// The code's own file is named by the path it lies at, whatever it was started by and whatever
// its name holds; a file deleted while it runs by the path it had.
TEST(SpecialLocation, TheCodesOwnFileIsNamedByThePathItLiesAt)
{
    // In a copy of this program, started below: the variable holds '+' and the path the copy
    // lies at, or '-' and that path for a copy that deletes its own file first.
    if (const char* expected = std::getenv("D1_OWN_FILE_IS"))
    {
        const std::string path = expected + 1;
        if (expected[0] == '-')
        {
            ASSERT_TRUE(std::filesystem::remove(path));
        }
        EXPECT_EQ(std::string(getOwnExecutablePath().toUTF8()), path);
        return;
    }
    const TemporaryFolder folder;
    const std::string named = std::filesystem::canonical(folder.path()).string();
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    std::filesystem::create_directories(named + "/links");
    std::filesystem::create_symlink(named + "/linked/" + program, named + "/links/" + program);
    struct Case
    {
        const char* what;
        std::string copy; // where the program is copied, in the folder
        std::string started; // the path it is started by; empty: the copy's
        bool deletesItself;
    };
    const Case cases[] = {
        { "started through a link", "linked/" + program, named + "/links/" + program, false },
        { "a folder whose name holds a newline", "new\nline/" + program, "", false },
        { "a folder whose name holds what the system writes a newline as", "back\\012slash/" + program, "", false },
        { "a file whose name ends as the system marks a deleted file", program + " (deleted)", "", false },
        { "a file deleted while it runs", "gone/" + program, "", true },
        { "a file that ends so, deleted while it runs", "gone/" + program + " (deleted)", "", true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string copy = named + "/" + c.copy;
        std::filesystem::create_directories(std::filesystem::path(copy).parent_path());
        std::filesystem::copy_file(std::filesystem::read_symlink("/proc/self/exe"), copy);
        const std::string expected = (c.deletesItself ? "-" : "+") + copy;
        EXPECT_EQ(runThisTestAgain(c.started.empty() ? copy : c.started, folder.path(), "D1_OWN_FILE_IS",
                                   expected.c_str()),
                  0)
            << "the copy named its own file otherwise (its output is above)";
    }
}

// Code that no bundle for its identifier holds (a copy of its file alone, or in a bundle whose
// Info.plist names another plug-in): the host stands in, and that is said in one line, once
// however often the plug-in is made, naming where the code lies.
TEST(SpecialLocation, AStandInIsSaidInOneLineOnceNamingWhereTheCodeLies)
{
    // In a copy of this program, started below: each text of the list (one a line) is said.
    if (const char* texts = std::getenv("D1_STAND_IN_SAYS"))
    {
        testing::internal::CaptureStderr();
        for (int i = 0; i < 3; ++i)
            setPluginBundleIdentifier(String("com.example.asked"));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(isBundleStandIn());
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        std::istringstream list(texts);
        for (std::string text; std::getline(list, text);)
            EXPECT_NE(log.find(text), std::string::npos) << "\"" << text << "\" in " << log;
        return;
    }
    const TemporaryFolder folder;
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    struct Case
    {
        const char* what;
        std::string copy; // where the program is copied, in the folder
        const char* plistIdentifier; // an Info.plist for the bundle around the copy; null: none
        std::string texts; // what the line says, one a line
    };
    // The folders as the system names them, whatever links lead to the temporary folder.
    const std::string named = std::filesystem::canonical(folder.path()).string();
    const Case cases[] = {
        { "a copy alone", "Lone/" + program, nullptr,
          named + "/Lone holds it alone\n" + program + "\ncom.example.asked\nwhole bundle folder" },
        { "a bundle naming another plug-in", "Misnamed.vst/Contents/x86_64-linux/" + program, "com.example.other",
          named + "/Misnamed.vst\ncom.example.other\ncom.example.asked\nhost's program stands in" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.plistIdentifier != nullptr)
            folder.write(c.copy.substr(0, c.copy.find('/')) + "/Contents/Info.plist",
                         std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier"
                                     "</key><string>")
                             + c.plistIdentifier + "</string></dict></plist>");
        const std::string copy = folder.path(c.copy);
        std::filesystem::create_directories(std::filesystem::path(copy).parent_path());
        std::filesystem::copy_file(std::filesystem::read_symlink("/proc/self/exe"), copy);
        EXPECT_EQ(runThisTestAgain(copy, folder.path(), "D1_STAND_IN_SAYS", c.texts.c_str()), 0)
            << "the copy said it otherwise (its output is above)";
    }
}

} // namespace d1framework
