/*
 * Formats the status into the exception's message on the first what() call, then returns that text
 * each time after.
 */
#include "tandemAU/MacOSException.h"

#include <cstdio>

namespace d1tandem
{
MacOSException::MacOSException(std::int32_t newStatus) noexcept : message{}, status(newStatus)
{
}

const char* MacOSException::what() const noexcept
{
    if (message[0] == '\0')
        std::snprintf(message, sizeof(message), "Mac OS error code %d", static_cast<int>(status));
    return message;
}
} // namespace d1tandem
