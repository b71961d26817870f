#pragma once

#include <exception>

namespace d1tandem
{
/** An error inside the AU wrapper, with a message of at most 255 characters held
    inline (nothing is allocated besides the exception itself). Thrown inside the
    wrapper; every entry point the host calls catches it and answers a status. */
class TandemException : public std::exception
{
public:
    /** Copies at most 255 characters of the text; null reads as empty. */
    explicit TandemException(const char* text) noexcept;
    const char* what() const noexcept override;

private:
    char message[256];
};

/** Data that does not have the expected form. */
class FormatException : public TandemException
{
public:
    using TandemException::TandemException;
};

/** Data that ends before a value that must follow. */
class EOFException : public TandemException
{
public:
    using TandemException::TandemException;
};
} // namespace d1tandem
