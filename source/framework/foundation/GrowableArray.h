#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

namespace d1framework
{
/** The framework's growable array of plain values (pointers, small records).
    When an append finds it full, the capacity becomes count + max(5, count / 2).
    It owns its storage, not what stored pointers point to. Not thread-safe. */
template <typename T>
class GrowableArray
{
    static_assert(std::is_trivially_copyable<T>::value, "GrowableArray holds plain values only");

public:
    GrowableArray() = default;
    ~GrowableArray() { std::free(items); }

    GrowableArray(const GrowableArray&) = delete;
    GrowableArray& operator=(const GrowableArray&) = delete;

    GrowableArray(GrowableArray&& other) noexcept : items(other.items), count(other.count), capacity(other.capacity)
    {
        other.items = nullptr;
        other.count = other.capacity = 0;
    }

    int32_t size() const noexcept { return count; }
    int32_t getCapacity() const noexcept { return capacity; }
    bool isEmpty() const noexcept { return count == 0; }

    T& operator[](int32_t index) noexcept { return items[index]; }
    const T& operator[](int32_t index) const noexcept { return items[index]; }
    T* begin() noexcept { return items; }
    T* end() noexcept { return items + count; }
    const T* begin() const noexcept { return items; }
    const T* end() const noexcept { return items + count; }

    /** Appends; false (and nothing changes) when memory runs out. */
    bool add(const T& value) { return insertAt(count, value); }

    /** Inserts before index (clamped to 0..size); later items move up one place.
        False (and nothing changes) when memory runs out. */
    bool insertAt(int32_t index, const T& value)
    {
        if (count == capacity && !reserve(count + std::max<int32_t>(5, count / 2)))
            return false;
        index = std::clamp<int32_t>(index, 0, count);
        std::memmove(static_cast<void*>(items + index + 1), items + index, sizeof(T) * static_cast<size_t>(count - index));
        items[index] = value;
        ++count;
        return true;
    }

    /** Exchanges the contents (storage, count and capacity) with another array. */
    void swapWith(GrowableArray& other) noexcept
    {
        std::swap(items, other.items);
        std::swap(count, other.count);
        std::swap(capacity, other.capacity);
    }

    /** Appends only when the value is not already present (listener lists). */
    bool addIfAbsent(const T& value) { return contains(value) || add(value); }

    /** Makes room for at least newCapacity items; false when memory runs out. */
    bool reserve(int32_t newCapacity)
    {
        if (newCapacity <= capacity)
            return true;
        auto* grown = static_cast<T*>(std::realloc(static_cast<void*>(items), sizeof(T) * static_cast<size_t>(newCapacity)));
        if (grown == nullptr)
            return false;
        items = grown;
        capacity = newCapacity;
        return true;
    }

    int32_t indexOf(const T& value) const noexcept
    {
        for (int32_t i = 0; i < count; ++i)
            if (items[i] == value)
                return i;
        return -1;
    }

    bool contains(const T& value) const noexcept { return indexOf(value) >= 0; }

    /** Removes the item at index; later items move down one place. */
    void removeAt(int32_t index) noexcept
    {
        if (index < 0 || index >= count)
            return;
        std::memmove(static_cast<void*>(items + index), items + index + 1, sizeof(T) * static_cast<size_t>(count - index - 1));
        --count;
    }

    /** Removes the first item equal to value; false when there is none. */
    bool removeFirst(const T& value) noexcept
    {
        const int32_t index = indexOf(value);
        removeAt(index);
        return index >= 0;
    }

    /** Forgets every item and keeps the storage. */
    void clear() noexcept { count = 0; }

private:
    T* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
} // namespace d1framework
