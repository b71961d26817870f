/*
 * These tests check File's path handling and the free file functions on real trees built in a
 * TemporaryFolder. Paths turn backslashes into slashes and keep every byte, UTF-8 or not. The
 * existence checks do not follow dangling links. deleteFile treats only a missing entry as
 * success. copyFile keeps the target intact when it cannot copy, carries permissions over and
 * leaves no temporary entry. copyDirectoryTo refuses targets inside the source and copies links as
 * links. Copies that could block on a pipe run in a child process with a time limit.
 */
#include "framework/foundation/File.h"

#include "framework/foundation/TemporaryFolder.h"
#include "ChildProcess.h"
#include "PipeIO.h"
#include "UnprivilegedUser.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace d1framework
{
namespace
{
namespace fs = std::filesystem;

// Builds the String from the C string, so the text ends at the first zero byte.
String str(const std::string& text)
{
    return String(text.c_str());
}

// Returns the sorted file names in one folder, which lets tests prove that no extra entry, such as
// a temporary file, is left behind.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

TEST(File, NameRules)
{
    struct Case
    {
        const char* given;
        const char* path;
        const char* extension;
        const char* fileName;
        const char* fileNameWithoutExtension;
        const char* parent;
    };
    // getExtension looks for the last dot in the whole path, not just in the name. For
    // "dir.d/file" it finds the dot at index 3 and returns ".d/file", while the name "file" has no
    // dot. With no separator, the parent is the path itself, as "plain" shows. A trailing slash
    // gives an empty name and parent "/a".
    const Case cases[] = {
        { "C:\\a\\b.txt", "C:/a/b.txt", ".txt", "b.txt", "b", "C:/a" },
        { "dir.d/file", "dir.d/file", ".d/file", "file", "file", "dir.d" },
        { "plain", "plain", "", "plain", "plain", "plain" },
        { "/a/b.tar.gz", "/a/b.tar.gz", ".gz", "b.tar.gz", "b.tar", "/a" },
        { "/a/", "/a/", "", "", "", "/a" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.given);
        const File file { String(c.given) };
        // The stored path has each backslash replaced by a slash, so "C:\\a\\b.txt" reads back as
        // "C:/a/b.txt".
        EXPECT_STREQ(file.getPath().toUTF8(), c.path);
        EXPECT_STREQ(file.getExtension().toUTF8(), c.extension);
        EXPECT_STREQ(file.getFileName(false).toUTF8(), c.fileName);
        EXPECT_STREQ(file.getFileName(true).toUTF8(), c.fileNameWithoutExtension);
        EXPECT_STREQ(file.getParentDirectory().toUTF8(), c.parent);
    }
}

TEST(File, PathsKeepBytesThatAreNotText)
{
    // Latin-1 names from an old disk: "\xe9" and "\xe8" are not UTF-8.
    struct Case
    {
        const char* given;
        const char* path;
        const char* extension;
        const char* fileName;
        const char* fileNameWithoutExtension;
        const char* parent;
    };
    // Each case mixes separators with high bytes; the expected results differ from the input only
    // where a backslash became a slash.
    const Case cases[] = {
        { "/music/caf\xe9/x.txt", "/music/caf\xe9/x.txt", ".txt", "x.txt", "x", "/music/caf\xe9" },
        { "C:\\caf\xe9\\b\xe8.t\xfft", "C:/caf\xe9/b\xe8.t\xfft", ".t\xfft", "b\xe8.t\xfft", "b\xe8", "C:/caf\xe9" },
        { "\xff\xfe", "\xff\xfe", "", "\xff\xfe", "\xff\xfe", "\xff\xfe" },
        { "/a/\xc3", "/a/\xc3", "", "\xc3", "\xc3", "/a" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        const File file { String(c.given) };
        EXPECT_STREQ(file.getPath().toUTF8(), c.path);
        EXPECT_STREQ(file.getExtension().toUTF8(), c.extension);
        EXPECT_STREQ(file.getFileName(false).toUTF8(), c.fileName);
        EXPECT_STREQ(file.getFileName(true).toUTF8(), c.fileNameWithoutExtension);
        EXPECT_STREQ(file.getParentDirectory().toUTF8(), c.parent);
    }

    const File latin { String("/music/caf\xe9/x.txt") };
    // The old extension ".txt" is replaced byte for byte, and the new one may itself contain a
    // non-UTF-8 byte.
    EXPECT_STREQ(latin.withExtension(String(".w\xe9v")).getPath().toUTF8(), "/music/caf\xe9/x.w\xe9v");
    EXPECT_STREQ(File(String("/caf\xe9")).getChildFile(String("n\xe8")).toUTF8(), "/caf\xe9/n\xe8");
    // Backslashes in the argument are turned into slashes before the comparison, but the bytes
    // must match exactly, so a path that differs in one byte or is only a prefix of this one does
    // not match.
    EXPECT_TRUE(latin.isSamePath(String("\\music\\caf\xe9\\x.txt")));
    EXPECT_FALSE(latin.isSamePath(String("/music/caf\xe8/x.txt")));
    EXPECT_FALSE(latin.isSamePath(String("/music/caf")));
    // Unlike isSamePath, != compares the argument as given, so only an identical spelling counts
    // as equal.
    EXPECT_TRUE(latin != String("/music/caf\xe8/x.txt"));
    EXPECT_FALSE(latin != String("/music/caf\xe9/x.txt"));
}

TEST(File, ChildExtensionAndComparison)
{
    // With or without a trailing separator, the child is joined with exactly one slash.
    EXPECT_STREQ(File(String("/a/")).getChildFile(String("x")).toUTF8(), "/a/x");
    EXPECT_STREQ(File(String("/a")).getChildFile(String("x")).toUTF8(), "/a/x");
    EXPECT_STREQ(File(String("C:\\a\\")).getChildFile(String("x")).toUTF8(), "C:/a/x");

    EXPECT_STREQ(File(String("a/b.txt")).withExtension(String(".png")).getPath().toUTF8(), "a/b.png");
    EXPECT_STREQ(File(String("a/b")).withExtension(String(".png")).getPath().toUTF8(), "a/b.png");
    // Following the last-dot rule, "a.d/b" loses everything from the dot at index 1, so ".x"
    // replaces ".d/b" and the result is "a.x".
    EXPECT_STREQ(File(String("a.d/b")).withExtension(String(".x")).getPath().toUTF8(), "a.x");

    const File file { String("C:\\a") };
    EXPECT_TRUE(file.isSamePath(String("C:\\a")));
    EXPECT_TRUE(file.isSamePath(String("C:/a")));
    EXPECT_FALSE(file.isSamePath(String("C:/b")));
    // The path is stored as "C:/a", so != against the backslash spelling is true even though
    // isSamePath accepts it.
    EXPECT_TRUE(file != String("C:\\a"));
    EXPECT_FALSE(file != String("C:/a"));
}

TEST(File, HasSameContent)
{
    TemporaryFolder folder;
    // b is an exact copy of a, c differs only at byte 2500, d only by one extra byte, and e1 and
    // e2 are both empty.
    const std::string big(3000, 'q');
    std::string differentLate = big;
    differentLate[2500] = 'r';
    const String a = str(folder.write("a", big));
    const String b = str(folder.write("b", big));
    const String c = str(folder.write("c", differentLate));
    const String d = str(folder.write("d", big + "!"));
    const String empty1 = str(folder.write("e1", ""));
    const String empty2 = str(folder.write("e2", ""));

    EXPECT_TRUE(File(a).hasSameContent(b));
    EXPECT_FALSE(File(a).hasSameContent(c));
    EXPECT_FALSE(File(a).hasSameContent(d));
    EXPECT_TRUE(File(empty1).hasSameContent(empty2));
    EXPECT_FALSE(File(a).hasSameContent(str(folder.path("missing"))));
    // A folder compared with itself is false: only two readable files can have the same content.
    EXPECT_FALSE(File(str(folder.path())).hasSameContent(str(folder.path())));
}

TEST(File, WhatExistsAtAPath)
{
    TemporaryFolder folder;
    const std::string file = folder.write("file", "12345");
    const std::string hidden = folder.write(".hidden", "");
    fs::create_directory(folder.path("sub"));
    // A link whose target does not exist, used below to check that a dangling link counts as
    // nothing there.
    fs::create_symlink(folder.path("nowhere"), folder.path("dangling"));

    // A size of -1 marks cases whose size is not checked, since a folder has no meaningful file
    // size here.
    struct Case { std::string path; bool exists, directory, isAFile; int64_t size; };
    const Case cases[] = {
        { file, true, false, true, 5 },
        { hidden, true, false, true, 0 },
        { folder.path("sub"), true, true, false, -1 },
        { folder.path("missing"), false, false, false, 0 },
        { folder.path("dangling"), false, false, false, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        // For a dangling link all three checks are false, so they look through the link to its
        // missing target.
        EXPECT_EQ(fileExists(str(c.path)), c.exists);
        EXPECT_EQ(isDirectory(str(c.path)), c.directory);
        EXPECT_EQ(isDirectoryPath(str(c.path)), c.directory);
        EXPECT_EQ(isFile(str(c.path)), c.isAFile);
        if (c.size >= 0)
        {
            EXPECT_EQ(getFileSize(str(c.path)), c.size);
        }
    }

    EXPECT_TRUE(isHiddenFile(str(hidden), false));
    // A name that starts with a dot counts as hidden even when the path ends with a separator.
    EXPECT_TRUE(isHiddenFile(String("a/.folder/"), true));
    EXPECT_FALSE(isHiddenFile(str(file), false));
    EXPECT_STREQ(getPathSeparatorString().toUTF8(), "/");
    EXPECT_EQ(getPathSeparator(), '/');
}

TEST(File, CreateDirectoryMakesOneLevelOnly)
{
    TemporaryFolder folder;
    // The second call fails because the folder now exists, and a missing parent is not created
    // along the way.
    EXPECT_TRUE(createDirectory(str(folder.path("new"))));
    EXPECT_FALSE(createDirectory(str(folder.path("new"))));
    EXPECT_FALSE(createDirectory(str(folder.path("missing/child"))));
    EXPECT_FALSE(fs::exists(folder.path("missing")));
}

TEST(File, DeleteFile)
{
    TemporaryFolder folder;
    // Deleting something that is not there counts as success.
    EXPECT_TRUE(deleteFile(str(folder.path("missing"))));

    const std::string file = folder.write("file", "x");
    folder.write("tree/a/b", "y");
    fs::create_symlink(folder.path("nowhere"), folder.path("dangling"));
    // A regular file, a folder with its contents and a dangling link are all removed;
    // symlink_status checks the link itself, not its target.
    for (const std::string& path : { file, folder.path("tree"), folder.path("dangling") })
    {
        SCOPED_TRACE(path);
        EXPECT_TRUE(deleteFile(str(path)));
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    }
}

TEST(File, DeleteFileFailsWhenItCannotLookAtThePath)
{
    // Only "no such entry" means nothing is there; any other failure to look
    // leaves the caller unsure, so it is no success.
    TemporaryFolder folder;
    folder.write("file", "x");
    // Two links that point at each other make any lookup through them fail with ELOOP.
    fs::create_symlink(folder.path("loopB"), folder.path("loopA"));
    fs::create_symlink(folder.path("loopA"), folder.path("loopB"));
    struct Case { const char* name; std::string path; int error; };
    const Case cases[] = {
        { "below a file", folder.path("file/x"), ENOTDIR },
        { "through a link loop", folder.path("loopA/x"), ELOOP },
        { "a name too long", folder.path(std::string(300, 'n')), ENAMETOOLONG },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        struct stat info;
        // These checks first confirm that lstat fails with the expected error on this system, so
        // deleteFile is tested against that exact failure.
        ASSERT_NE(::lstat(c.path.c_str(), &info), 0);
        ASSERT_EQ(errno, c.error);
        EXPECT_FALSE(deleteFile(str(c.path)));
    }
}

TEST(File, DeleteFileFailsWithoutPermissionToLook)
{
    TemporaryFolder folder;
    const std::string inside = folder.write("locked/x", "x");
    // The temporary folder is opened to others for reading and entering, so that only the locked
    // subfolder blocks the unprivileged user.
    fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                       | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(folder.path("locked"), fs::perms::none);
    // Permissions do not stop root: look as an unprivileged user.
    const int status = d1test::runAsUnprivilegedUser([&] {
        // 3 means the unprivileged user cannot even enter the temporary folder, which would make
        // the result meaningless.
        if (::access(folder.path().c_str(), X_OK) != 0)
            return 3;
        return deleteFile(str(inside)) ? 1 : 0;
    });
    // Access to the locked folder is restored before the skip or the checks, so the tree is
    // reachable again whatever the outcome.
    fs::permissions(folder.path("locked"), fs::perms::owner_all);
    if (status == d1test::cannotDropPrivileges)
        GTEST_SKIP() << "cannot drop root privileges here, so a locked folder cannot be shown";
    EXPECT_EQ(status, 0) << "1: deleted as a success, 3: the temporary folder is out of reach";
    EXPECT_TRUE(fs::exists(inside));
}

TEST(File, CopyFileCopiesBytesAndPermissions)
{
    TemporaryFolder folder;
    // The source ends in "end" after 100000 bytes, so a copy that stopped early would not compare
    // equal.
    const std::string source = folder.write("source", std::string(100000, 'a') + "end");
    // Owner-only permissions, checked below to carry over unchanged to the target.
    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
    const std::string target = folder.path("target");

    EXPECT_TRUE(copyFile(str(source), str(target), false));
    EXPECT_EQ(TemporaryFolder::read(target), TemporaryFolder::read(source));
    EXPECT_EQ(fs::status(target).permissions(), fs::status(source).permissions());
    // Only the source and the target remain, so whatever the copy created along the way is gone.
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string> { "source", "target" })) << "no temporary file is left";
}

TEST(File, CopyFileNeverDestroysTheTargetWhenItCannotCopy)
{
    TemporaryFolder folder;
    const std::string source = folder.write("source", "new");
    struct Case { const char* name; std::string from; bool overwrite; bool copies; };
    // In every case except the last the copy must fail. The folder "sub" is recreated each time,
    // and the target starts as "old".
    const Case cases[] = {
        { "existing target without overwrite", source, false, false },
        { "missing source", folder.path("missing"), true, false },
        { "folder as source", folder.path("sub"), true, false },
        { "existing target with overwrite", source, true, true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::create_directories(folder.path("sub"));
        const std::string target = folder.write("target", "old");
        EXPECT_EQ(copyFile(str(c.from), str(target), c.overwrite), c.copies);
        EXPECT_EQ(TemporaryFolder::read(target), c.copies ? "new" : "old");
        // Neither a failed copy nor a successful one adds or removes entries in the folder.
        EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string> { "source", "sub", "target" }));
    }
}

TEST(File, CopyFileToTheLongestName)
{
    TemporaryFolder folder;
    const std::string source = folder.write("source", "long");
    // A 255-character name, the longest tested, is copied to both when creating the target and
    // when overwriting it.
    const std::string name(255, 'n');
    EXPECT_TRUE(copyFile(str(source), str(folder.path(name)), false));
    EXPECT_EQ(TemporaryFolder::read(folder.path(name)), "long");
    folder.write(name, "old");
    EXPECT_TRUE(copyFile(str(source), str(folder.path(name)), true));
    EXPECT_EQ(TemporaryFolder::read(folder.path(name)), "long");
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string> { name, "source" })) << "no temporary file is left";
}

