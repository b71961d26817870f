#pragma once

#include <cstdint>

namespace d1framework
{
/** One key going down or up, as the container hands it to components: the framework's key
    code (characters as themselves, 0x10000000 and up for backspace, arrows and modifiers) and
    the platform's own code. A plain value. */
struct KeyPress
{
    static constexpr int32_t tabKey = 9;
    static constexpr int32_t controlKey = 0x10000005;
    static constexpr int32_t optionKey = 0x10000006;
    static constexpr int32_t shiftKey = 0x10000007;

    int32_t keyCode = 0;
    int32_t nativeKey = 0;
};
} // namespace d1framework
