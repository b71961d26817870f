// Bundles: a folder with Contents/Info.plist, Contents/Resources and the
// executable Contents/<platform>/<CFBundleExecutable>.so. One bundle object per
// folder path while it lives, so loading and unloading are counted on one object.

#include "platform/audiounit/CFObjects.h"
#include "platform/PlatformFolder.h"

#include "framework/foundation/RegularFile.h"
#include "framework/foundation/SpecialLocation.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <mutex>
#include <unistd.h>

using namespace d1platform;

// One bundle folder as a CF object. path never changes; the Info.plist dictionary is read lazily,
// once, under lock; executable is the dlopen handle.
struct D1CFBundle final : d1platform::CFObject
{
    static constexpr CFTypeID typeID = d1platform::bundleType;
    explicit D1CFBundle(std::string folder) : CFObject(typeID), path(std::move(folder)) {}
    ~D1CFBundle() override;
    void destroy() override;

    const std::string path;
    std::mutex lock; // guards the two fields below
    CFDictionaryRef info = nullptr;
    bool infoRead = false;
    // Null until CFBundleLoadExecutable succeeds and again after CFBundleUnloadExecutable; every
    // call that touches it holds lock.
    void* executable = nullptr;
};

namespace
{
// Maps a resolved folder path to its live bundle object. bundleAt adds or reuses entries and
// D1CFBundle::destroy removes them, both under lock.
struct BundleRegistry
{
    std::mutex lock;
    std::map<std::string, D1CFBundle*> bundles;
};

BundleRegistry& registry()
{
    // Never destroyed: bundles may be released during the process's exit.
    static BundleRegistry* made = new BundleRegistry;
    return *made;
}

// Returns an owned dictionary, or null when the file is missing, refused, unparsable or not a
// dictionary at its top level.
CFDictionaryRef readInfo(const std::string& bundlePath)
{
    // Hosts scan folders they do not own: whatever stands at the list's place must neither
    // stop the scan nor fill the memory.
    const std::string path = bundlePath + "/Contents/Info.plist";
    std::vector<uint8_t> bytes;
    std::string refusal;
    const d1framework::FileAccess access =
        d1framework::readRegularFile(path.c_str(), d1framework::maxInfoPlistBytes, bytes, refusal);
    if (access == d1framework::FileAccess::refused)
        std::fprintf(stderr, "Info.plist of %s not read: %s\n", bundlePath.c_str(), refusal.c_str());
    // A missing file gives null quietly; only a refusal was reported above.
    if (access != d1framework::FileAccess::done)
        return nullptr;
    CFDataRef data = CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size()));
    CFErrorRef error = nullptr;
    CFPropertyListRef list = CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, &error);
    CFRelease(data);
    if (list == nullptr)
    {
        std::fprintf(stderr, "Info.plist of %s cannot be read: %s\n", bundlePath.c_str(),
                     error != nullptr ? static_cast<const D1CFError*>(toObject(error))->description.c_str() : "");
        if (error != nullptr)
            CFRelease(error);
        return nullptr;
    }
    // A valid list whose root is, say, an array is released and treated as no Info.plist.
    if (CFGetTypeID(list) != CFDictionaryGetTypeID())
    {
        CFRelease(list);
        return nullptr;
    }
    return static_cast<CFDictionaryRef>(list);
}

CFDictionaryRef infoOf(D1CFBundle& bundle)
{
    const std::lock_guard<std::mutex> hold(bundle.lock);
    // infoRead makes even a null result final: this object never looks for a missing Info.plist
    // again.
    if (!bundle.infoRead)
    {
        bundle.info = readInfo(bundle.path);
        bundle.infoRead = true;
    }
    return bundle.info;
}

std::string executableName(D1CFBundle& bundle)
{
    const auto* name = as<D1CFString>(CFDictionaryGetValue(infoOf(bundle), CFSTR("CFBundleExecutable")));
    // A name containing '/' is not used, so the executable path cannot leave the platform folder.
    if (name != nullptr && !name->utf8.empty() && name->utf8.find('/') == std::string::npos)
        return name->utf8;
    // Fallback: the folder's last component without its last extension, e.g. "/x/Synth.component"
    // gives "Synth"; a name without a dot is kept whole.
    std::string folder = bundle.path.substr(bundle.path.rfind('/') + 1);
    return folder.substr(0, folder.rfind('.'));
}

std::string executablePath(D1CFBundle& bundle)
{
    // E.g. "/x/Synth.component/Contents/x86_64-linux/Synth.so" on x86_64.
    return bundle.path + "/Contents/" + platformFolderName() + "/" + executableName(bundle) + ".so";
}

bool isFolder(const std::string& path)
{
    // A path counts as a folder only if it can be opened as a directory stream.
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr)
        return false;
    ::closedir(folder);
    return true;
}

