/*
 * Checks the fileManager functions against real files in a fresh TemporaryFolder per test: the
 * statuses of lookup, creation, naming and deletion, reading and writing forks at offsets,
 * resolving symbolic links, and finding the user domain's audio folder. Calls that could block for
 * good, such as opening a pipe, run in a child process ended by a one-minute guard, and their
 * results come back through a pipe as raw bytes. A check that needs write permission to be denied
 * runs as an unprivileged user, since root can write anywhere.
 */
#include "platform/FileManager.h"

#include "framework/foundation/TemporaryFolder.h"
#include "ChildProcess.h"
#include "PipeIO.h"
#include "SpecialFiles.h"
#include "UnprivilegedUser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace d1platform
{
namespace
{
// Uses EXPECT rather than ASSERT, so a failed lookup marks the test failed but still returns the
// FileRef it has, and the caller goes on.
FileRef refOf(const std::string& path)
{
    FileRef item;
    EXPECT_EQ(fileManager::makeRef(path.c_str(), item), fileStatus::noError) << path;
    return item;
}

/** Sets an environment variable for one test. */
class ScopedEnvironment
{
public:
    // Keeps the old value only when the variable was set, so the destructor can tell a variable
    // that was unset from one that held an empty string; the last argument of setenv replaces any
    // value already there.
    ScopedEnvironment(const char* newName, const std::string& value) : name(newName)
    {
        if (const char* old = std::getenv(name))
            previous = old, hadValue = true;
        ::setenv(name, value.c_str(), 1);
    }
    // Puts back the saved value, or removes the variable if there was none before, so later tests
    // see the environment unchanged.
    ~ScopedEnvironment()
    {
        if (hadValue)
            ::setenv(name, previous.c_str(), 1);
        else
            ::unsetenv(name);
    }

private:
    // Only the pointer is kept, so the caller's string must live as long as this object; the tests
    // pass string literals.
    const char* name;
    std::string previous;
    bool hadValue = false;
};
} // namespace

// Every special file kind is tried with all three access modes, and each pair gets its own child,
// so one open that blocks fails only its own case.
TEST(FileManager, OnlyARegularFileHasAForkAndItOpensWithoutWaiting)
{
    // Each in a child ended by a one-minute guard: an open that waited for a pipe's other
    // end would wait for good.
    d1framework::TemporaryFolder folder;
    const std::string path = folder.path("odd");
    for (const d1test::SpecialFile kind : d1test::specialFiles)
        for (const ForkAccess access : { ForkAccess::read, ForkAccess::write, ForkAccess::readWrite })
        {
            SCOPED_TRACE(testing::Message() << d1test::nameOf(kind) << ", access " << static_cast<int>(access));
            ASSERT_TRUE(d1test::makeSpecialFile(path, kind));
            // The child writes the status and then the fork number, raw and in that order; the
            // parent reads them back in the same order.
            const d1test::GuardedChild child = d1test::runChildWithin(std::chrono::minutes(1), [&](int fd) {
                // Starts at -1, so the later check that it is still -1 fails if openFork stores
                // any other number on refusal.
                int fork = -1;
                const OSStatus status = fileManager::openFork(FileRef { path }, access, fork);
                return d1test::writeAll(fd, &status, sizeof status) && d1test::writeAll(fd, &fork, sizeof fork);
            });
            ASSERT_TRUE(child.succeeded()) << (child.ended ? "the child failed" : "the open did not end within a minute");
            OSStatus status = fileStatus::noError;
            int fork = 0;
            // Anything other than exactly the two values means the child stopped partway or wrote
            // extra bytes, so the memcpy calls below would read the wrong data.
            ASSERT_EQ(child.output.size(), sizeof status + sizeof fork);
            std::memcpy(&status, child.output.data(), sizeof status);
            std::memcpy(&fork, child.output.data() + sizeof status, sizeof fork);
            EXPECT_NE(status, fileStatus::noError);
            EXPECT_EQ(fork, -1);
        }
}

// A missing absolute path and a missing child name both give fileNotFound, but a relative path
// gives parameterError instead.
TEST(FileManager, StatusesOfLookupAndCreation)
{
    d1framework::TemporaryFolder folder;
    const FileRef root = refOf(folder.path());
    FileRef item;
    EXPECT_EQ(fileManager::makeRef(folder.path("missing").c_str(), item), fileStatus::fileNotFound);
    EXPECT_EQ(fileManager::makeChildRef(root, u"missing", item), fileStatus::fileNotFound);
    EXPECT_EQ(fileManager::makeRef("relative/path", item), fileStatus::parameterError);

    FileRef created;
    // The out reference is optional: the first call fills it, and the later calls pass nullptr and
    // get only a status.
    ASSERT_EQ(fileManager::createFile(root, u"Warm.aupreset", &created), fileStatus::noError);
    EXPECT_EQ(created.path, folder.path("Warm.aupreset"));
    EXPECT_EQ(fileManager::createFile(root, u"Warm.aupreset", nullptr), fileStatus::duplicateName);
    ASSERT_EQ(fileManager::createFolder(root, u"Presets", &created), fileStatus::noError);
    EXPECT_TRUE(fileManager::isFolder(created));
    EXPECT_EQ(fileManager::createFolder(root, u"Presets", nullptr), fileStatus::duplicateName);
    EXPECT_EQ(fileManager::makeChildRef(root, u"Presets", item), fileStatus::noError);

    // Each bad name is tried through both createFile and makeChildRef, so both calls must keep the
    // same name rules.
    struct Case { const char* what; std::u16string name; };
    const Case badNames[] = {
        { "empty", u"" },
        { "slash", u"a/b" },
        { "dot dot", u".." },
        { "lone surrogate", std::u16string(1, static_cast<char16_t>(0xD800)) },
        { "more than 255 units", std::u16string(256, u'a') },
        // 200 units, but 400 bytes of UTF-8: more than the file system holds (logged).
        { "more than 255 bytes", std::u16string(200, static_cast<char16_t>(0x00E9)) },
    };
    for (const Case& c : badNames)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fileManager::createFile(root, c.name, nullptr), fileStatus::badName);
        EXPECT_EQ(fileManager::makeChildRef(root, c.name, item), fileStatus::badName);
    }
    // 255 'z' units are 255 bytes of UTF-8, which is inside both the unit limit and the byte
    // limit, so this is the longest name that can succeed.
    const std::u16string longest(255, u'z');
    EXPECT_EQ(fileManager::createFile(root, longest, nullptr), fileStatus::noError);

    FileRef file = refOf(folder.path("Warm.aupreset"));
    // Creating an item under a file, not a folder, gives notAFolder and not fileNotFound.
    EXPECT_EQ(fileManager::createFile(file, u"inside", nullptr), fileStatus::notAFolder);
    std::u16string name;
    EXPECT_EQ(fileManager::getName(file, name), fileStatus::noError);
    EXPECT_EQ(name, u"Warm.aupreset");
    FileRef parent;
    EXPECT_EQ(fileManager::getParent(file, parent), fileStatus::noError);
    EXPECT_EQ(parent.path, folder.path());

    // The folder still holds Warm.aupreset, Presets and the 255-unit file, so it gives busy. A
    // second delete of the same file gives fileNotFound.
    EXPECT_EQ(fileManager::deleteItem(refOf(folder.path())), fileStatus::busy); // not empty
    EXPECT_EQ(fileManager::deleteItem(file), fileStatus::noError);
    EXPECT_EQ(fileManager::deleteItem(file), fileStatus::fileNotFound);
}

