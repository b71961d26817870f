#pragma once

#include <memory>

namespace d1framework
{
/** Kept by an object that others may need to watch die (a member named weakReferenceMaster
    by convention): it hands out the token that its WeakReferences read. The owner calls
    clear() first thing in its destructor. Single thread (the owner's). */
class WeakReferenceMaster
{
public:
    WeakReferenceMaster() = default;
    ~WeakReferenceMaster() { clear(); }

    WeakReferenceMaster(const WeakReferenceMaster&) = delete;
    WeakReferenceMaster& operator=(const WeakReferenceMaster&) = delete;

    /** The shared flag, true while the owner lives; made on first use only. */
    std::shared_ptr<const bool> getToken()
    {
        if (alive == nullptr)
            alive = std::make_shared<bool>(true);
        return alive;
    }

    /** From now on every reference reads null. */
    void clear() noexcept
    {
        if (alive != nullptr)
            *alive = false;
        alive.reset();
    }

private:
    std::shared_ptr<bool> alive;
};

/** A pointer that reads null once its object has been deleted: for a caller whose call out
    (a listener, a virtual hook) may delete the object it is working on. T has a public
    getWeakReferenceMaster(). */
template <typename T>
class WeakReference
{
public:
    WeakReference() = default;
    explicit WeakReference(T* newObject)
        : object(newObject), alive(newObject != nullptr ? newObject->getWeakReferenceMaster().getToken() : nullptr)
    {
    }

    /** The object, or null once it is gone. */
    T* get() const noexcept { return alive != nullptr && *alive ? object : nullptr; }
    T* operator->() const noexcept { return get(); }
    explicit operator bool() const noexcept { return get() != nullptr; }
    bool wasDeleted() const noexcept { return get() == nullptr; }

private:
    T* object = nullptr;
    std::shared_ptr<const bool> alive;
};
} // namespace d1framework
