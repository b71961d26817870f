#pragma once

// What the editor tests that drive the plug-in's window under Xvfb set up around each test:
// a data folder of the test's own, and a connection that fakes the user's input.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <gtest/gtest.h>

#include <ftw.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace d1test
{
/** Makes a fresh folder from pattern (a path ending in XXXXXX) into folder, and makes it the
    plug-in's data home (XDG_DATA_HOME), where its size file and presets go. */
inline void makeDataHome(std::string pattern, std::string& folder)
{
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
}

/** Removes a folder made by makeDataHome, with everything in it; none when folder is empty. */
inline void removeDataHome(const std::string& folder)
{
    if (!folder.empty())
        nftw(
            folder.c_str(), [](const char* path, const struct stat*, int, FTW*) { return std::remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
}

/** Opens into input a connection of its own to the server displayName names, one that can fake
    the pointer and the buttons (XTest). */
inline void openFakeInput(const std::string& displayName, Display*& input)
{
    input = XOpenDisplay(displayName.c_str());
    ASSERT_NE(input, nullptr);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(input, &eventBase, &errorBase, &major, &minor));
}
} // namespace d1test
