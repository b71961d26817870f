#include "framework/foundation/SpecialLocation.h"

#include "framework/foundation/File.h"
#include "framework/foundation/LoadedFile.h"
#include "framework/foundation/Logging.h"
#include "framework/foundation/Mutex.h"
#include "framework/foundation/RegularFile.h"
#include "framework/foundation/Utf8Encoding.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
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
    // The path found is the host's stand-in: no bundle (named by the identifier) holds this code.
    bool standIn = false;
    // The last stand-in said: each plug-in instance searches again, and says a stand-in once.
    std::string standInSaid;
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

/** The file this code was loaded from, links resolved: a link to the executable, or to a folder
    of its bundle, is the bundle itself, and a relative name is the file it named when loaded. */
String pathOfOwnExecutable()
{
    const std::string path = pathOfLoadedFile(reinterpret_cast<const void*>(&getBundlePathOfExecutable));
    return path.empty() ? String() : String(path.c_str());
}

/** The line that says why the host stands in as the main bundle. It names where this code's
    file lies, which is what whoever installed it can mend; the host's own folder would only
    mislead them. */
std::string standInLine(const String& identifier, const String& ownExecutable, const String& bundle,
                        const String& bundleIdentifier)
{
    const String forIdentifier = identifier.isEmpty() ? String() : String(" for ") + identifier.toUTF8();
    String reason;
    if (ownExecutable.isEmpty())
        reason = String("No bundle") + forIdentifier.toUTF8() + " holds this code (the system cannot tell its file)";
    else if (bundle.isEmpty())
    {
        const File executable(ownExecutable);
        reason = String("No bundle") + forIdentifier.toUTF8() + " holds " + executable.getFileName(false).toUTF8()
                 + ": " + executable.getParentDirectory().toUTF8() + " holds it alone";
    }
    else
        reason = String("The bundle ") + bundle.toUTF8() + " is named "
                 + (bundleIdentifier.isEmpty() ? String("by no identifier") : bundleIdentifier).toUTF8()
                 + " in its Info.plist, not " + identifier.toUTF8();
    const String consequence = bundle.isEmpty() && !ownExecutable.isEmpty()
                                   ? String(", so the host's program stands in as the main bundle and none of the "
                                            "bundle's resources are found: install the whole bundle folder, not its "
                                            "executable alone")
                                   : String("; the host's program stands in as the main bundle");
    return std::string(reason.toUTF8()) + consequence.toUTF8();
}

/** The bundle holding this code or, failing that, the host's stand-in (said once per process
    for the same reason, in one line; isStandIn tells which). The caller holds the bundle
    state's lock. */
String findBundlePath(const String& identifier, bool& isStandIn)
{
    isStandIn = false;
    const String ownExecutable = pathOfOwnExecutable();
    const String bundle = getBundlePathOfExecutable(ownExecutable);
    String named;
    if (!bundle.isEmpty())
    {
        if (identifier.isEmpty())
            return bundle;
        named = readBundleIdentifier(bundle);
        if (named == identifier.toUTF8())
            return bundle;
    }

    isStandIn = true;
    const std::string line = standInLine(identifier, ownExecutable, bundle, named);
    if (line != bundleState().standInSaid)
    {
        logMessage(line.c_str());
        bundleState().standInSaid = line;
    }
    const String hostExecutable = pathOfHostExecutable();
    const String mainBundle = getBundlePathOfExecutable(hostExecutable);
    return mainBundle.isEmpty() ? File(hostExecutable).getParentDirectory() : mainBundle;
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

// A small reader of one key, so the foundation needs no XML library: it walks
// the tags, counting containers, and decodes the predefined and numeric entities.

void appendCodePoint(std::string& out, unsigned long code)
{
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
        return;
    appendUtf8(out, static_cast<char32_t>(code));
}

std::string decodeXmlText(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '&')
        {
            out += text[i];
            continue;
        }
        const size_t end = text.find(';', i);
        if (end == std::string::npos)
            return out + text.substr(i);
        const std::string entity = text.substr(i + 1, end - i - 1);
        if (entity == "amp")
            out += '&';
        else if (entity == "lt")
            out += '<';
        else if (entity == "gt")
            out += '>';
        else if (entity == "quot")
            out += '"';
        else if (entity == "apos")
            out += '\'';
        else if (entity.size() > 1 && entity[0] == '#')
            appendCodePoint(out, entity[1] == 'x' ? std::strtoul(entity.c_str() + 2, nullptr, 16)
                                                  : std::strtoul(entity.c_str() + 1, nullptr, 10));
        i = end;
    }
    return out;
}

