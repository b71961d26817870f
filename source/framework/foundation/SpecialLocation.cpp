#include "framework/foundation/SpecialLocation.h"

#include "framework/foundation/File.h"
#include "framework/foundation/Logging.h"
#include "framework/foundation/Mutex.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace d1framework
{
namespace
{
struct BundleState
{
    Mutex lock;
    String identifier;
    String path;
    String overridePath;
    bool found = false;
};

BundleState& bundleState()
{
    static BundleState state;
    return state;
}

String pathOfHostExecutable()
{
    std::vector<char> buffer(4096);
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0)
        return {};
    buffer[static_cast<size_t>(length)] = 0;
    return String(buffer.data());
}

String pathOfOwnExecutable()
{
    Dl_info info {};
    if (::dladdr(reinterpret_cast<void*>(&getBundlePathOfExecutable), &info) == 0 || info.dli_fname == nullptr)
        return {};
    return String(info.dli_fname);
}

/** The bundle holding this code or, failing that, the host's stand-in (logged). */
String findBundlePath(const String& identifier)
{
    const String ownExecutable = pathOfOwnExecutable();
    const String bundle = getBundlePathOfExecutable(ownExecutable);
    if (!bundle.isEmpty())
        return bundle;

    const String hostExecutable = pathOfHostExecutable();
    String mainBundle = getBundlePathOfExecutable(hostExecutable);
    if (mainBundle.isEmpty())
        mainBundle = File(hostExecutable).getParentDirectory();
    const String forIdentifier = identifier.isEmpty() ? String() : String(" for ") + identifier.toUTF8();
    logMessage((String("No bundle") + forIdentifier.toUTF8() + " holds " + ownExecutable.toUTF8() + "; the host's "
                + mainBundle.toUTF8() + " stands in as the main bundle")
                   .toUTF8());
    return mainBundle;
}

String homeFolder()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0)
        return String(home);
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr)
        return String(result->pw_dir);
    return {};
}

String userDataFolder()
{
    // Relative values of XDG_DATA_HOME are to be ignored.
    if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome != nullptr && dataHome[0] == '/')
        return String(dataHome);
    const String home = homeFolder();
    return home.isEmpty() ? String() : home + "/.local/share";
}

/** The path up to and including its last "/" (the whole path when there is none).
    Found by byte, as folder names need not be UTF-8. */
String folderHolding(const String& path)
{
    const char* bytes = path.toUTF8();
    const char* lastSlash = std::strrchr(bytes, '/');
    return lastSlash == nullptr ? path : String(bytes, 0, static_cast<int>(lastSlash - bytes) + 1);
}

/** A copy of text that shares no reference count with it. */
String privateCopy(const String& text)
{
    String copy;
    copy.assignCopyOf(text);
    return copy;
}

String resourcesFolder()
{
    return getBundlePath() + "/Contents/Resources";
}
} // namespace

String getBundlePathOfExecutable(const String& executablePath)
{
    const String platformFolder = File(executablePath).getParentDirectory();
    const String contents = File(platformFolder).getParentDirectory();
    if (platformFolder == executablePath.toUTF8() || File(contents).getFileName(false) != "Contents")
        return {};
    const String bundle = File(contents).getParentDirectory();
    return bundle == contents.toUTF8() ? String() : bundle;
}

// A String's reference count is not atomic, so the state never shares a record
// with a caller: it keeps its own copies and hands out fresh ones, all under the lock.

void setPluginBundleIdentifier(const String& identifier)
{
    BundleState& state = bundleState();
    const ScopedLock hold(state.lock);
    state.identifier = privateCopy(identifier);
    state.path = findBundlePath(state.identifier);
    state.found = true;
}

String getBundlePath()
{
    BundleState& state = bundleState();
    const ScopedLock hold(state.lock);
    if (!state.overridePath.isEmpty())
        return privateCopy(state.overridePath);
    if (!state.found)
    {
        state.path = findBundlePath(state.identifier);
        state.found = true;
    }
    return privateCopy(state.path);
}

void setBundlePathOverride(const String& path)
{
    BundleState& state = bundleState();
    const ScopedLock hold(state.lock);
    state.overridePath = privateCopy(path);
}

String getBundleResourceFilePath(const String& name)
{
    return resourcesFolder() + "/" + name.toUTF8();
}

String getResourceFilePath(const String& name)
{
    return getBundleResourceFilePath(name);
}

String getSpecialLocation(int kind)
{
    switch (kind)
    {
        case localApplicationSupportFolder:
        case machineApplicationSupportFolder:
            return String("/usr/local/share");
        case userApplicationSupportFolder:
            return userDataFolder();
        case bundleFolder:
            return getBundlePath();
        case bundleResourcesFolder:
            return resourcesFolder();
        case folderHoldingBundle:
            return folderHolding(getBundlePath());
        case temporaryFolder:
            return String("/tmp/");
        default:
            return {};
    }
}
} // namespace d1framework
