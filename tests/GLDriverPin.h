#pragma once

#include <dlfcn.h>
#include <link.h>

#include <cstring>

/** True for the file name of a module of Mesa's GL driver: its GLX vendor library or a
    DRI driver (Mesa's GL drivers are loaded only once a GL context is asked for). */
inline bool isGLDriverModule(const char* name)
{
    return name != nullptr && (std::strstr(name, "_dri.so") != nullptr || std::strstr(name, "GLX_mesa") != nullptr);
}

/** True when a GL driver is loaded into this process. */
inline bool isGLDriverLoaded()
{
    bool found = false;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (isGLDriverModule(info->dlpi_name))
                *static_cast<bool*>(data) = true;
            return 0;
        },
        &found);
    return found;
}

// Closing the last X connection unloads Mesa's GL driver, and the few bytes it keeps for
// good then show up as leaks that no suppression can name (their code is gone). Pinned, the
// driver stays loaded and those bytes reachable from its globals, as in a real host.
inline void keepGLDriversLoaded()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (isGLDriverModule(info->dlpi_name))
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

/** For a close listener of the framework's X connection: pins the drivers before the
    connection that loaded them goes. */
inline void keepGLDriversLoadedBeforeClosing(struct _XDisplay*)
{
    keepGLDriversLoaded();
}
