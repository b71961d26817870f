#pragma once

#include "framework/foundation/GrowableArray.h"
#include "framework/graphics/Image.h"

#include <cstdint>
#include <memory>

namespace d1framework
{
/** Shared pictures counted by use, keyed by (id, scale); keys compare exactly. Entries
    are kept in the order they were added and no key is checked for duplicates.
    Owns its entries. One thread at a time (the main thread). */
class ImageCache final
{
public:
    struct Entry
    {
        /** 1 when added. */
        int32_t useCount = 1;
        double scale = 0.0;
        int32_t id = 0;
        Image image;
    };

    ImageCache() = default;
    ~ImageCache();

    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    bool contains(int32_t id, double scale) const noexcept { return indexOf(id, scale) >= 0; }
    /** The first entry with the key, or -1. */
    int32_t indexOf(int32_t id, double scale) const noexcept;
    /** Appends an entry with use count 1; false when memory runs out. */
    bool add(const Image& image, int32_t id, double scale);
    /** The first entry's picture, counting one more use; the null image when absent. */
    Image get(int32_t id, double scale);
    /** Counts one use less of the first entry with the key; the entry is removed when it
        was used once or less. */
    void release(int32_t id, double scale);
    /** Removes the entry at a valid index: deleted (null returned) or handed to the caller. */
    std::unique_ptr<Entry> removeAt(int32_t index, bool deleteEntry);

    int32_t size() const noexcept { return entries.size(); }
    /** Null for an index out of range. */
    const Entry* getEntry(int32_t index) const noexcept;

private:
    GrowableArray<Entry*> entries;
};
} // namespace d1framework