// The parent gets 0755 so the unprivileged user can reach it. The locked folder gets 0555, so it
// can be read and entered but not written to.
TEST(FileManager, ReadOnlyFolderRefusesNewItems)
{
    d1framework::TemporaryFolder folder;
    std::filesystem::create_directories(folder.path("locked"));
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.path("locked").c_str(), 0555), 0);
    const FileRef locked = refOf(folder.path("locked"));
    const auto check = [&locked] {
        return fileManager::createFile(locked, u"new", nullptr) == fileStatus::accessDenied
               && fileManager::createFolder(locked, u"new", nullptr) == fileStatus::accessDenied;
    };
    // Root writes into read-only folders: the check runs as an unprivileged user.
    const int status = d1test::runAsUnprivilegedUser([&check] { return check() ? 0 : 1; });
    ::chmod(folder.path("locked").c_str(), 0755);
    // Permissions are put back before this check, so the folder is left writable on the skip path
    // as well.
    if (status == d1test::cannotDropPrivileges)
        GTEST_SKIP() << "cannot drop root privileges here, so a read-only folder cannot be shown";
    EXPECT_EQ(status, 0);
}

// writeFork and readFork take the fork, an offset and a count, and report how many bytes they
// moved.
TEST(FileManager, ForksReadWriteAndSize)
{
    d1framework::TemporaryFolder folder;
    FileRef file;
    ASSERT_EQ(fileManager::createFile(refOf(folder.path()), u"data", &file), fileStatus::noError);
    int fork = -1;
    ASSERT_EQ(fileManager::openFork(file, ForkAccess::write, fork), fileStatus::noError);
    size_t written = 0;
    EXPECT_EQ(fileManager::writeFork(fork, 0, 5, "hello", &written), fileStatus::noError);
    EXPECT_EQ(written, 5u);
    EXPECT_EQ(fileManager::closeFork(fork), fileStatus::noError);

    ASSERT_EQ(fileManager::openFork(file, ForkAccess::read, fork), fileStatus::noError);
    uint64_t size = 0;
    EXPECT_EQ(fileManager::getForkSize(fork, size), fileStatus::noError);
    EXPECT_EQ(size, 5u);
    char buffer[8] = {};
    size_t read = 0;
    // Reading 3 bytes from offset 1 of "hello" gives bytes 1 to 3, which are "ell".
    EXPECT_EQ(fileManager::readFork(fork, 1, 3, buffer, &read), fileStatus::noError);
    EXPECT_EQ(std::string(buffer, read), "ell");
    // From offset 3 only 2 of the 8 bytes asked for exist. The call still stores "lo" and sets
    // read to 2, but answers endOfFile, so a short read is not noError.
    EXPECT_EQ(fileManager::readFork(fork, 3, 8, buffer, &read), fileStatus::endOfFile);
    EXPECT_EQ(std::string(buffer, read), "lo");
    EXPECT_EQ(fileManager::closeFork(fork), fileStatus::noError);

    // A folder cannot be opened as a fork. The missing file's reference is built directly, without
    // makeRef, so that openFork itself has to report fileNotFound.
    EXPECT_EQ(fileManager::openFork(refOf(folder.path()), ForkAccess::read, fork), fileStatus::parameterError);
    FileRef missing { folder.path("gone") };
    EXPECT_EQ(fileManager::openFork(missing, ForkAccess::read, fork), fileStatus::fileNotFound);
}