CFURLRef makeURL(const std::string& path, bool isDirectory)
{
    return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.data()),
                                                   static_cast<CFIndex>(path.size()), isDirectory);
}

/** The bundle of the path, made or shared; an existing object whose count
    already reached zero (being destroyed on another thread) is replaced. */
D1CFBundle* bundleAt(const std::string& path, bool makeImmortal)
{
    BundleRegistry& bundles = registry();
    const std::lock_guard<std::mutex> hold(bundles.lock);
    // operator[] inserts a null slot for a path seen for the first time.
    D1CFBundle*& slot = bundles.bundles[path];
    if (slot != nullptr)
    {
        CFIndex count = slot->count.load();
        // The count is raised only while it is above zero, so an object already on its way to
        // destruction is never revived.
        while (count > 0 && !slot->count.compare_exchange_weak(count, count + 1))
        {
        }
        // An immortal bundle is handed out even when its count is zero; otherwise a zero count
        // leads to a new object replacing the dying one in the slot.
        if (count > 0 || slot->isImmortal)
            return slot;
    }
    slot = new D1CFBundle(path);
    slot->isImmortal = makeImmortal;
    return slot;
}
} // namespace

D1CFBundle::~D1CFBundle()
{
    if (info != nullptr)
        CFRelease(info);
}

void D1CFBundle::destroy()
{
    {
        BundleRegistry& bundles = registry();
        const std::lock_guard<std::mutex> hold(bundles.lock);
        auto found = bundles.bundles.find(path);
        // The pointer check stops a dying object from erasing the replacement that bundleAt may
        // already have put under its path.
        if (found != bundles.bundles.end() && found->second == this)
            bundles.bundles.erase(found);
    }
    // The executable stays loaded: code of it may still run (the host decides
    // with CFBundleUnloadExecutable).
    delete this;
}

extern "C" {

CFTypeID CFBundleGetTypeID(void)
{
    return bundleType;
}

CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL)
try
{
    const auto* url = as<D1CFURL>(bundleURL);
    if (url == nullptr)
        return nullptr;
    char resolved[PATH_MAX];
    // realpath lets different spellings of one folder share one object; unresolvable paths and
    // non-folders give null.
    if (::realpath(url->path.c_str(), resolved) == nullptr || !isFolder(resolved))
        return nullptr;
    return bundleAt(resolved, false);
}
catch (...)
{
    return nullptr;
}

CFBundleRef CFBundleGetMainBundle(void)
try
{
    // The local static is initialized once, so every later call returns the same object.
    static D1CFBundle* mainBundle = [] {
        char executable[PATH_MAX] = {};
        const ssize_t length = ::readlink("/proc/self/exe", executable, sizeof(executable) - 1);
        std::string path = length > 0 ? std::string(executable, static_cast<size_t>(length)) : std::string("/");
        // max keeps "/" for a program at the root: "/host" has its last '/' at 0, so the folder is
        // "/"; a failed readlink also ends at "/".
        std::string folder = path.substr(0, std::max<size_t>(path.rfind('/'), 1));
        // <bundle>/Contents/<platform>/<program>: the bundle; otherwise the program's folder.
        const size_t platform = folder.rfind('/');
        // E.g. "/opt/S.component/Contents/x86_64-linux/host": the folder ".../x86_64-linux" has
        // parent "/opt/S.component/Contents", which ends in "Contents", giving "/opt/S.component".
        // For "/usr/bin/host" the parent "/usr" does not, so "/usr/bin" stays.
        if (platform != std::string::npos && platform > 0)
        {
            const std::string contents = folder.substr(0, platform);
            const size_t bundleEnd = contents.rfind('/');
            if (bundleEnd != std::string::npos && contents.substr(bundleEnd + 1) == "Contents" && bundleEnd > 0)
                folder = contents.substr(0, bundleEnd);
        }
        // Immortal, so bundleAt keeps returning this object even when its count has dropped to
        // zero.
        return bundleAt(folder, true);
    }();
    return mainBundle;
}
catch (...)
{
    return nullptr;
}

CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle)
try
{
    auto* source = as<D1CFBundle>(bundle);
    return source == nullptr ? nullptr : infoOf(*source);
}
catch (...)
{
    return nullptr;
}

CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key)
{
    return CFDictionaryGetValue(CFBundleGetInfoDictionary(bundle), key);
}

CFStringRef CFBundleGetIdentifier(CFBundleRef bundle)
{
    CFTypeRef identifier = CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFBundleIdentifier"));
    // A CFBundleIdentifier that is not a string gives null.
    return CFGetTypeID(identifier) == CFStringGetTypeID() ? static_cast<CFStringRef>(identifier) : nullptr;
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle)
{
    const auto* source = as<D1CFBundle>(bundle);
    return source == nullptr ? nullptr : makeURL(source->path, true);
}

CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle)
try
{
    const auto* source = as<D1CFBundle>(bundle);
    return source == nullptr ? nullptr : makeURL(source->path + "/Contents/Resources", true);
}
catch (...)
{
    return nullptr;
}

CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle)
try
{
    auto* source = as<D1CFBundle>(bundle);
    return source == nullptr ? nullptr : makeURL(executablePath(*source), false);
}
catch (...)
{
    return nullptr;
}

CFArrayRef CFBundleCopyResourceURLsOfType(CFBundleRef bundle, CFStringRef type, CFStringRef subDirectory)
try
{
    const auto* source = as<D1CFBundle>(bundle);
    if (source == nullptr)
        return nullptr;
    std::string folder = source->path + "/Contents/Resources";
    if (const auto* sub = as<D1CFString>(subDirectory); sub != nullptr && !sub->utf8.empty())
        folder += "/" + sub->utf8;
    const auto* extension = as<D1CFString>(type);
    // With type "wav" a name must end in ".wav" and be longer than it, so a file named just ".wav"
    // is not listed.
    const std::string suffix = extension == nullptr || extension->utf8.empty() ? std::string() : "." + extension->utf8;
    OwnedCF<D1CFArray> urls(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    // A missing folder gives an empty array, not null; only a failed array creation gives null.
    if (urls == nullptr || listing == nullptr)
        return urls.release();
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing.get()))
    {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (suffix.empty()
            || (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0))
            names.push_back(name);
    }
    // Sorted by name so the result does not depend on the order readdir returns entries in.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
    {
        const std::string path = folder + "/" + name;
        const OwnedCF<const D1CFURL> url(makeURL(path, isFolder(path)));
        // One URL that cannot be made drops the whole result; OwnedCF releases the partial array.
        if (url == nullptr)
            return nullptr;
        urls->append(url.get());
    }
    return urls.release();
}
catch (...)
{
    return nullptr;
}

CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef name, CFStringRef type, CFStringRef subDirectory)
try
{
    const auto* source = as<D1CFBundle>(bundle);
    const auto* resource = as<D1CFString>(name);
    if (source == nullptr || resource == nullptr)
        return nullptr;
    std::string path = source->path + "/Contents/Resources";
    if (const auto* sub = as<D1CFString>(subDirectory); sub != nullptr && !sub->utf8.empty())
        path += "/" + sub->utf8;
    path += "/" + resource->utf8;
    if (const auto* extension = as<D1CFString>(type); extension != nullptr && !extension->utf8.empty())
        path += "." + extension->utf8;
    // Only existence is checked; the URL is marked as a directory when the path opens as one.
    if (::access(path.c_str(), F_OK) != 0)
        return nullptr;
    return makeURL(path, isFolder(path));
}
catch (...)
{
    return nullptr;
}

Boolean CFBundleLoadExecutable(CFBundleRef bundle)
try
{
    auto* source = as<D1CFBundle>(bundle);
    if (source == nullptr)
        return false;
    // The path is computed before taking lock: executablePath reads Info.plist through infoOf,
    // which locks the same non-recursive mutex.
    const std::string path = executablePath(*source);
    const std::lock_guard<std::mutex> hold(source->lock);
    if (source->executable != nullptr)
        return true;
    // RTLD_NOW makes missing symbols fail here rather than at a later call; RTLD_LOCAL keeps the
    // component's symbols out of the global scope.
    source->executable = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (source->executable == nullptr)
        std::fprintf(stderr, "Cannot load %s: %s\n", path.c_str(), ::dlerror());
    return source->executable != nullptr;
}
catch (...)
{
    return false;
}

Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle)
{
    auto* source = as<D1CFBundle>(bundle);
    if (source == nullptr)
        return false;
    const std::lock_guard<std::mutex> hold(source->lock);
    return source->executable != nullptr;
}

void CFBundleUnloadExecutable(CFBundleRef bundle)
{
    auto* source = as<D1CFBundle>(bundle);
    if (source == nullptr)
        return;
    const std::lock_guard<std::mutex> hold(source->lock);
    if (source->executable != nullptr)
        ::dlclose(source->executable);
    source->executable = nullptr;
}

void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef name)
{
    auto* source = as<D1CFBundle>(bundle);
    const auto* symbol = as<D1CFString>(name);
    // Loading happens before lock is taken here, because CFBundleLoadExecutable takes that lock
    // itself.
    if (source == nullptr || symbol == nullptr || !CFBundleLoadExecutable(bundle))
        return nullptr;
    const std::lock_guard<std::mutex> hold(source->lock);
    // An unload on another thread between the load and this lock leaves the handle null, hence the
    // second check.
    return source->executable == nullptr ? nullptr : ::dlsym(source->executable, symbol->utf8.c_str());
}
} // extern "C"
