#pragma once

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

namespace d1framework
{
/** A small map of (key, value) entries kept in insertion order, found by a linear search from
    the front; despite the name nothing is sorted. Components keep their colours and free
    properties in one. It owns its values; removing an entry destroys its value and keeps the
    order of the rest. When full it grows to count + max(5, count / 2) entries. Not thread-safe. */
template <typename Key, typename Value>
class SortedMap
{
public:
    SortedMap() = default;
    virtual ~SortedMap()
    {
        clear();
        ::operator delete(entries);
    }

    SortedMap(const SortedMap&) = delete;
    SortedMap& operator=(const SortedMap&) = delete;

    int32_t size() const noexcept { return count; }
    bool isEmpty() const noexcept { return count == 0; }

    /** Replaces the value of an existing key, otherwise appends the entry.
        False (and nothing changes) when memory runs out. */
    bool set(const Key& key, const Value& value)
    {
        if (Value* existing = find(key))
        {
            *existing = value;
            return true;
        }
        if (count == capacity && !grow(count + std::max<int32_t>(5, count / 2)))
            return false;
        new (entries + count) Entry { key, value };
        ++count;
        return true;
    }

    /** The value of key, or null when the key is absent. Valid until the map next changes. */
    Value* find(const Key& key) noexcept
    {
        const int32_t index = indexOf(key);
        return index >= 0 ? &entries[index].value : nullptr;
    }

    const Value* find(const Key& key) const noexcept
    {
        const int32_t index = indexOf(key);
        return index >= 0 ? &entries[index].value : nullptr;
    }

    bool contains(const Key& key) const noexcept { return indexOf(key) >= 0; }

    /** Destroys the entry of key and closes the gap; false when the key is absent. */
    bool remove(const Key& key)
    {
        const int32_t index = indexOf(key);
        if (index < 0)
            return false;
        for (int32_t k = index; k + 1 < count; ++k)
            entries[k] = std::move(entries[k + 1]);
        entries[--count].~Entry();
        return true;
    }

    /** Destroys every entry; the storage is kept. */
    void clear() noexcept
    {
        while (count > 0)
            entries[--count].~Entry();
    }

    /** Entries in insertion order, index 0 .. size() - 1 (unchecked). */
    const Key& getKey(int32_t index) const noexcept { return entries[index].key; }
    Value& getValue(int32_t index) noexcept { return entries[index].value; }
    const Value& getValue(int32_t index) const noexcept { return entries[index].value; }

private:
    struct Entry
    {
        Key key;
        Value value;
    };

    int32_t indexOf(const Key& key) const noexcept
    {
        for (int32_t k = 0; k < count; ++k)
            if (entries[k].key == key)
                return k;
        return -1;
    }

    bool grow(int32_t newCapacity)
    {
        auto* grown = static_cast<Entry*>(::operator new(sizeof(Entry) * static_cast<size_t>(newCapacity), std::nothrow));
        if (grown == nullptr)
            return false;
        for (int32_t k = 0; k < count; ++k)
        {
            new (grown + k) Entry { std::move(entries[k]) };
            entries[k].~Entry();
        }
        ::operator delete(entries);
        entries = grown;
        capacity = newCapacity;
        return true;
    }

    Entry* entries = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
} // namespace d1framework
