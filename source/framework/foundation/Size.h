#pragma once

namespace d1framework
{
/** An extent: width then height (used with int32_t). A plain value. */
template <typename T>
struct Size
{
    T width {};
    T height {};

    constexpr Size() = default;
    constexpr Size(T newWidth, T newHeight) noexcept : width(newWidth), height(newHeight) {}

    constexpr bool operator==(const Size& other) const noexcept { return width == other.width && height == other.height; }
    constexpr bool operator!=(const Size& other) const noexcept { return !operator==(other); }
};
} // namespace d1framework
