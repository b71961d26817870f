/*
 * Lists a directory's entries in one of two ways chosen at construction. Flat mode reads the
 * visible names into names at once and next hands them out by index; recursive mode keeps a
 * std::filesystem walk in an Enumerator that next advances one entry per call. Both prefix each
 * result with base, the path plus "/".
 */
#include "framework/foundation/DirectoryIterator.h"

#include "framework/foundation/File.h"

#include <filesystem>
#include <system_error>

namespace d1framework
{
namespace fs = std::filesystem;

struct DirectoryIterator::Enumerator
{
    fs::path root;
    fs::recursive_directory_iterator walk;
};

DirectoryIterator::DirectoryIterator(const String& path, bool isRecursive)
    : recursive(isRecursive ? 1 : 0), base(path + "/")
{
    std::error_code error;
    if (recursive)
    {
        // Unreadable subfolders are skipped rather than ending the walk; if the root cannot be
        // opened, enumerator stays null, so next falls through to the empty names and ends at
        // once.
        fs::recursive_directory_iterator walk(path.toUTF8(), fs::directory_options::skip_permission_denied, error);
        if (!error)
            enumerator.reset(new Enumerator { fs::path(path.toUTF8()), std::move(walk) });
        return;
    }

    for (fs::directory_iterator entries(path.toUTF8(), error), end; !error && entries != end; entries.increment(error))
    {
        const String name(entries->path().filename().c_str());
        const String full = path + "/" + name.toUTF8();
        if (!isHiddenFile(full, isDirectoryPath(full)))
            names.push_back(name);
    }
}

DirectoryIterator::~DirectoryIterator() = default;

String DirectoryIterator::next(bool* isDirectoryResult)
{
    String result;
    if (enumerator != nullptr)
    {
        auto& walk = enumerator->walk;
        if (walk != fs::recursive_directory_iterator())
        {
            // For path "/a" and entry "/a/b/c.txt", this gives "/a/" plus "b/c.txt".
            result = base + walk->path().lexically_relative(enumerator->root).c_str();
            std::error_code error;
            walk.increment(error);
            // An error ends the walk: the iterator becomes the end marker.
            if (error)
                walk = fs::recursive_directory_iterator();
        }
    }
    else if (index < static_cast<int32_t>(names.size()))
    {
        result = base + names[static_cast<size_t>(index++)].toUTF8();
    }

    if (isDirectoryResult != nullptr)
        *isDirectoryResult = !result.isEmpty() && isDirectory(result);
    return result;
}
} // namespace d1framework