TEST(File, CopyFileRefusesWhatIsNotAFile)
{
    // Opening a pipe waits for a writer: each copy in a child, under a guard of a few seconds,
    // so that one that waits fails instead of hanging.
    TemporaryFolder folder;
    const std::string pipe = folder.path("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    folder.write("withPipe/a.txt", "a");
    ASSERT_EQ(::mkfifo(folder.path("withPipe/pipe").c_str(), 0600), 0);
    struct Case { const char* name; std::function<bool()> copy; };
    // Each lambda runs only inside the child process, so a copy that blocks on the pipe cannot
    // hang the test.
    const Case cases[] = {
        { "a pipe", [&] { return copyFile(str(pipe), str(folder.path("fromPipe")), true); } },
        { "a device", [&] { return copyFile(String("/dev/null"), str(folder.path("fromDevice")), true); } },
        { "a folder holding a pipe",
          [&] { return File(str(folder.path("withPipe"))).copyDirectoryTo(str(folder.path("copy")), true); } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const d1test::GuardedChild child = d1test::runChildWithin(std::chrono::minutes(1), [&c](int fd) {
            const d1test::MustReturnAtOnce guard;
            const char copied = c.copy() ? 1 : 0;
            return d1test::writeAll(fd, &copied, 1);
        });
        ASSERT_TRUE(child.succeeded()) << (child.ended ? "the child failed" : "the copy did not end within a minute")
                                       << ": " << child.errors;
        EXPECT_EQ(child.output, std::string(1, '\0')) << "it was copied";
    }
    // Refused copies create no target, and the parent sees this because the child shares the file
    // system.
    EXPECT_FALSE(fs::exists(folder.path("fromPipe")));
    EXPECT_FALSE(fs::exists(folder.path("fromDevice")));
}

TEST(File, CopyFileRefusesAPipePutInTheSourcesPlaceAfterItsCheck)
{
    // Another program puts a file and a pipe in the source's place by turns, each at once (a
    // link to it renamed over the source), while the source is copied again and again: a pipe
    // that comes between the copy's look at the source and its open is refused, not waited on
    // (each copy under a guard of a few seconds, in a child), and every copy made holds the
    // file's bytes.
    TemporaryFolder folder;
    const std::string file = folder.write("file", "data");
    const std::string pipe = folder.path("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string source = folder.path("source");
    const std::string staged = folder.path("staged");
    // The copy looks at the target between its look at the source and its open: a target
    // named through many steps down and up again holds that moment open long enough for the
    // pipe to come in between in many of the copies (how many depends on the machine; none
    // may wait).
    ASSERT_TRUE(fs::create_directory(folder.path("d")));
    // Each "/d/.." step adds 5 characters and resolves back to the same folder, so about 700 steps
    // are needed to pass 3500 characters.
    std::string target = folder.path();
    while (target.size() < 3500)
        target += "/d/..";
    target += "/target";
    const d1test::GuardedChild child = d1test::runChildWithin(std::chrono::minutes(1), [&](int fd) {
        std::atomic<bool> done { false };
        // The thread alternates between the file and the pipe, making a hard link at "staged" and
        // renaming it over the source so that the swap happens in one step. It stops when the
        // tests are done or when a link or rename fails.
        std::thread swapper([&] {
            for (bool toPipe = false; !done; toPipe = !toPipe)
                if (::link((toPipe ? pipe : file).c_str(), staged.c_str()) != 0
                    || ::rename(staged.c_str(), source.c_str()) != 0)
                    return;
        });
        bool intact = true;
        // Up to 10000 copies are made, stopping at the first one whose bytes are wrong.
        for (int i = 0; i < 10000 && intact; ++i)
        {
            bool copied = false;
            {
                const d1test::MustReturnAtOnce guard;
                copied = copyFile(str(source), str(target), true);
            }
            // A refused copy is acceptable, but any copy that succeeds must hold "data"; bytes
            // from anything else fail the test.
            intact = !copied || TemporaryFolder::read(target) == "data";
        }
        done = true;
        swapper.join();
        const char reported = intact ? 1 : 0;
        return d1test::writeAll(fd, &reported, 1);
    });
    ASSERT_TRUE(child.succeeded()) << (child.ended ? "the child failed" : "the copies did not end within a minute")
                                   << ": " << child.errors;
    // A byte of 1 means every successful copy held the file's bytes.
    EXPECT_EQ(child.output, std::string(1, '\1')) << "a copy made holds other bytes";
    const std::vector<std::string> left = namesIn(folder.path());
    // Any name starting with a dot would be a leftover from a copy, since the test itself creates
    // none.
    EXPECT_TRUE(std::none_of(left.begin(), left.end(), [](const std::string& name) { return name[0] == '.'; }))
        << "a temporary file is left";
}

TEST(File, CopyFileOntoItselfKeepsTheBytes)
{
    TemporaryFolder folder;
    const std::string file = folder.write("file", "precious");
    // Copying onto itself with overwrite succeeds without emptying the file; without overwrite the
    // copy fails because the target exists.
    EXPECT_TRUE(copyFile(str(file), str(file), true));
    EXPECT_EQ(TemporaryFolder::read(file), "precious");
    EXPECT_FALSE(copyFile(str(file), str(file), false));
    EXPECT_EQ(TemporaryFolder::read(file), "precious");
}

TEST(File, CopyFileReplacesAFolderOnlyWithOverwrite)
{
    TemporaryFolder folder;
    const std::string source = folder.write("source", "data");
    folder.write("target/inside", "x");
    // A folder at the target is replaced only when overwrite is set, and a target whose parent
    // folder is missing fails even with overwrite.
    EXPECT_FALSE(copyFile(str(source), str(folder.path("target")), false));
    EXPECT_TRUE(fs::is_directory(folder.path("target")));
    EXPECT_TRUE(copyFile(str(source), str(folder.path("target")), true));
    EXPECT_EQ(TemporaryFolder::read(folder.path("target")), "data");
    EXPECT_FALSE(copyFile(str(source), str(folder.path("missing/target")), true));
}

TEST(File, MoveFile)
{
    TemporaryFolder folder;
    const std::string from = folder.write("from", "moved");
    EXPECT_TRUE(moveFile(str(from), str(folder.path("to"))));
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(TemporaryFolder::read(folder.path("to")), "moved");
    // The second move fails because the source is already gone.
    EXPECT_FALSE(moveFile(str(from), str(folder.path("again"))));
}

TEST(File, CopyDirectoryTo)
{
    TemporaryFolder folder;
    folder.write("source/a.txt", "a");
    folder.write("source/.hidden", "h");
    folder.write("source/nested/b.txt", "b");
    folder.write("source/nested/deeper/c.txt", "c");
    const File source { str(folder.path("source")) };

    // Without recursion only visible files are copied, so ".hidden" and "nested" are both left
    // out.
    EXPECT_TRUE(source.copyDirectoryTo(str(folder.path("flat")), false));
    EXPECT_EQ(namesIn(folder.path("flat")), (std::vector<std::string> { "a.txt" })) << "hidden entries and folders stay behind";

    EXPECT_TRUE(source.copyDirectoryTo(str(folder.path("deep")), true));
    // With recursion, folders and their contents are copied, but ".hidden" is still skipped.
    EXPECT_EQ(namesIn(folder.path("deep")), (std::vector<std::string> { "a.txt", "nested" }));
    EXPECT_EQ(TemporaryFolder::read(folder.path("deep/nested/deeper/c.txt")), "c");

    // The target "deep" already exists from the copy above, so this copy is refused.
    EXPECT_FALSE(source.copyDirectoryTo(str(folder.path("deep")), true)) << "an existing target";
    // A missing source fails, and no target folder is created.
    EXPECT_FALSE(File(str(folder.path("missing"))).copyDirectoryTo(str(folder.path("fromMissing")), true));
    EXPECT_FALSE(fs::exists(folder.path("fromMissing")));
}

TEST(File, CopyDirectoryToRefusesATargetInsideTheSource)
{
    TemporaryFolder folder;
    folder.write("source/a.txt", "a");
    const File source { str(folder.path("source")) };
    // The target is given in three spellings: direct, through "x/.." where "x" does not exist, and
    // with a doubled slash. All three must be refused.
    for (const std::string& target : { folder.path("source/copy"), folder.path("source/x/../copy"), folder.path("source/") + "/copy" })
    {
        SCOPED_TRACE(target);
        EXPECT_FALSE(source.copyDirectoryTo(str(target), true));
    }
    fs::create_symlink(folder.path("source"), folder.path("link"));
    // "link" leads into the source, so this target is refused as well.
    EXPECT_FALSE(source.copyDirectoryTo(str(folder.path("link/copy")), true)) << "through a link";
    // A source given with a trailing slash is treated the same way.
    EXPECT_FALSE(File(str(folder.path("source/"))).copyDirectoryTo(str(folder.path("source/copy")), true));
    // The refused copies left nothing inside the source.
    EXPECT_EQ(namesIn(folder.path("source")), (std::vector<std::string> { "a.txt" }));
}

TEST(File, CopyDirectoryToReportsAFailureInANestedFolder)
{
    TemporaryFolder folder;
    folder.write("source/a.txt", "a");
    folder.write("source/nested/b.txt", "b");
    // A link to nothing is listed but cannot be copied.
    fs::create_symlink(folder.path("nowhere"), folder.path("source/nested/broken"));
    // A failure two levels down makes the whole copy report false.
    EXPECT_FALSE(File(str(folder.path("source"))).copyDirectoryTo(str(folder.path("copy")), true));
}

TEST(File, CopyDirectoryToKeepsNamesThatAreNotText)
{
    TemporaryFolder folder;
    folder.write("caf\xe9/a\xe9.txt", "e acute");
    folder.write("caf\xe9/a\xe8.txt", "e grave");
    folder.write("caf\xe9/d\xe9/inner\xff", "deep");
    // Folder and file names with non-UTF-8 bytes are copied with their bytes unchanged, at every
    // depth.
    EXPECT_TRUE(File(str(folder.path("caf\xe9"))).copyDirectoryTo(str(folder.path("copy\xe9")), true));
    EXPECT_EQ(namesIn(folder.path("copy\xe9")), (std::vector<std::string> { "a\xe8.txt", "a\xe9.txt", "d\xe9" }));
    EXPECT_EQ(TemporaryFolder::read(folder.path("copy\xe9/a\xe9.txt")), "e acute");
    EXPECT_EQ(TemporaryFolder::read(folder.path("copy\xe9/a\xe8.txt")), "e grave");
    EXPECT_EQ(TemporaryFolder::read(folder.path("copy\xe9/d\xe9/inner\xff")), "deep");
}

TEST(File, CopyDirectoryToCopiesLinksToFoldersAsLinks)
{
    TemporaryFolder folder;
    folder.write("source/a.txt", "a");
    folder.write("elsewhere/b.txt", "b");
    // Three links to folders: an absolute one back to the source, a relative "..", and one to a
    // folder outside the source.
    fs::create_symlink(folder.path("source"), folder.path("source/loop"));
    fs::create_symlink("..", folder.path("source/up"));
    fs::create_symlink(folder.path("elsewhere"), folder.path("source/outside"));
    const File source { str(folder.path("source")) };

    // In a flat copy, links to folders are skipped just like folders.
    EXPECT_TRUE(source.copyDirectoryTo(str(folder.path("flat")), false));
    EXPECT_EQ(namesIn(folder.path("flat")), (std::vector<std::string> { "a.txt" })) << "without recursion folders stay behind";

    ASSERT_TRUE(source.copyDirectoryTo(str(folder.path("deep")), true));
    // The links are copied as links rather than followed, so "loop" does not recurse forever and
    // "outside" does not pull in "b.txt".
    EXPECT_EQ(namesIn(folder.path("deep")), (std::vector<std::string> { "a.txt", "loop", "outside", "up" }));
    const std::pair<const char*, std::string> links[] = {
        { "loop", folder.path("source") },
        { "up", ".." },
        { "outside", folder.path("elsewhere") },
    };
    for (const auto& [name, target] : links)
    {
        SCOPED_TRACE(name);
        const std::string copy = folder.path("deep/") + name;
        ASSERT_TRUE(fs::is_symlink(fs::symlink_status(copy)));
        // Each copied link holds the same target text as its source, so the relative ".." stays
        // relative.
        EXPECT_EQ(fs::read_symlink(copy).string(), target);
    }
}

TEST(File, ListVolumesAppendsMatchingPathsAndNames)
{
    // The existing entries stay first, and listVolumes only appends to them.
    std::vector<String> paths { String("kept") };
    std::vector<String> names { String("kept") };
    listVolumes(paths, names);
    ASSERT_EQ(paths.size(), names.size());
    EXPECT_STREQ(paths[0].toUTF8(), "kept");
    for (size_t i = 1; i < paths.size(); ++i)
    {
        EXPECT_TRUE(isDirectory(paths[i]));
        // Each appended name equals the last component of its path, and each path is an existing
        // folder.
        EXPECT_STREQ(File(paths[i]).getFileName(false).toUTF8(), names[i].toUTF8());
    }
}
} // namespace d1framework
