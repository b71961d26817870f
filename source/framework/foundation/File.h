#pragma once

#include "framework/foundation/String.h"

#include <vector>

namespace d1framework
{
/** A file-system path with the framework's name rules: "/" separates, and every
    "\" given to the constructor becomes "/". The path is bytes, kept exactly even
    where they are not UTF-8 text. A plain value; it opens nothing. */
class File
{
public:
    File() = default;
    explicit File(const String& path);

    const String& getPath() const noexcept { return path; }
    /** Equal after turning "\" into "/" on both sides. */
    bool isSamePath(const String& other) const;
    /** Byte comparison with the path as it is stored. */
    bool operator!=(const String& other) const;

    /** From the last "." of the whole path to its end, the "." included (".png");
        empty when the path has no ".". */
    String getExtension() const;
    /** The path up to its last "." (the whole path when there is none), then ext as given. */
    File withExtension(const String& ext) const;
    /** The text after the last "/" (the whole path when there is none); with the
        flag, that text up to its last ".". */
    String getFileName(bool withoutExtension) const;
    /** The text before the last "/" (the whole path when there is none). */
    String getParentDirectory() const;
    /** The path and name joined by exactly one separator. */
    String getChildFile(const String& name) const;

    /** True when both files can be read and hold the same bytes (two empty files are equal). */
    bool hasSameContent(const String& other) const;
    /** Creates target (which must not exist yet, while its parent must) and copies
        the visible files into it, and with recursive the visible folders too (a
        link to a folder is copied as a link). False on the first failure,
        including a failure inside a nested folder, and for a target inside this
        folder. */
    [[nodiscard]] bool copyDirectoryTo(const String& target, bool recursive) const;

private:
    String path;
};

/** Something exists at the path (symbolic links followed). */
bool fileExists(const String& path);
/** Something exists and it is a directory. */
bool isDirectory(const String& path);
/** Something exists and it is not a directory. */
bool isFile(const String& path);
/** stat succeeds and reports a directory. */
bool isDirectoryPath(const String& path);
/** The name begins with "."; isDirectory is accepted for the caller's convenience. */
bool isHiddenFile(const String& path, bool isDirectory);
/** True when nothing is left at the path; a folder goes with its contents.
    False when the path cannot be looked at (no permission, not a folder on the way). */
[[nodiscard]] bool deleteFile(const String& path);
/** Copies a file. The source must be a readable regular file (never a pipe or
    device); the copy is made beside the target and renamed over it only when
    complete, so a failure (or a copy of a file onto itself) never destroys the
    target. An existing target is replaced only with overwrite. True when every
    byte arrived. */
[[nodiscard]] bool copyFile(const String& from, const String& to, bool overwrite);
/** Renames from to to (replacing a file there). */
[[nodiscard]] bool moveFile(const String& from, const String& to);
/** Creates one directory (not its missing parents); false when it exists already. */
[[nodiscard]] bool createDirectory(const String& path);
/** Size in bytes; 0 when nothing exists at the path. */
int64_t getFileSize(const String& path);
/** Appends the full path and the name of each visible folder where removable
    volumes are mounted ("/media/<user>", else "/media"). */
void listVolumes(std::vector<String>& paths, std::vector<String>& names);
/** "/" */
String getPathSeparatorString();
/** '/' */
char getPathSeparator() noexcept;
} // namespace d1framework
