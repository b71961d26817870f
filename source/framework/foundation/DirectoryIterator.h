#pragma once

#include "framework/foundation/String.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace d1framework
{
/** Walks the entries of a directory. Flat: the visible entries, listed once at
    construction, in the file system's order. Recursive: every entry below the
    directory, hidden ones included, found as the walk goes (links to folders are
    not followed). A missing or unreadable directory has no entries. */
class DirectoryIterator
{
public:
    DirectoryIterator(const String& path, bool recursive);
    ~DirectoryIterator();

    DirectoryIterator(const DirectoryIterator&) = delete;
    DirectoryIterator& operator=(const DirectoryIterator&) = delete;

    /** The next entry's full path (the directory path, "/", then the entry's
        name or path relative to it), with whether it is a directory; the empty
        String and false at the end. isDirectory may be null. */
    String next(bool* isDirectory);

private:
    struct Enumerator;

    int32_t index = 0;
    const uint8_t recursive;
    String base;
    std::vector<String> names;
    std::unique_ptr<Enumerator> enumerator;
};
} // namespace d1framework
