#pragma once

#include <dlfcn.h>
#include <link.h>

#include <cstring>

// Closing the last X connection unloads Mesa's GL driver, and the few bytes it keeps for
// good then show up as leaks that no suppression can name (their code is gone). Pinned, the
// driver stays loaded and those bytes reachable from its globals, as in a real host.
inline void keepGLDriversLoaded()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const char* name = info->dlpi_name;
            if (name != nullptr && (std::strstr(name, "_dri.so") != nullptr || std::strstr(name, "GLX_mesa") != nullptr))
                dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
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
