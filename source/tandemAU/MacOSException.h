#pragma once

#include <cstdint>
#include <exception>

namespace d1tandem
{
/** An operating-system status raised inside the AU wrapper; the entry points answer
    the host with this status. The message is written on the first what(). */
class MacOSException : public std::exception
{
public:
    /** A 16-bit file-manager code passed here keeps its sign. */
    explicit MacOSException(std::int32_t newStatus) noexcept;
    /** "Mac OS error code %d" with the status. */
    const char* what() const noexcept override;
    std::int32_t getStatus() const noexcept { return status; }

private:
    mutable char message[256];
    std::int32_t status;
};
} // namespace d1tandem
