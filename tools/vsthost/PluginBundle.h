#pragma once

#include <string>

/** The shared object a plug-in path stands for: a bundle folder
    (Name.vst/Contents/Info.plist, Name.vst/Contents/<arch>-linux/<executable>.so) stands for
    the executable its Info.plist names as CFBundleExecutable, or, where it names none, the
    one called after the folder (its name up to the last dot); any other path stands for
    itself. The file need not exist: loading it says what is wrong. An Info.plist that is not
    a regular file of at most 4 MiB is refused at once, unread, with a line on standard error
    naming it, and counts as none. */
std::string findPluginExecutable(const std::string& path);
