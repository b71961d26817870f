#pragma once

#include <string>
#include <vector>

namespace d1platform
{
/** One executable image loaded in the process. */
struct LoadedImage
{
    std::string path; // the program's own path for the main program
    const void* header; // where its ELF header is mapped
};

/** The process's loaded images in the dynamic linker's order (index 0: the program). Any thread. */
std::vector<LoadedImage> listLoadedImages();
/** The header of the image holding address (code or data), or null. */
const void* imageHeaderOf(const void* address);
} // namespace d1platform
