#include "PluginBundle.h"

#include <pugixml.hpp>

#include <sys/stat.h>

#include <cstring>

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
    pugi::xml_document info;
    if (!info.load_file((bundle + "/Contents/Info.plist").c_str()))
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
