// Dictionaries and arrays, retaining CF values or holding plain pointers.
#include "platform/audiounit/CFObjects.h"

#include <algorithm>
#include <cstddef>
#include <functional>

using namespace d1platform;

namespace
{
const void* retainValue(CFAllocatorRef, const void* value)
{
    return CFRetain(value);
}

void releaseValue(CFAllocatorRef, const void* value)
{
    CFRelease(value);
}

CFHashCode hashValue(const void* value)
{
    return CFHash(value);
}

} // namespace

// Keys and values are released only where the dictionary retained them.
D1CFDictionary::~D1CFDictionary()
{
    for (const Entry& entry : entries)
    {
        if (retainsKeys)
            CFRelease(entry.key);
        if (retainsValues)
            CFRelease(entry.value);
    }
}

// Retaining dictionaries hash by content through CFHash, others by pointer; this has to agree with
// the comparison in find.
CFHashCode D1CFDictionary::hashOf(const void* key) const noexcept
{
    return retainsKeys ? CFHash(key) : std::hash<const void*> {}(key);
}

D1CFDictionary::Entry* D1CFDictionary::find(const void* key) noexcept
{
    const CFHashCode hash = hashOf(key);
    // index maps a hash to positions in entries; entries with equal hashes are told apart by
    // CFEqual or, for plain pointers, identity.
    const auto [first, last] = index.equal_range(hash);
    for (auto at = first; at != last; ++at)
    {
        Entry& entry = entries[at->second];
        if (retainsKeys ? CFEqual(entry.key, key) : entry.key == key)
            return &entry;
    }
    return nullptr;
}

void D1CFDictionary::set(const void* key, const void* value)
{
    if (Entry* existing = find(key))
    {
        // The new value is retained before the old one is released, so setting the value already
        // stored never frees it in between. The existing key object is kept.
        if (retainsValues)
        {
            CFRetain(value);
            CFRelease(existing->value);
        }
        existing->value = value;
        return;
    }
    // What may fail comes first: a set that fails changes nothing.
    const CFHashCode hash = hashOf(key);
    // Capacity grows 0, 8, 16, 32…; once it is reserved, push_back cannot reallocate, so nothing
    // can throw after the index holds the new position.
    if (entries.size() == entries.capacity())
        entries.reserve(std::max<size_t>(8, entries.capacity() * 2));
    // entries.size() taken before the push is exactly the new entry's position.
    index.emplace(hash, entries.size());
    entries.push_back(Entry { hash, key, value });
    if (retainsKeys)
        CFRetain(key);
    if (retainsValues)
        CFRetain(value);
}

void D1CFDictionary::remove(const void* key)
{
    Entry* entry = find(key);
    if (entry == nullptr)
        return;
    // Copied because the erase below invalidates entry.
    const Entry removed = *entry;
    const auto position = static_cast<size_t>(entry - entries.data());
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(position));
    // The entries after it moved down by one, and so do their positions in the index.
    for (auto at = index.begin(); at != index.end();)
    {
        if (at->second == position)
            at = index.erase(at);
        else
        {
            if (at->second > position)
                --at->second;
            ++at;
        }
    }
    // The releases come last, when the entries and index are already consistent without the entry.
    if (retainsKeys)
        CFRelease(removed.key);
    if (retainsValues)
        CFRelease(removed.value);
}

void D1CFDictionary::reserve(size_t count)
{
    entries.reserve(count);
    index.reserve(count);
}

D1CFArray::~D1CFArray()
{
    if (retainsValues)
        for (const void* value : values)
            CFRelease(value);
}

// Pushed before retaining, so a throwing push_back leaves nothing retained.
void D1CFArray::append(const void* value)
{
    values.push_back(value);
    if (retainsValues)
        CFRetain(value);
}
extern "C" {

// Only whether a callback pointer is null is used when a container is made: any non-null callbacks
// make it retain CF objects, and these functions are not called through the struct by the code
// here.
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = { 0, retainValue, releaseValue, nullptr, CFEqual, hashValue };
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = { 0, retainValue, releaseValue, nullptr, CFEqual };
const CFArrayCallBacks kCFTypeArrayCallBacks = { 0, retainValue, releaseValue, nullptr, CFEqual };
// ---- Dictionaries

CFTypeID CFDictionaryGetTypeID(void)
{
    return dictionaryType;
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks)
try
{
    // Each side retains exactly when its callbacks are given.
    OwnedCF<D1CFDictionary> dictionary(new D1CFDictionary(keyCallBacks != nullptr, valueCallBacks != nullptr));
    if (capacity > 0)
        dictionary->reserve(static_cast<size_t>(std::min<CFIndex>(capacity, 4096)));
    return dictionary.release();
}
catch (...)
{
    return nullptr;
}

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void** keys, const void** values, CFIndex numValues,
                                   const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks)
