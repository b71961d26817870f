// A module with the framework's bundle code, for the bundle identifier tests:
// loaded from inside a bundle, it answers which bundle the framework settles on.
// (A .cc file, so the test suite's glob leaves it to its own target.)

#include "framework/foundation/SpecialLocation.h"
#include "framework/foundation/String.h"

#include <cstring>

extern "C" __attribute__((visibility("default"))) void probeBundlePath(const char* identifier, char* path, size_t capacity)
{
    d1framework::setPluginBundleIdentifier(d1framework::String(identifier));
    std::strncpy(path, d1framework::getBundlePath().toUTF8(), capacity - 1);
    path[capacity - 1] = 0;
}
