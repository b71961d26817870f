#pragma once

#include "tandemAU/TandemException.h"

#include <cstdint>
#include <cstring>

namespace d1tandem
{
/** Stores one big-endian 32-bit word; returns the next position. */
inline std::uint8_t* writeBigInt32(std::uint8_t* position, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    position[0] = static_cast<std::uint8_t>(bits >> 24);
    position[1] = static_cast<std::uint8_t>(bits >> 16);
    position[2] = static_cast<std::uint8_t>(bits >> 8);
    position[3] = static_cast<std::uint8_t>(bits);
    return position + 4;
}

inline std::uint8_t* writeBigFloat32(std::uint8_t* position, float value)
{
    std::int32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return writeBigInt32(position, bits);
}

/** Reads one big-endian word that must lie wholly before end, else throws
    EOFException "End of file error"; returns the next position. */
inline const std::uint8_t* readBigInt32(const std::uint8_t* position, const std::uint8_t* end, std::int32_t& value)
{
    if (position == nullptr || end == nullptr || position > end || end - position < 4)
        throw EOFException("End of file error");
    value = static_cast<std::int32_t>((static_cast<std::uint32_t>(position[0]) << 24)
                                      | (static_cast<std::uint32_t>(position[1]) << 16)
                                      | (static_cast<std::uint32_t>(position[2]) << 8)
                                      | static_cast<std::uint32_t>(position[3]));
    return position + 4;
}

inline const std::uint8_t* readBigFloat32(const std::uint8_t* position, const std::uint8_t* end, float& value)
{
    std::int32_t bits = 0;
    position = readBigInt32(position, end, bits);
    std::memcpy(&value, &bits, sizeof(value));
    return position;
}
} // namespace d1tandem