try
{
    // A negative count, or a positive one with a missing array, gives null; a count of 0 accepts
    // null arrays.
    if (numValues < 0 || (numValues > 0 && (keys == nullptr || values == nullptr)))
        return nullptr;
    OwnedCF<D1CFDictionary> dictionary(CFDictionaryCreateMutable(allocator, numValues, keyCallBacks, valueCallBacks));
    if (dictionary == nullptr)
        return nullptr;
    for (CFIndex i = 0; i < numValues; ++i)
        dictionary->set(keys[i], values[i]);
    return dictionary.release();
}
catch (...)
{
    return nullptr;
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef allocator, CFIndex, CFDictionaryRef dictionary)
try
{
    auto* source = as<D1CFDictionary>(dictionary);
    if (source == nullptr)
        return nullptr;
    // The copy keeps the source's retaining behavior; the capacity argument is not used.
    OwnedCF<D1CFDictionary> copy(CFDictionaryCreateMutable(
        allocator, static_cast<CFIndex>(source->entries.size()),
        source->retainsKeys ? &kCFTypeDictionaryKeyCallBacks : nullptr,
        source->retainsValues ? &kCFTypeDictionaryValueCallBacks : nullptr));
    if (copy == nullptr)
        return nullptr;
    for (const D1CFDictionary::Entry& entry : source->entries)
        copy->set(entry.key, entry.value);
    return copy.release();
}
catch (...)
{
    return nullptr;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary)
{
    const auto* source = as<D1CFDictionary>(dictionary);
    return source == nullptr ? 0 : static_cast<CFIndex>(source->entries.size());
}

const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key)
{
    auto* source = as<D1CFDictionary>(dictionary);
    if (source == nullptr)
        return nullptr;
    const D1CFDictionary::Entry* entry = source->find(key);
    return entry == nullptr ? nullptr : entry->value;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef dictionary, const void* key, const void** value)
{
    auto* source = as<D1CFDictionary>(dictionary);
    const D1CFDictionary::Entry* entry = source == nullptr ? nullptr : source->find(key);
    if (entry != nullptr && value != nullptr)
        *value = entry->value;
    return entry != nullptr;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef dictionary, const void* key)
{
    return CFDictionaryGetValueIfPresent(dictionary, key, nullptr);
}

void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary, const void** keys, const void** values)
{
    const auto* source = as<D1CFDictionary>(dictionary);
    if (source == nullptr)
        return;
    // The caller's arrays must hold CFDictionaryGetCount items; they are filled in insertion
    // order.
    for (size_t i = 0; i < source->entries.size(); ++i)
    {
        if (keys != nullptr)
            keys[i] = source->entries[i].key;
        if (values != nullptr)
            values[i] = source->entries[i].value;
    }
}

void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void* key, const void* value)
try
{
    // A null key is accepted only by dictionaries holding plain pointers. An exception from set is
    // swallowed, and the failed set has changed nothing.
    if (auto* target = as<D1CFDictionary>(dictionary); target != nullptr && (key != nullptr || !target->retainsKeys))
        target->set(key, value);
}
catch (...)
{
    return;
}

void CFDictionaryAddValue(CFMutableDictionaryRef dictionary, const void* key, const void* value)
{
    // Unlike SetValue, an existing key keeps its value.
    if (auto* target = as<D1CFDictionary>(dictionary); target != nullptr && target->find(key) == nullptr)
        CFDictionarySetValue(dictionary, key, value);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef dictionary, const void* key)
{
    if (auto* target = as<D1CFDictionary>(dictionary))
        target->remove(key);
}

// ---- Arrays

CFTypeID CFArrayGetTypeID(void)
{
    return arrayType;
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity, const CFArrayCallBacks* callBacks)
try
{
    OwnedCF<D1CFArray> array(new D1CFArray(callBacks != nullptr));
    // Same clamp as for dictionaries.
    if (capacity > 0)
        array->values.reserve(static_cast<size_t>(std::min<CFIndex>(capacity, 4096)));
    return array.release();
}
catch (...)
{
    return nullptr;
}

CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void** values, CFIndex numValues, const CFArrayCallBacks* callBacks)
try
{
    // A negative count, or values missing for a positive count, gives null.
    if (numValues < 0 || (numValues > 0 && values == nullptr))
        return nullptr;
    OwnedCF<D1CFArray> array(CFArrayCreateMutable(allocator, numValues, callBacks));
    if (array == nullptr)
        return nullptr;
    for (CFIndex i = 0; i < numValues; ++i)
        array->append(values[i]);
    return array.release();
}
catch (...)
{
    return nullptr;
}

CFIndex CFArrayGetCount(CFArrayRef array)
{
    const auto* source = as<D1CFArray>(array);
    return source == nullptr ? 0 : static_cast<CFIndex>(source->values.size());
}

const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index)
{
    const auto* source = as<D1CFArray>(array);
    if (source == nullptr || index < 0 || static_cast<size_t>(index) >= source->values.size())
        return nullptr;
    return source->values[static_cast<size_t>(index)];
}

void CFArrayAppendValue(CFMutableArrayRef array, const void* value)
try
{
    // A null value is accepted only by arrays holding plain pointers.
    if (auto* target = as<D1CFArray>(array); target != nullptr && (value != nullptr || !target->retainsValues))
        target->append(value);
}
catch (...)
{
    return;
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex index)
{
    auto* target = as<D1CFArray>(array);
    if (target == nullptr || index < 0 || static_cast<size_t>(index) >= target->values.size())
        return;
    const void* removed = target->values[static_cast<size_t>(index)];
    // The erase shifts later values down by one; the removed value is released afterwards.
    target->values.erase(target->values.begin() + index);
    if (target->retainsValues)
        CFRelease(removed);
}

} // extern "C"
