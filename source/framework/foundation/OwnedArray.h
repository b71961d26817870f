#pragma once

#include "framework/foundation/GrowableArray.h"

#include <cstdint>

namespace d1framework
{
/** A growable array of pointers that owns what they point to.
    Grows like GrowableArray; clear() and the destructor delete the items from the
    last to the first. Not thread-safe. */
template <typename T>
class OwnedArray
{
public:
    OwnedArray() = default;
    ~OwnedArray() { clear(); }

    OwnedArray(const OwnedArray&) = delete;
    OwnedArray& operator=(const OwnedArray&) = delete;

    int32_t size() const noexcept { return items.size(); }
    int32_t getCapacity() const noexcept { return items.getCapacity(); }
    bool isEmpty() const noexcept { return items.isEmpty(); }

    /** The item at index, or null when index is out of range. */
    T* operator[](int32_t index) const noexcept { return index >= 0 && index < items.size() ? items[index] : nullptr; }

    T* const* begin() const noexcept { return items.begin(); }
    T* const* end() const noexcept { return items.end(); }

    /** Takes ownership of newItem in every case: when memory runs out it is deleted
        and false is returned. */
    bool add(T* newItem)
    {
        if (newItem == nullptr)
            return false;
        if (!items.add(newItem))
        {
            delete newItem;
            return false;
        }
        return true;
    }

    /** Deletes every item, last first, and keeps the storage. */
    void clear()
    {
        while (!items.isEmpty())
        {
            T* last = items[items.size() - 1];
            items.removeAt(items.size() - 1);
            delete last;
        }
    }

private:
    GrowableArray<T*> items;
};
} // namespace d1framework
