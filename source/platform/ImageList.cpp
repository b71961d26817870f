/*
 * Lists the images the dynamic linker has mapped into this process, with each one's path and the
 * address of its ELF header, and finds the image that holds a given address. listLoadedImages runs
 * dl_iterate_phdr, whose callback addImage appends to the vector passed as context. The main
 * program's path is read from /proc/self/exe.
 */
#include "platform/ImageList.h"

#include <climits>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace d1platform
{
namespace
{
std::string programPath()
{
    char buffer[PATH_MAX];
    // readlink does not add a terminating NUL, so the returned length builds the string; a failure
    // gives an empty path.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

int addImage(dl_phdr_info* info, size_t, void* context)
{
    auto& images = *static_cast<std::vector<LoadedImage>*>(context);
    // The ELF header is mapped at the start of the loadable segment that begins at file offset 0.
    const void* header = nullptr;
    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && segment.p_offset == 0)
        {
            header = reinterpret_cast<const void*>(info->dlpi_addr + segment.p_vaddr);
            break;
        }
    }
    // An image with no loadable segment at file offset 0 has no mapped header to report and is
    // left out.
    if (header == nullptr)
        return 0;
    // Only the first entry, and only when it has no name, counts as the program; later unnamed
    // images keep an empty path.
    const bool isProgram = images.empty() && (info->dlpi_name == nullptr || info->dlpi_name[0] == 0);
    images.push_back({ isProgram ? programPath() : std::string(info->dlpi_name != nullptr ? info->dlpi_name : ""), header });
    // Returning 0 keeps dl_iterate_phdr going through every image.
    return 0;
}
} // namespace

std::vector<LoadedImage> listLoadedImages()
{
    std::vector<LoadedImage> images;
    ::dl_iterate_phdr(addImage, &images);
    return images;
}

const void* imageHeaderOf(const void* address)
{
    Dl_info info {};
    if (address == nullptr || ::dladdr(address, &info) == 0)
        return nullptr;
    // dli_fbase is the base address at which the image containing the address is loaded.
    return info.dli_fbase;
}
} // namespace d1platform