/** The text of the element whose start tag ends at textStart, up to its end tag; false when missing. */
bool elementText(const std::string& xml, size_t textStart, const char* name, std::string& text, size_t& after)
{
    const std::string endTag = std::string("</") + name + ">";
    const size_t end = xml.find(endTag, textStart);
    if (end == std::string::npos)
        return false;
    std::string raw = xml.substr(textStart, end - textStart);
    // CDATA sections are kept as they are.
    for (size_t cdata; (cdata = raw.find("<![CDATA[")) != std::string::npos;)
    {
        const size_t close = raw.find("]]>", cdata);
        if (close == std::string::npos)
            return false;
        raw = raw.substr(0, cdata) + raw.substr(cdata + 9, close - cdata - 9) + raw.substr(close + 3);
    }
    text = decodeXmlText(raw);
    after = end + endTag.size();
    return true;
}

std::string findTopLevelString(const std::string& xml, const std::string& wantedKey)
{
    int depth = 0; // open <dict> and <array> elements
    bool valueIsNext = false;
    size_t position = 0;
    while ((position = xml.find('<', position)) != std::string::npos)
    {
        if (xml.compare(position, 4, "<!--") == 0)
        {
            const size_t end = xml.find("-->", position + 4);
            if (end == std::string::npos)
                return {};
            position = end + 3;
            continue;
        }
        if (xml.compare(position, 2, "<?") == 0 || xml.compare(position, 2, "<!") == 0)
        {
            const size_t end = xml.find('>', position);
            if (end == std::string::npos)
                return {};
            position = end + 1;
            continue;
        }
        const size_t tagEnd = xml.find('>', position);
        if (tagEnd == std::string::npos)
            return {};
        const bool isClosing = xml[position + 1] == '/';
        const bool isEmpty = xml[tagEnd - 1] == '/';
        const size_t nameStart = position + (isClosing ? 2 : 1);
        size_t nameEnd = nameStart;
        while (nameEnd < tagEnd && xml[nameEnd] != ' ' && xml[nameEnd] != '/' && xml[nameEnd] != '\t'
               && xml[nameEnd] != '\n' && xml[nameEnd] != '\r')
            ++nameEnd;
        const std::string name = xml.substr(nameStart, nameEnd - nameStart);
        position = tagEnd + 1;
        if (name == "dict" || name == "array")
        {
            if (valueIsNext && !isClosing)
                valueIsNext = false; // the wanted key holds a container, not a string
            depth += isEmpty ? 0 : isClosing ? -1 : 1;
            continue;
        }
        if (isClosing)
            continue;
        if (isEmpty)
        {
            if (valueIsNext)
                return {}; // <string/> or another empty value
            continue;
        }
        std::string text;
        if (name == "key" && depth == 1)
        {
            if (!elementText(xml, position, "key", text, position))
                return {};
            valueIsNext = text == wantedKey;
            continue;
        }
        if (valueIsNext)
        {
            if (name == "string" && elementText(xml, position, "string", text, position))
                return text;
            return {};
        }
    }
    return {};
}
} // namespace

String readBundleIdentifier(const String& bundlePath)
{
    const std::string path = std::string(bundlePath.toUTF8()) + "/Contents/Info.plist";
    std::vector<uint8_t> bytes;
    std::string refusal;
    const FileAccess access = readRegularFile(path.c_str(), maxInfoPlistBytes, bytes, refusal);
    if (access == FileAccess::refused)
        logMessage((std::string("Info.plist of the bundle not read: ") + refusal).c_str());
    if (access != FileAccess::done)
        return {};
    const std::string identifier =
        findTopLevelString(std::string(bytes.begin(), bytes.end()), "CFBundleIdentifier");
    return identifier.empty() ? String() : String(identifier.c_str());
}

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
    // While a tool or test imposes the bundle's path, the search waits until the path is lifted.
    state.found = false;
    if (state.overridePath.isEmpty())
    {
        state.path = findBundlePath(state.identifier, state.standIn);
        state.found = true;
    }
}

String getBundlePath()
{
    BundleState& state = bundleState();
    const ScopedLock hold(state.lock);
    if (!state.overridePath.isEmpty())
        return privateCopy(state.overridePath);
    if (!state.found)
    {
        state.path = findBundlePath(state.identifier, state.standIn);
        state.found = true;
    }
    return privateCopy(state.path);
}

bool isBundleStandIn()
{
    BundleState& state = bundleState();
    const ScopedLock hold(state.lock);
    if (!state.overridePath.isEmpty())
        return false;
    if (!state.found)
    {
        state.path = findBundlePath(state.identifier, state.standIn);
        state.found = true;
    }
    return state.standIn;
}

String getOwnExecutablePath()
{
    return pathOfOwnExecutable();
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
