#include "framework/foundation/LoadedFile.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <string>

namespace d1framework
{
TEST(LoadedFile, NamesTheFileHoldingCodeWithItsLinksResolvedAndNothingElse)
{
    // The C library, looked up in its own scope, as the loader names it (on many systems
    // through a linked folder: /lib leads to /usr/lib).
    void* library = ::dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    const void* libraryCode = ::dlsym(library, "getpid");
    Dl_info info {};
    ASSERT_NE(::dladdr(libraryCode, &info), 0);
    const std::string libraryFile = std::filesystem::canonical(info.dli_fname).string();
    ::dlclose(library);

    int onTheStack = 0;
    const auto onTheHeap = std::make_unique<int>(0);
    struct Case
    {
        const char* what;
        const void* address;
        std::string file;
    };
    const Case cases[] = {
        { "this program's code", reinterpret_cast<const void*>(&pathOfLoadedFile),
          std::filesystem::read_symlink("/proc/self/exe").string() },
        { "a library's code", libraryCode, libraryFile },
        { "the stack", &onTheStack, "" },
        { "the heap", onTheHeap.get(), "" },
        { "no address", nullptr, "" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pathOfLoadedFile(c.address), c.file);
    }
}
} // namespace d1framework
