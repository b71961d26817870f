/*
 * Keeps a flat list of heap entries pairing a picture with an (id, scale) key and a use count: add
 * appends, get and release count uses up and down, and release removes the entry once its count
 * runs out. Lookups scan linearly and stop at the first match, so with duplicate keys only the
 * earliest is ever reached.
 */
#include "framework/graphics/ImageCache.h"

#include <new>

namespace d1framework
{
ImageCache::~ImageCache()
{
    for (Entry* entry : entries)
        delete entry;
}

int32_t ImageCache::indexOf(int32_t id, double scale) const noexcept
{
    for (int32_t i = 0; i < entries.size(); ++i)
        if (entries[i]->id == id && entries[i]->scale == scale)
            return i;
    return -1;
}

bool ImageCache::add(const Image& image, int32_t id, double scale)
{
    auto* entry = new (std::nothrow) Entry;
    if (entry == nullptr)
        return false;
    entry->scale = scale;
    entry->id = id;
    entry->image = image;
    // When the list cannot grow, the entry is deleted here so that nothing leaks and the cache is
    // left as it was.
    if (!entries.add(entry))
    {
        delete entry;
        return false;
    }
    return true;
}

Image ImageCache::get(int32_t id, double scale)
{
    const int32_t index = indexOf(id, scale);
    if (index < 0)
        return {};
    ++entries[index]->useCount;
    return entries[index]->image;
}

void ImageCache::release(int32_t id, double scale)
{
    const int32_t index = indexOf(id, scale);
    if (index < 0)
        return;
    // Post-decrement compares the old count: an entry at 1 drops to 0 and is removed, and one
    // already at 0 or below is removed too.
    if (entries[index]->useCount-- <= 1)
        removeAt(index, true);
}

std::unique_ptr<ImageCache::Entry> ImageCache::removeAt(int32_t index, bool deleteEntry)
{
    if (index < 0 || index >= entries.size())
        return nullptr;
    // The unique_ptr takes ownership before the slot is removed, so returning null with
    // deleteEntry frees the entry on scope exit, while returning it hands ownership to the caller.
    std::unique_ptr<Entry> entry(entries[index]);
    entries.removeAt(index);
    if (deleteEntry)
        return nullptr;
    return entry;
}

const ImageCache::Entry* ImageCache::getEntry(int32_t index) const noexcept
{
    return index >= 0 && index < entries.size() ? entries[index] : nullptr;
}
} // namespace d1framework
