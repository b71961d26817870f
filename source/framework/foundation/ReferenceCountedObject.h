#pragma once

#include <cstdint>

namespace d1framework
{
/** Intrusive reference count shared by the framework's internal records.
    The count is the number of owners minus one: a fresh object has one owner.
    Objects made thread-safe change their count atomically; the others belong
    to one thread at a time. An object deletes itself when released below zero. */
class ReferenceCountedObject
{
public:
    explicit ReferenceCountedObject(bool isThreadSafe = false) noexcept : threadSafe(isThreadSafe ? 1 : 0) {}
    virtual ~ReferenceCountedObject() = default;

    ReferenceCountedObject(const ReferenceCountedObject&) = delete;
    ReferenceCountedObject& operator=(const ReferenceCountedObject&) = delete;

    void incReferenceCount() noexcept;
    /** Releases one owner; deletes the object when it was the last. */
    void decReferenceCount() noexcept;
    /** Owners minus one. */
    int32_t getReferenceCount() const noexcept;

    const uint8_t threadSafe;

private:
    int32_t count = 0;
};
} // namespace d1framework
