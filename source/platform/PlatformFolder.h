#pragma once

namespace d1platform
{
/** The folder inside a bundle's Contents that holds this machine's executables. */
constexpr const char* platformFolderName() noexcept
{
#if defined(__x86_64__)
    return "x86_64-linux";
#elif defined(__aarch64__)
    return "aarch64-linux";
#elif defined(__i386__)
    return "i686-linux";
#else
    return "unknown-linux";
#endif
}
} // namespace d1platform
