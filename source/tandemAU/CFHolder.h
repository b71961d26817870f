#pragma once

#include "platform/CoreFoundation.h"

#include <memory>

namespace d1tandem
{
/** Releases a held CF value (when not null). */
struct CFReleaser
{
    void operator()(const void* value) const noexcept
    {
        if (value != nullptr)
            CFRelease(value);
    }
};

/** Owns one reference to a CF value and releases it at the end of its scope. */
using CFHolder = std::unique_ptr<const void, CFReleaser>;
} // namespace d1tandem
