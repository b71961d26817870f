// File URLs: an absolute path and whether it names a folder.
#include "platform/audiounit/CFObjects.h"

#include <cstring>

using namespace d1platform;

extern "C" {

// ---- URLs

CFTypeID CFURLGetTypeID(void)
{
    return urlType;
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* path, CFIndex length, Boolean isDirectory)
try
{
    // Only absolute paths are accepted; length counts bytes, with no terminator.
    if (path == nullptr || length <= 0 || path[0] != '/')
        return nullptr;
    std::string text(reinterpret_cast<const char*>(path), static_cast<size_t>(length));
    // An embedded NUL would cut the path short where CFURLGetFileSystemRepresentation hands it out
    // as a C string.
    if (text.find('\0') != std::string::npos)
        return nullptr;
    // Trailing slashes are dropped: "/tmp//" becomes "/tmp", and "///" becomes the root, which is
    // always a directory.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    const bool isRoot = text == "/";
    return new D1CFURL(std::move(text), isDirectory || isRoot);
}
catch (...)
{
    return nullptr;
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef allocator, CFStringRef path, CFIndex pathStyle, Boolean isDirectory)
{
    const auto* text = as<D1CFString>(path);
    // Only the POSIX style is supported, and the string's UTF-8 bytes are taken as the path.
    if (text == nullptr || pathStyle != kCFURLPOSIXPathStyle)
        return nullptr;
    return CFURLCreateFromFileSystemRepresentation(allocator, reinterpret_cast<const UInt8*>(text->utf8.data()),
                                                   static_cast<CFIndex>(text->utf8.size()), isDirectory);
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer, CFIndex maxLength)
{
    const auto* source = as<D1CFURL>(url);
    if (source == nullptr || buffer == nullptr || maxLength <= 0)
        return false;
    // Needs room for the path plus its NUL, so "/a" needs a maxLength of 3. The resolve flag is
    // ignored.
    if (source->path.size() + 1 > static_cast<size_t>(maxLength))
    {
        buffer[0] = 0;
        return false;
    }
    std::memcpy(buffer, source->path.c_str(), source->path.size() + 1);
    return true;
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFIndex pathStyle)
try
{
    const auto* source = as<D1CFURL>(url);
    if (source == nullptr || pathStyle != kCFURLPOSIXPathStyle)
        return nullptr;
    // File names need not be UTF-8; such a path has no string form.
    return isValidUtf8(source->path.data(), source->path.size()) ? makeString(source->path) : nullptr;
}
catch (...)
{
    return nullptr;
}

CFStringRef CFURLCopyLastPathComponent(CFURLRef url)
try
{
    const auto* source = as<D1CFURL>(url);
    if (source == nullptr)
        return nullptr;
    // Takes the text after the last slash: "/usr/lib" gives "lib", and the root gives "/".
    const std::string last = source->path == "/" ? "/" : source->path.substr(source->path.rfind('/') + 1);
    return isValidUtf8(last.data(), last.size()) ? makeString(last) : nullptr;
}
catch (...)
{
    return nullptr;
}

CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef url)
try
{
    const auto* source = as<D1CFURL>(url);
    if (source == nullptr || source->path == "/")
        return nullptr;
    const size_t slash = source->path.rfind('/');
    // "/usr/lib" gives "/usr" and "/usr" gives the root. The parent is always marked a directory,
    // and the root has no parent.
    return new D1CFURL(slash == 0 ? std::string("/") : source->path.substr(0, slash), true);
}
catch (...)
{
    return nullptr;
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef url, CFStringRef component, Boolean isDirectory)
try
{
    const auto* source = as<D1CFURL>(url);
    const auto* name = as<D1CFString>(component);
    if (source == nullptr || name == nullptr || name->utf8.empty() || name->utf8.find('/') != std::string::npos)
        return nullptr;
    // The root is not doubled, so appending "x" to "/" gives "/x". Empty names and names
    // containing a slash were rejected above.
    return new D1CFURL((source->path == "/" ? std::string() : source->path) + "/" + name->utf8, isDirectory);
}
catch (...)
{
    return nullptr;
}

Boolean CFURLHasDirectoryPath(CFURLRef url)
{
    const auto* source = as<D1CFURL>(url);
    return source != nullptr && source->isDirectory;
}

} // extern "C"
