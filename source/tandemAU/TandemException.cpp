/*
 * Copies the message into the exception's own fixed buffer, so throwing allocates nothing more,
 * and what answers that buffer.
 */
#include "tandemAU/TandemException.h"

#include <cstddef>

namespace d1tandem
{
TandemException::TandemException(const char* text) noexcept
{
    std::size_t length = 0;
    if (text != nullptr)
        for (; length < sizeof(message) - 1 && text[length] != '\0'; ++length)
            message[length] = text[length];
    message[length] = '\0';
}

const char* TandemException::what() const noexcept
{
    return message;
}
} // namespace d1tandem
