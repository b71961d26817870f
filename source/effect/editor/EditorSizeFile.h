#pragma once

#include "framework/foundation/Size.h"

#include <cstdint>
#include <optional>

/** The per-user "lastUISize" file that remembers the editor's size for every instance of
    the effect: two little-endian 32-bit integers, width then height. Only a size the resize
    corner could have made for the background is read back. Main thread. */
class EditorSizeFile final
{
public:
    /** Largest size file read, in bytes: it holds 8; a much larger one is none this editor wrote. */
    static constexpr int64_t maxFileBytes = 1024;

    /** The file's size when it holds one acceptable for this background; nothing for a
        missing, short or implausible file. Anything but a regular file of at most maxFileBytes
        is refused at once, unread, with a log line naming it. A size that could not be saved
        comes first while the file stays as it was then. */
    static std::optional<d1framework::Size<int32_t>> read(d1framework::Size<int32_t> backgroundSize);
    /** Writes the size, creating the file's folders when they are missing; a failure leaves
        the old file as it was, keeps the size in the process for read (for every instance, as
        the file would) and answers false, saying so once per file in the process, naming it
        and why. */
    static bool write(d1framework::Size<int32_t> size);
    /** A width from the narrowest the corner allows to the background's width, with the
        background's proportion (within a pixel). False for any size without a background. */
    static bool isAcceptableSize(d1framework::Size<int32_t> size, d1framework::Size<int32_t> backgroundSize) noexcept;
};
