// The class registry, its reference-counted instances, autorelease pools and the view calls.

#include "platform/ClassRegistry.h"

#include "platform/audiounit/CFObjects.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A run-time class: its name, a superclass link, methods keyed by selector, at most one named
// instance variable and a dealloc proc. The Add and Set calls change it only while it is still
// being built, that is, before D1ClassRegister.
struct D1Class
{
    std::string name;
    // Null only for the NSObject seed. Every allocated class must name a registered superclass, so
    // each chain ends at NSObject.
    D1Class* superclass = nullptr;
    // One implementation per selector in this class. D1ClassGetMethod falls back to the superclass
    // chain when a selector is missing here.
    std::map<std::string, void*> methods;
    std::string variableName; // empty: no variable
    D1DeallocProc dealloc = nullptr;
    // Set once by D1ClassRegister. D1ClassFind and D1ObjectCreate accept only classes where it is
    // true.
    std::atomic<bool> isRegistered { false };
    // Copied from the superclass in D1ClassAllocate, so NSView and all its descendants are views.
    bool isView = false;
};

struct D1Object
{
    D1Class* cls;
    // Starts at 1, the reference held by whoever called D1ObjectCreate.
    std::atomic<long> count { 1 };
    // The single slot behind the class's variable name, read and written atomically without the
    // view lock.
    std::atomic<void*> variable { nullptr };
    std::mutex viewLock; // guards the view fields
    unsigned long window = 0;
    double width = 0.0;
    double height = 0.0;
};

namespace
{
struct Classes
{
    std::mutex lock;
    // Owns every class. Registered entries are never erased, so their D1ClassRef handles stay
    // valid for the whole process.
    std::map<std::string, std::unique_ptr<D1Class>> byName; // registered or being built
};

Classes& classes()
{
    // Classes live until the process ends, as run-time classes do.
    static Classes* made = [] {
        // Built once on first use and seeded with two registered classes. NSView is a view whose
        // superclass is NSObject.
        auto* registry = new Classes;
        auto object = std::make_unique<D1Class>();
        object->name = "NSObject";
        object->isRegistered = true;
        auto view = std::make_unique<D1Class>();
        view->name = "NSView";
        view->superclass = object.get();
        view->isRegistered = true;
        view->isView = true;
        registry->byName.emplace("NSObject", std::move(object));
        registry->byName.emplace("NSView", std::move(view));
        return registry;
    }();
    return *made;
}

std::vector<D1ObjectRef>& autoreleased()
{
    // One pool per thread, so D1AutoreleasePoolDrain releases only the objects autoreleased on the
    // calling thread.
    thread_local std::vector<D1ObjectRef> pool;
    return pool;
}

bool isBuilding(D1ClassRef cls)
{
    // True between D1ClassAllocate and D1ClassRegister.
    return cls != nullptr && !cls->isRegistered;
}
} // namespace

