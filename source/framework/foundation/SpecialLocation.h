#pragma once

#include "framework/foundation/String.h"

#include <cstdint>

namespace d1framework
{
/** Largest Info.plist a bundle's readers take, in bytes: one holds a few kilobytes; anything
    larger is refused unread, so a huge or endless file never fills the memory. */
constexpr int64_t maxInfoPlistBytes = int64_t { 4 } << 20;

/** Kinds of getSpecialLocation; every other value gives the empty String. */
enum SpecialLocationKind
{
    localApplicationSupportFolder = 2,
    userApplicationSupportFolder = 3,
    bundleFolder = 6,
    bundleResourcesFolder = 7,
    /** The folder holding the bundle, with a trailing "/". */
    folderHoldingBundle = 8,
    /** "/tmp/" */
    temporaryFolder = 12,
    machineApplicationSupportFolder = 13,
};

/** A folder by kind; see SpecialLocationKind. The user's folder is
    $XDG_DATA_HOME (when absolute) or ~/.local/share, the machine's /usr/local/share. */
String getSpecialLocation(int kind);

/** Finds the plug-in's own bundle: the bundle whose executable holds this code
    (<name>/Contents/<platform>/<name>.so) and whose Info.plist names identifier. The
    executable is its own file, links resolved, so a link to it or to a folder of its
    bundle is the bundle itself. Called while the plug-in is made. When the code is not
    inside such a bundle, the folder of the host's executable stands in, and one line on
    standard error says so, once per process, naming the folder that holds the code's
    file (not the host's, nor a link's);
    while setBundlePathOverride imposes a path, nothing is searched. The bundle
    functions may be called from any thread; each answer is the caller's own copy. */
void setPluginBundleIdentifier(const String& identifier);
/** The bundle's folder (found as setPluginBundleIdentifier does when it was not called). */
String getBundlePath();
/** True when getBundlePath answers the host's stand-in because no bundle (named by the
    identifier) holds this code, as for a copy of the plug-in's executable on its own; false
    for a bundle found and while a path is imposed. */
bool isBundleStandIn();
/** The file this code was loaded from, links resolved: the plug-in's executable (or the
    program it is linked into); empty when the system cannot tell. */
String getOwnExecutablePath();
/** The bundle's Contents/Resources folder, "/", then name. */
String getBundleResourceFilePath(const String& name);
/** The same as getBundleResourceFilePath. */
String getResourceFilePath(const String& name);

/** The bundle of an executable at <bundle>/Contents/<platform>/<file>: three
    components up; empty when the path is not laid out so. */
String getBundlePathOfExecutable(const String& executablePath);
/** The top-level "CFBundleIdentifier" string of <bundle>/Contents/Info.plist (an
    XML property list), or empty when there is none. setPluginBundleIdentifier
    accepts the bundle holding this code only when it names the identifier. */
String readBundleIdentifier(const String& bundlePath);
/** Makes getBundlePath answer path from now on (tests and tools); an empty
    path goes back to finding the bundle. */
void setBundlePathOverride(const String& path);
} // namespace d1framework
