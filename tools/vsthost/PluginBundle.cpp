#include "PluginBundle.h"

#include "framework/foundation/RegularFile.h"
#include "framework/foundation/SpecialLocation.h"

#include <pugixml.hpp>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// The folder of a bundle that holds this machine's executable.
#if defined(__x86_64__)
constexpr const char* bundleArchitectureFolder = "x86_64-linux";
#elif defined(__aarch64__)
constexpr const char* bundleArchitectureFolder = "aarch64-linux";
#else
#error "no bundle folder is defined for this architecture"
#endif

/** The CFBundleExecutable string of the bundle's Info.plist, or "" when it has none that
    names a file in the executables' folder. */
std::string readExecutableName(const std::string& bundle)
{
    // A bundle from anywhere: whatever stands at the list's place is read only when it is a
    // regular file of a list's size, and never waited for.
    const std::string path = bundle + "/Contents/Info.plist";
    std::vector<uint8_t> bytes;
    std::string refusal;
    const d1framework::FileAccess access =
        d1framework::readRegularFile(path.c_str(), d1framework::maxInfoPlistBytes, bytes, refusal);
    if (access == d1framework::FileAccess::refused)
        std::fprintf(stderr,
                     "cannot read the bundle's Info.plist (%s); its executable is looked for by the folder's name\n",
                     refusal.c_str());
    pugi::xml_document info;
    if (access != d1framework::FileAccess::done || !info.load_buffer(bytes.data(), bytes.size()))
        return {};
    // The top dictionary holds each key element followed by its value element.
    for (const pugi::xml_node key : info.child("plist").child("dict").children("key"))
    {
        if (std::strcmp(key.child_value(), "CFBundleExecutable") != 0)
            continue;
        pugi::xml_node value = key.next_sibling();
        while (value && value.type() != pugi::node_element)
            value = value.next_sibling();
        if (std::strcmp(value.name(), "string") != 0)
            return {};
        const std::string name = value.child_value();
        // A name that would leave the folder is no name.
        if (name == "." || name == ".." || name.find('/') != std::string::npos)
            return {};
        return name;
    }
    return {};
}
} // namespace

std::string findPluginExecutable(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return path;
    std::string bundle = path;
    while (bundle.size() > 1 && bundle.back() == '/')
        bundle.pop_back();
    std::string name = readExecutableName(bundle);
    if (name.empty())
    {
        const size_t slash = bundle.find_last_of('/');
        name = bundle.substr(slash == std::string::npos ? 0 : slash + 1);
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos)
            name.erase(dot);
    }
    return bundle + "/Contents/" + bundleArchitectureFolder + "/" + name + ".so";
}