extern "C" {

D1ClassRef D1ClassAllocate(const char* superclassName, const char* name)
try
{
    if (superclassName == nullptr || name == nullptr || *name == 0)
        return nullptr;
    Classes& registry = classes();
    const std::lock_guard<std::mutex> hold(registry.lock);
    auto super = registry.byName.find(superclassName);
    // Fails for an unknown superclass, for one that is still being built, or for a name already
    // taken, including by an unregistered class.
    if (super == registry.byName.end() || !super->second->isRegistered || registry.byName.count(name) != 0)
        return nullptr;
    auto made = std::make_unique<D1Class>();
    made->name = name;
    made->superclass = super->second.get();
    made->isView = made->superclass->isView;
    D1Class* cls = made.get();
    // The registry keeps ownership. The caller gets a handle that D1ClassDispose frees only if the
    // class was never registered.
    registry.byName.emplace(name, std::move(made));
    return cls;
}
catch (...)
{
    return nullptr;
}

Boolean D1ClassAddMethod(D1ClassRef cls, const char* selector, void* implementation)
try
{
    if (!isBuilding(cls) || selector == nullptr || implementation == nullptr)
        return false;
    // Emplace refuses a selector this class already has and returns false. A selector defined only
    // by a superclass can still be added here, and then it shadows the superclass's one.
    return cls->methods.emplace(selector, implementation).second;
}
catch (...)
{
    return false;
}

Boolean D1ClassAddInstanceVariable(D1ClassRef cls, const char* name)
try
{
    // A second variable name for the same class is refused.
    if (!isBuilding(cls) || name == nullptr || *name == 0 || !cls->variableName.empty())
        return false;
    cls->variableName = name;
    return true;
}
catch (...)
{
    return false;
}

void D1ClassSetDealloc(D1ClassRef cls, D1DeallocProc dealloc)
{
    // Calls made after registration are ignored without any signal.
    if (isBuilding(cls))
        cls->dealloc = dealloc;
}

void D1ClassRegister(D1ClassRef cls)
{
    if (cls == nullptr)
        return;
    const std::lock_guard<std::mutex> hold(classes().lock);
    // Taken under the registry lock so that D1ClassFind, which reads the flag under the same lock,
    // sees the class only once it is complete.
    cls->isRegistered = true;
}

void D1ClassDispose(D1ClassRef cls)
{
    if (cls == nullptr)
        return;
    Classes& registry = classes();
    const std::lock_guard<std::mutex> hold(registry.lock);
    // A registered class is kept. An unregistered one is erased, which destroys its D1Class, so
    // the handle must not be used afterwards.
    if (cls->isRegistered)
        return;
    registry.byName.erase(cls->name);
}

D1ClassRef D1ClassFind(const char* name)
try
{
    if (name == nullptr)
        return nullptr;
    Classes& registry = classes();
    const std::lock_guard<std::mutex> hold(registry.lock);
    auto found = registry.byName.find(name);
    return found != registry.byName.end() && found->second->isRegistered ? found->second.get() : nullptr;
}
catch (...)
{
    return nullptr;
}

const char* D1ClassGetName(D1ClassRef cls)
{
    return cls == nullptr ? nullptr : cls->name.c_str();
}

void* D1ClassGetMethod(D1ClassRef cls, const char* selector)
try
{
    if (selector == nullptr)
        return nullptr;
    // Walks from the class up the chain and returns the first match, so the nearest definition
    // wins.
    for (; cls != nullptr; cls = cls->superclass)
        if (auto found = cls->methods.find(selector); found != cls->methods.end())
            return found->second;
    return nullptr;
}
catch (...)
{
    return nullptr;
}

Boolean D1ClassIsKindOf(D1ClassRef cls, const char* ancestorName)
{
    // Matches by name and includes the class itself. D1ClassIsKindOf(view class, "NSView") is
    // true.
    for (; cls != nullptr && ancestorName != nullptr; cls = cls->superclass)
        if (cls->name == ancestorName)
            return true;
    return false;
}

D1ObjectRef D1ObjectCreate(D1ClassRef cls)
try
{
    // Null for an unregistered class. The object starts with count 1, no variable and a zero view
    // frame.
    if (cls == nullptr || !cls->isRegistered)
        return nullptr;
    auto* object = new D1Object;
    object->cls = cls;
    return object;
}
catch (...)
{
    return nullptr;
}

D1ObjectRef D1ObjectRetain(D1ObjectRef object)
{
    if (object != nullptr)
        object->count.fetch_add(1, std::memory_order_relaxed);
    return object;
}

void D1ObjectRelease(D1ObjectRef object)
{
    // Only the call that takes the count from 1 to 0 goes on to free the object.
    if (object == nullptr || object->count.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // Each class in the chain runs its own dealloc once, most derived first. For B derived from A,
    // both with a proc, B's runs before A's, and then the object is deleted.
    for (D1Class* cls = object->cls; cls != nullptr; cls = cls->superclass)
        if (cls->dealloc != nullptr)
            cls->dealloc(object);
    delete object;
}

D1ObjectRef D1ObjectAutorelease(D1ObjectRef object)
try
{
    // The pool takes over one reference. Autoreleasing the same object twice means it is released
    // twice at drain.
    if (object != nullptr)
        autoreleased().push_back(object);
    return object;
}
catch (...)
{
    // Kept alive: its owner may still use it, and a release now would free it.
    return object;
}

long D1ObjectGetRetainCount(D1ObjectRef object)
{
    return object == nullptr ? 0 : object->count.load();
}

D1ClassRef D1ObjectGetClass(D1ObjectRef object)
{
    return object == nullptr ? nullptr : object->cls;
}

void* D1ObjectGetInstanceVariable(D1ObjectRef object)
{
    return object == nullptr ? nullptr : object->variable.load();
}

void D1ObjectSetInstanceVariable(D1ObjectRef object, void* value)
{
    if (object != nullptr)
        object->variable.store(value);
}

void D1AutoreleasePoolDrain(void)
{
    // Releases may autorelease more; drain until empty.
    std::vector<D1ObjectRef>& pool = autoreleased();
    while (!pool.empty())
    {
        std::vector<D1ObjectRef> batch;
        // Swapping out the batch lets releases that autorelease more objects add to a fresh pool,
        // which the loop then drains in turn.
        batch.swap(pool);
        for (D1ObjectRef object : batch)
            D1ObjectRelease(object);
    }
}

void D1ViewSetX11Window(D1ObjectRef view, unsigned long window)
{
    // Objects whose class is not a view are ignored.
    if (view == nullptr || !view->cls->isView)
        return;
    const std::lock_guard<std::mutex> hold(view->viewLock);
    view->window = window;
}

void D1ViewSetFrameSize(D1ObjectRef view, double width, double height)
{
    if (view == nullptr || !view->cls->isView)
        return;
    const std::lock_guard<std::mutex> hold(view->viewLock);
    view->width = width;
    view->height = height;
}

void D1ViewGetFrameSize(D1ObjectRef view, double* width, double* height)
{
    // When the object is null or not a view, zeros are written. Either out pointer may be null.
    double w = 0.0, h = 0.0;
    if (view != nullptr && view->cls->isView)
    {
        const std::lock_guard<std::mutex> hold(view->viewLock);
        w = view->width;
        h = view->height;
    }
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
}

void* D1ViewCreate(AudioUnit unit, const AudioUnitCocoaViewInfo* info, double width, double height)
{
    if (unit == nullptr || info == nullptr)
        return nullptr;
    // The factory class is named by the first entry of mCocoaAUViewClass. A null name makes
    // D1ClassFind return null, so the lookup below fails and the message prints "(unnamed)".
    const char* name = CFStringGetCStringPtr(static_cast<CFStringRef>(info->mCocoaAUViewClass[0]), kCFStringEncodingUTF8);
    D1ClassRef factoryClass = D1ClassFind(name);
    auto make = reinterpret_cast<D1ViewFactoryProc>(D1ClassGetMethod(factoryClass, "uiViewForAudioUnit:withSize:"));
    if (make == nullptr)
    {
        std::fprintf(stderr, "No view factory class %s\n", name != nullptr ? name : "(unnamed)");
        return nullptr;
    }
    D1ObjectRef factory = D1ObjectCreate(factoryClass);
    if (factory == nullptr)
        return nullptr;
    D1ObjectRef view = make(factory, unit, width, height);
    // The view comes back autoreleased: keep it for the caller before the pool goes.
    D1ObjectRetain(view);
    // The factory is needed only for the one call. Its creator reference is dropped here.
    D1ObjectRelease(factory);
    // This releases everything autoreleased on this thread so far, not only what the factory made.
    // The retain above keeps the view alive for the caller, who frees it with D1ViewRelease.
    D1AutoreleasePoolDrain();
    return view;
}

unsigned long D1ViewGetX11Window(void* view)
{
    auto* object = static_cast<D1ObjectRef>(view);
    // Returns 0 for null and for non-view objects.
    if (object == nullptr || !object->cls->isView)
        return 0;
    const std::lock_guard<std::mutex> hold(object->viewLock);
    return object->window;
}

void D1ViewRelease(void* view)
{
    D1ObjectRelease(static_cast<D1ObjectRef>(view));
}
} // extern "C"
