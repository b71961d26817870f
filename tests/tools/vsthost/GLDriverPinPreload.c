/* Preloaded into the command-line host by its editor test under AddressSanitizer. Mesa
   unloads its GL driver when the last X connection that used it closes, and the few blocks
   the driver keeps for good then show as leaks that no suppression can name (their code is
   gone by the time they are reported). Here every dlclose of a GL driver first pins it, as
   GLDriverPin.h does in the test processes themselves: the driver stays loaded to the end,
   its blocks reachable from its globals, as in a host that keeps drawing, and the leak check
   still covers everything else the host allocates. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <string.h>

static int isGLDriver(const char* name)
{
    return name != NULL && (strstr(name, "_dri.so") != NULL || strstr(name, "GLX_mesa") != NULL);
}

int dlclose(void* handle)
{
    static int (*realDlclose)(void*) = NULL;
    if (realDlclose == NULL)
        realDlclose = (int (*)(void*)) dlsym(RTLD_NEXT, "dlclose");
    struct link_map* map = NULL;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != NULL && isGLDriver(map->l_name))
        dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return realDlclose != NULL ? realDlclose(handle) : -1;
}