// second points to first, which points to Real.vst, so the chain is two links long. loopA and
// loopB point at each other.
TEST(FileManager, AliasesResolveThroughChains)
{
    d1framework::TemporaryFolder folder;
    std::filesystem::create_directories(folder.path("Real.vst/Contents"));
    std::filesystem::create_directory_symlink(folder.path("Real.vst"), folder.path("first"));
    std::filesystem::create_symlink(folder.path("first"), folder.path("second"));
    std::filesystem::create_symlink(folder.path("nowhere"), folder.path("dangling"));
    std::filesystem::create_symlink(folder.path("loopB"), folder.path("loopA"));
    std::filesystem::create_symlink(folder.path("loopA"), folder.path("loopB"));

    FileRef target;
    bool isFolder = false;
    bool wasAliased = false;
    ASSERT_EQ(fileManager::resolveAlias(refOf(folder.path("second")), target, isFolder, wasAliased), fileStatus::noError);
    // A resolved alias is compared with the canonical path because resolving follows every link,
    // while an item that is not an alias comes back with its path as given.
    EXPECT_EQ(target.path, std::filesystem::canonical(folder.path("Real.vst")).string());
    EXPECT_TRUE(isFolder);
    EXPECT_TRUE(wasAliased);

    ASSERT_EQ(fileManager::resolveAlias(refOf(folder.path("Real.vst")), target, isFolder, wasAliased), fileStatus::noError);
    EXPECT_EQ(target.path, folder.path("Real.vst"));
    EXPECT_FALSE(wasAliased);

    EXPECT_EQ(fileManager::resolveAlias(refOf(folder.path("dangling")), target, isFolder, wasAliased), fileStatus::fileNotFound);
    // A link cycle ends with fileNotFound, the same status as a dangling link, rather than
    // resolving forever.
    EXPECT_EQ(fileManager::resolveAlias(refOf(folder.path("loopA")), target, isFolder, wasAliased), fileStatus::fileNotFound);
}

// XDG_DATA_HOME is pointed at the temporary folder for this test only, so the user domain's audio
// folder becomes <folder>/Audio. The lookup reports fileNotFound until that folder exists.
TEST(FileManager, AudioFolderOfTheUserDomain)
{
    d1framework::TemporaryFolder folder;
    const ScopedEnvironment dataHome("XDG_DATA_HOME", folder.path());
    FileRef audio;
    EXPECT_EQ(fileManager::findFolder(Domain::user, fourCharCode("adio"), audio), fileStatus::fileNotFound);
    std::filesystem::create_directories(folder.path("Audio"));
    ASSERT_EQ(fileManager::findFolder(Domain::user, fourCharCode("adio"), audio), fileStatus::noError);
    EXPECT_EQ(audio.path, folder.path("Audio"));
    EXPECT_EQ(fileManager::findFolder(Domain::user, fourCharCode("pref"), audio), fileStatus::fileNotFound);
}

} // namespace d1platform
