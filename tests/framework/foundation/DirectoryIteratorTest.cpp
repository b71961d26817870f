/*
 * These tests check DirectoryIterator against real folders built in a TemporaryFolder. Flat walks
 * skip names that start with a dot and report folders without entering them. Recursive walks list
 * every entry below, hidden ones included. Each reported path is the base path followed by the
 * relative name. Every byte of a name is kept even when it is not valid UTF-8. A missing path or a
 * plain file yields no entries.
 */
#include "framework/foundation/DirectoryIterator.h"

#include "framework/foundation/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace d1framework
{
namespace
{
using Entries = std::vector<std::pair<std::string, bool>>;

// Calls next until it returns an empty string and records each path with its directory flag. The
// pairs are sorted so that the comparison does not depend on the order the iterator returns.
Entries walk(const std::string& path, bool recursive)
{
    DirectoryIterator iterator(String(path.c_str()), recursive);
    Entries entries;
    // Starts as true so that the check after the loop proves next itself wrote false when it
    // reached the end.
    bool isDirectory = true;
    for (String entry = iterator.next(&isDirectory); !entry.isEmpty(); entry = iterator.next(&isDirectory))
        entries.emplace_back(entry.toUTF8(), isDirectory);
    EXPECT_FALSE(isDirectory) << "the end answers false";
    // A second call after the end must still return empty, and passing nullptr for the flag must
    // be accepted.
    EXPECT_TRUE(iterator.next(nullptr).isEmpty()) << "and stays at the end";
    std::sort(entries.begin(), entries.end());
    return entries;
}
} // namespace

TEST(DirectoryIterator, FlatListsTheVisibleEntries)
{
    TemporaryFolder folder;
    folder.write("a.txt", "");
    folder.write(".hidden", "");
    folder.write("sub/b.txt", "");
    folder.write(".hiddenFolder/c.txt", "");
    const std::string base = folder.path() + "/";
    // ".hidden" and ".hiddenFolder" are left out, and "sub" appears as a folder while its "b.txt"
    // does not.
    EXPECT_EQ(walk(folder.path(), false), (Entries { { base + "a.txt", false }, { base + "sub", true } }));
}

TEST(DirectoryIterator, RecursiveListsEverythingBelow)
{
    TemporaryFolder folder;
    folder.write("a.txt", "");
    folder.write(".hidden", "");
    folder.write("sub/deeper/b.txt", "");
    const std::string base = folder.path() + "/";
    // The recursive walk includes ".hidden" and lists "sub" and "sub/deeper" as folders alongside
    // the file below them.
    EXPECT_EQ(walk(folder.path(), true), (Entries {
                                              { base + ".hidden", false },
                                              { base + "a.txt", false },
                                              { base + "sub", true },
                                              { base + "sub/deeper", true },
                                              { base + "sub/deeper/b.txt", false },
                                          }));
}

TEST(DirectoryIterator, NamesThatAreNotTextKeepEveryByte)
{
    TemporaryFolder folder;
    folder.write("caf\xe9/a\xe9", "");
    folder.write("caf\xe9/a\xe8", "");
    folder.write("caf\xe9/.hidden", "");
    folder.write("caf\xe9/d\xff/b", "");
    const std::string base = folder.path("caf\xe9") + "/";
    // In the flat walk over a folder whose own name holds a non-UTF-8 byte, ".hidden" is still
    // skipped, and the raw bytes survive both in the base and in each entry.
    EXPECT_EQ(walk(folder.path("caf\xe9"), false), (Entries { { base + "a\xe8", false }, { base + "a\xe9", false }, { base + "d\xff", true } }));
    EXPECT_EQ(walk(folder.path("caf\xe9"), true), (Entries {
                                                      { base + ".hidden", false },
                                                      { base + "a\xe8", false },
                                                      { base + "a\xe9", false },
                                                      { base + "d\xff", true },
                                                      { base + "d\xff/b", false },
                                                  }));
}

TEST(DirectoryIterator, AMissingFolderHasNoEntries)
{
    TemporaryFolder folder;
    const std::string file = folder.write("file", "");
    for (bool recursive : { false, true })
    {
        // Both a path that does not exist and a path to a regular file give an empty list, in both
        // flat and recursive mode.
        EXPECT_TRUE(walk(folder.path("missing"), recursive).empty());
        EXPECT_TRUE(walk(file, recursive).empty());
    }
}
} // namespace d1framework
