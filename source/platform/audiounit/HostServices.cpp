// The host-services library's registry of components, its instance records, the
// AU calls routed to a component's methods, and the event listeners.

#include "platform/HostServices.h"

#include "platform/PlatformFolder.h"
#include "platform/audiounit/CFObjects.h"
#include "platform/audiounit/CaughtException.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace d1platform;

/** One registered component. Never freed: hosts keep AudioComponent handles. */
struct D1AudioComponentEntry
{
    // Filled from one "AudioComponents" entry by readEntry. Its three codes are the keys that
    // matches() compares.
    AudioComponentDescription description {};
    std::string name;
    UInt32 version = 0;
    // The symbol that AudioComponentInstanceNew looks up with dlsym in the executable.
    std::string factoryName;
    // Built by D1AudioComponentRegisterBundle from the bundle folder and the CFBundleExecutable
    // name.
    std::string executablePath;
    // The canonical path from realpath. It is what groups entries for the outCount of
    // D1AudioComponentRegisterBundle.
    std::string bundleFolder;
};

namespace
{
// Selectors in this table get a cached method slot at their index. Any other selector is passed to
// the component's Lookup on every call.
constexpr std::array<SInt16, 16> methodSelectors = { 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 14, 15, 16, 17, 18, 257 };
constexpr UInt32 instanceMagic = 0x44314155; // 'D1AU'

int methodSlot(SInt16 selector) noexcept
{
    // Linear search over sixteen entries. For example, selector 257 gives slot 15, and a selector
    // not listed gives -1.
    for (size_t i = 0; i < methodSelectors.size(); ++i)
        if (methodSelectors[i] == selector)
            return static_cast<int>(i);
    return -1;
}
} // namespace

/** An instance: its component, the factory record and, for AU v1, its storage. */
struct D1AudioComponentInstanceRecord
{
    // Cleared to 0 before every delete, so a record that is being disposed stops passing
    // isInstance.
    UInt32 magic = instanceMagic;
    D1AudioComponentEntry* component = nullptr;
    // Null for records made by D1ComponentInstanceCreate. methodOf then returns null, and every AU
    // call on such a record gets badComponentSelector.
    AudioComponentPlugInInterface* plugIn = nullptr; // null for a bare v1 record
    // Only set and read through the ComponentInstance storage calls.
    std::atomic<void*> storage { nullptr };
    // Parallel to isLookedUp and indexed by methodSlot. An entry is meaningful only once its flag
    // is true, and it may hold null if Lookup found nothing.
    std::array<std::atomic<AudioComponentMethod>, methodSelectors.size()> methods {};
    std::array<std::atomic<bool>, methodSelectors.size()> isLookedUp {};
};

struct D1AUEventListener
{
    AUEventListenerProc proc;
    void* userData;
    struct Registration
    {
        void* object;
        AudioUnitEvent event;
    };
    // Grows by one for each AUEventListenerAddEventType. Duplicates are kept, and each copy yields
    // its own delivery.
    std::vector<Registration> registrations;
};

namespace
{
struct Registry
{
    std::mutex lock;
    // Entries are appended and never removed. Each unique_ptr keeps its entry at a fixed address
    // as the vector grows, so AudioComponent handles stay valid.
    std::vector<std::unique_ptr<D1AudioComponentEntry>> components;
    // Canonical folders already recorded. The count test in D1AudioComponentRegisterBundle looks
    // here first.
    std::vector<std::string> registeredFolders;
    // Executables loaded for instances; never closed (their code may run until the process ends).
    std::vector<std::pair<std::string, void*>> executables;
    // Every listener that AUEventListenerCreate made and AUListenerDispose has not yet deleted. It
    // is checked before a listener is used.
    std::vector<D1AUEventListener*> listeners;
};

Registry& registry()
{
    // Allocated once and never destroyed, so calls made during process teardown still find it.
    static Registry* made = new Registry; // lives until the process ends
    return *made;
}

bool matches(const AudioComponentDescription& registered, const AudioComponentDescription* wanted) noexcept
{
    // A null description matches everything. Inside one, a zero field is a wildcard, so {type, 0,
    // 0} matches every component of that type.
    if (wanted == nullptr)
        return true;
    return (wanted->componentType == 0 || wanted->componentType == registered.componentType)
           && (wanted->componentSubType == 0 || wanted->componentSubType == registered.componentSubType)
           && (wanted->componentManufacturer == 0 || wanted->componentManufacturer == registered.componentManufacturer);
}

bool readCode(CFDictionaryRef entry, const char* key, OSType& code)
{
    const auto* text = as<D1CFString>(CFDictionaryGetValue(entry, D1CFStringMakeConstant(key)));
    // The value must be a string of exactly four UTF-8 bytes. Any other length or type fails, and
    // then readEntry drops the entry.
    if (text == nullptr || text->utf8.size() != 4)
        return false;
    code = 0;
    // The first byte ends up highest. Bytes 0x41 0x42 0x43 0x44 give 0x41424344.
    for (char c : text->utf8)
        code = (code << 8) | static_cast<unsigned char>(c);
    return true;
}

/** One "AudioComponents" entry as a registry entry; null when a key is missing or mistyped. */
std::unique_ptr<D1AudioComponentEntry> readEntry(CFTypeRef value)
{
    CFDictionaryRef entry = as<D1CFDictionary>(value);
    if (entry == nullptr)
        return nullptr;
    auto made = std::make_unique<D1AudioComponentEntry>();
    const auto* name = as<D1CFString>(CFDictionaryGetValue(entry, CFSTR("name")));
    const auto* factory = as<D1CFString>(CFDictionaryGetValue(entry, CFSTR("factoryFunction")));
    auto* version = as<D1CFNumber>(CFDictionaryGetValue(entry, CFSTR("version")));
    int64_t versionValue = 0;
    // Every key is required. The version must be an integer from 0 to UINT32_MAX, and a
    // floating-point number is refused even if whole.
    if (!readCode(entry, "type", made->description.componentType)
        || !readCode(entry, "subtype", made->description.componentSubType)
        || !readCode(entry, "manufacturer", made->description.componentManufacturer) || name == nullptr
        || factory == nullptr || factory->utf8.empty() || version == nullptr || version->isFloat
        || !CFNumberGetValue(version, kCFNumberSInt64Type, &versionValue) || versionValue < 0 || versionValue > UINT32_MAX)
        return nullptr;
    made->name = name->utf8;
    made->factoryName = factory->utf8;
    made->version = static_cast<UInt32>(versionValue);
    return made;
}

/** The component's executable, loaded once. Caller holds the registry lock. */
void* executableOf(Registry& components, const D1AudioComponentEntry& component)
{
    // Matches by the exact path string, so every component of one bundle shares one handle.
    for (const auto& [path, handle] : components.executables)
        if (path == component.executablePath)
            return handle;
    // Room first: a handle that could not be kept would be opened again and again.
    components.executables.reserve(components.executables.size() + 1);
    void* handle = ::dlopen(component.executablePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A failed load is not recorded, so the next AudioComponentInstanceNew for this component
    // tries dlopen again.
    if (handle == nullptr)
    {
        std::fprintf(stderr, "Cannot load %s: %s\n", component.executablePath.c_str(), ::dlerror());
        return nullptr;
    }
    components.executables.emplace_back(component.executablePath, handle);
    return handle;
}

bool isInstance(AudioComponentInstance instance) noexcept
{
    // Reads the record's first field, so the pointer must refer to a record made by this library.
    return instance != nullptr && instance->magic == instanceMagic;
}

/** The component's method for the selector, looked up once per instance. */
AudioComponentMethod methodOf(AudioComponentInstance instance, SInt16 selector)
{
    if (instance->plugIn == nullptr || instance->plugIn->Lookup == nullptr)
        return nullptr;
    const int slot = methodSlot(selector);
    if (slot < 0)
        return instance->plugIn->Lookup(selector);
    const auto index = static_cast<size_t>(slot);
    // The flag is stored with release after the method, and it is read here with acquire. A thread
    // that sees the flag true therefore also sees the stored method. Two threads may both call
    // Lookup for the same slot before either sets the flag.
    if (!instance->isLookedUp[index].load(std::memory_order_acquire))
    {
        instance->methods[index].store(instance->plugIn->Lookup(selector), std::memory_order_relaxed);
        instance->isLookedUp[index].store(true, std::memory_order_release);
    }
    return instance->methods[index].load(std::memory_order_relaxed);
}

/** Calls the method for the selector as a function of its exact signature. */
template <typename... Arguments>
OSStatus callMethod(AudioComponentInstance unit, SInt16 selector, Arguments... arguments)
{
    if (!isInstance(unit))
        return status::parameterError;
    AudioComponentMethod method = methodOf(unit, selector);
    if (method == nullptr)
        return status::badComponentSelector;
    using Exact = OSStatus (*)(void*, Arguments...);
    // The plug-in interface is passed first, followed by the arguments with the types deduced at
    // the call site. Those types must match the component's method exactly, because the call goes
    // through a cast function pointer.
    return reinterpret_cast<Exact>(method)(unit->plugIn, arguments...);
}

bool eventMatches(const AudioUnitEvent& registered, const AudioUnitEvent& event) noexcept
{
    if (registered.mEventType != event.mEventType)
        return false;
    // The event types are already known to be equal here, so the event's own type chooses which
    // union member both sides are read as.
    if (event.mEventType == eventType::propertyChange)
    {
        const AudioUnitProperty& a = registered.mArgument.mProperty;
        const AudioUnitProperty& b = event.mArgument.mProperty;
        return a.mAudioUnit == b.mAudioUnit && a.mPropertyID == b.mPropertyID && a.mScope == b.mScope
               && a.mElement == b.mElement;
    }
    const AudioUnitParameter& a = registered.mArgument.mParameter;
    const AudioUnitParameter& b = event.mArgument.mParameter;
    // A registration whose parameter ID is anyParameter matches every parameter of that unit,
    // scope and element. The unit, scope and element must still match exactly.
    return a.mAudioUnit == b.mAudioUnit && (a.mParameterID == anyParameter || a.mParameterID == b.mParameterID)
           && a.mScope == b.mScope && a.mElement == b.mElement;
}

bool sameRegistration(const AudioUnitEvent& a, const AudioUnitEvent& b) noexcept
{
    // Compares every byte of the event, the unused union bytes and any padding included. Removal
    // only matches an event laid out byte for byte like the one that was added.
    return std::memcmp(&a, &b, sizeof(AudioUnitEvent)) == 0;
}

void storeBigEndian(unsigned char* at, UInt32 value) noexcept
{
    // Most significant byte first. 0x01020304 is stored as 01 02 03 04.
    at[0] = static_cast<unsigned char>(value >> 24);
    at[1] = static_cast<unsigned char>(value >> 16);
    at[2] = static_cast<unsigned char>(value >> 8);
    at[3] = static_cast<unsigned char>(value);
}
} // namespace

extern "C" {

OSStatus D1AudioComponentRegisterBundle(const char* folder, UInt32* outCount)
try
{
    if (outCount != nullptr)
        *outCount = 0;
    if (folder == nullptr)
        return status::parameterError;
    char resolved[PATH_MAX];
    // Canonicalizing first lets two spellings of the same folder count as one registration. A
    // missing folder gives fileNotFound.
    if (::realpath(folder, resolved) == nullptr)
        return status::fileNotFound;
    const std::string bundleFolder = resolved;

    Registry& components = registry();
    {
        const std::lock_guard<std::mutex> hold(components.lock);
        // A folder that is already registered is not read again. The call reports how many of its
        // components are present and succeeds.
        if (std::find(components.registeredFolders.begin(), components.registeredFolders.end(), bundleFolder)
            != components.registeredFolders.end())
        {
            if (outCount != nullptr)
                for (const auto& component : components.components)
                    *outCount += component->bundleFolder == bundleFolder ? 1 : 0;
            return status::noError;
        }
    }

    // The final true marks the URL as a directory. The length is that of the canonical path just
    // resolved.
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(resolved),
                                                           static_cast<CFIndex>(bundleFolder.size()), true);
    if (url == nullptr)
        return status::memoryFull;
    const OwnedCF<D1CFBundle> bundle(CFBundleCreate(nullptr, url));
    CFRelease(url);
    if (bundle == nullptr)
        return status::fileNotFound;
    CFDictionaryRef info = CFBundleGetInfoDictionary(bundle.get());
    if (info == nullptr)
        return status::fileNotFound;
    const auto* executable = as<D1CFString>(CFDictionaryGetValue(info, CFSTR("CFBundleExecutable")));
    CFArrayRef list = as<D1CFArray>(CFDictionaryGetValue(info, CFSTR("AudioComponents")));
    std::vector<std::unique_ptr<D1AudioComponentEntry>> entries;
    // An executable name containing a slash, an empty one or a missing one leaves no entries, so
    // the call returns parameterError. Only the entries that fail readEntry are skipped one by
    // one.
    if (executable != nullptr && !executable->utf8.empty() && executable->utf8.find('/') == std::string::npos)
    {
        for (CFIndex i = 0; i < CFArrayGetCount(list); ++i)
        {
            if (auto entry = readEntry(CFArrayGetValueAtIndex(list, i)))
            {
                entry->bundleFolder = bundleFolder;
                // For folder /x/A.component and executable "A", this yields
                // /x/A.component/Contents/ followed by platformFolderName(), then "/A.so".
                entry->executablePath = bundleFolder + "/Contents/" + platformFolderName() + "/" + executable->utf8 + ".so";
                entries.push_back(std::move(entry));
            }
            else
                std::fprintf(stderr, "AudioComponents entry %ld of %s is not valid; skipped\n", i, resolved);
        }
    }
    // A bundle with no valid entry registers nothing, and its folder is not recorded, so a later
    // call reads it again.
    if (entries.empty())
        return status::parameterError;

    // The bundle was read without the lock, so the folder is checked again here before anything is
    // added.
    const std::lock_guard<std::mutex> hold(components.lock);
    // Another thread may have registered the folder meanwhile.
    if (std::find(components.registeredFolders.begin(), components.registeredFolders.end(), bundleFolder)
        == components.registeredFolders.end())
    {
        // Room first: a folder is recorded with all its entries or not at all.
        components.registeredFolders.reserve(components.registeredFolders.size() + 1);
        components.components.reserve(components.components.size() + entries.size());
        std::string recorded = bundleFolder;
        components.registeredFolders.push_back(std::move(recorded));
        for (auto& entry : entries)
            components.components.push_back(std::move(entry));
    }
    // This runs whether this thread or another one added the folder, so outCount always reflects
    // the registry.
    if (outCount != nullptr)
        for (const auto& component : components.components)
            *outCount += component->bundleFolder == bundleFolder ? 1 : 0;
    return status::noError;
}
catch (...)
{
    return statusOfCaughtException();
}

AudioComponent AudioComponentFindNext(AudioComponent after, const AudioComponentDescription* description)
{
    Registry& components = registry();
    const std::lock_guard<std::mutex> hold(components.lock);
    size_t start = 0;
    if (after != nullptr)
    {
        while (start < components.components.size() && components.components[start].get() != after)
            ++start;
        // An `after` that is not found leaves start at size plus one, so the loop below does not
        // run and null is returned.
        ++start; // an unknown `after` finds nothing
    }
    // Entries are returned in registration order. A caller iterates by passing each result back as
    // `after`.
    for (size_t i = start; i < components.components.size(); ++i)
        if (matches(components.components[i]->description, description))
            return components.components[i].get();
    return nullptr;
}

UInt32 AudioComponentCount(const AudioComponentDescription* description)
{
    Registry& components = registry();
    const std::lock_guard<std::mutex> hold(components.lock);
    UInt32 count = 0;
    for (const auto& component : components.components)
        count += matches(component->description, description) ? 1 : 0;
    return count;
}

OSStatus AudioComponentGetDescription(AudioComponent component, AudioComponentDescription* outDescription)
{
    if (component == nullptr || outDescription == nullptr)
        return status::parameterError;
    *outDescription = component->description;
    return status::noError;
}

OSStatus AudioComponentGetVersion(AudioComponent component, UInt32* outVersion)
{
    if (component == nullptr || outVersion == nullptr)
        return status::parameterError;
    *outVersion = component->version;
    return status::noError;
}

OSStatus D1AudioComponentGetNameUTF8(AudioComponent component, char* buffer, UInt32 capacity)
{
    if (component == nullptr || buffer == nullptr || capacity == 0)
        return status::parameterError;
    // Reserves one byte for the terminator. A capacity of 1 yields an empty string.
    size_t length = std::min<size_t>(component->name.size(), capacity - 1);
    // Never end inside a multi-byte character.
    while (length > 0 && length < component->name.size()
           && (static_cast<unsigned char>(component->name[length]) & 0xC0) == 0x80)
        --length;
    std::memcpy(buffer, component->name.data(), length);
    buffer[length] = 0;
    return status::noError;
}

OSStatus AudioComponentCopyName(AudioComponent component, CFStringRef* outName)
try
{
    if (component == nullptr || outName == nullptr)
        return status::parameterError;
    *outName = makeString(component->name);
    return status::noError;
}
catch (...)
{
    return statusOfCaughtException();
}

OSStatus AudioComponentInstanceNew(AudioComponent component, AudioComponentInstance* outInstance)
try
{
    // Any failure leaves *outInstance null.
    if (outInstance == nullptr)
        return status::parameterError;
    *outInstance = nullptr;
    if (component == nullptr)
        return status::parameterError;
    AudioComponentFactoryFunction factory = nullptr;
    {
        Registry& components = registry();
        // The lock is held across dlopen and dlsym, so two threads do not both load the same
        // executable. The factory itself is called after the lock is released.
        const std::lock_guard<std::mutex> hold(components.lock);
        void* executable = executableOf(components, *component);
        if (executable != nullptr)
            factory = reinterpret_cast<AudioComponentFactoryFunction>(::dlsym(executable, component->factoryName.c_str()));
    }
    if (factory == nullptr)
    {
        std::fprintf(stderr, "Component %s has no factory %s\n", component->name.c_str(), component->factoryName.c_str());
        return status::invalidComponent;
    }
    // Made before the factory is called: nothing the factory made may be left when it cannot be.
    auto instance = std::make_unique<D1AudioComponentInstanceRecord>();
    // The description handed to the factory is the registry's own and lives as long as the process.
    AudioComponentPlugInInterface* plugIn = factory(&component->description);
    // The factory result is refused unless Open, Close and Lookup are all present. The record is
    // then freed by its unique_ptr.
    if (plugIn == nullptr || plugIn->Open == nullptr || plugIn->Close == nullptr || plugIn->Lookup == nullptr)
        return status::invalidComponent;
    instance->component = component;
    instance->plugIn = plugIn;
    // Open receives the record as the instance handle, so the component may call AU or storage
    // functions on it while it opens.
    const OSStatus opened = plugIn->Open(plugIn, instance.get());
    if (opened != status::noError)
    {
        // After a failed Open, Close is still called and the magic is cleared. The record is freed
        // on return, and Open's status goes to the caller.
        plugIn->Close(plugIn);
        instance->magic = 0;
        return opened;
    }
    *outInstance = instance.release();
    return status::noError;
}
catch (...)
{
    return statusOfCaughtException();
}

OSStatus AudioComponentInstanceDispose(AudioComponentInstance instance)
{
    if (!isInstance(instance))
        return status::parameterError;
    // Close's status is passed on, but the record is freed either way. A bare v1 record has no
    // Close and gives noError.
    const OSStatus closed = instance->plugIn != nullptr ? instance->plugIn->Close(instance->plugIn) : status::noError;
    instance->magic = 0;
    delete instance;
    return closed;
}

AudioComponent AudioComponentInstanceGetComponent(AudioComponentInstance instance)
{
    return isInstance(instance) ? instance->component : nullptr;
}

OSStatus AudioUnitInitialize(AudioUnit unit)
{
    // Each AU call below checks the instance, then routes through methodOf to the component's
    // method for the selector. Each passes its arguments unchanged.
    return callMethod(unit, selector::initialize);
}

OSStatus AudioUnitUninitialize(AudioUnit unit)
{
    return callMethod(unit, selector::uninitialize);
}

OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                  UInt32* outDataSize, Boolean* outWritable)
{
    return callMethod(unit, selector::getPropertyInfo, id, scope, element, outDataSize, outWritable);
}

OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                              void* outData, UInt32* ioDataSize)
{
    return callMethod(unit, selector::getProperty, id, scope, element, outData, ioDataSize);
}

OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                              const void* data, UInt32 dataSize)
{
    return callMethod(unit, selector::setProperty, id, scope, element, data, dataSize);
}

OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                               AudioUnitParameterValue* outValue)
{
    return callMethod(unit, selector::getParameter, id, scope, element, outValue);
}

OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                               AudioUnitParameterValue value, UInt32 bufferOffsetInFrames)
{
    return callMethod(unit, selector::setParameter, id, scope, element, value, bufferOffsetInFrames);
}

OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element)
{
    return callMethod(unit, selector::reset, scope, element);
}

OSStatus AudioUnitAddPropertyListener(AudioUnit unit, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                      void* userData)
{
    return callMethod(unit, selector::addPropertyListener, id, proc, userData);
}

OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit unit, AudioUnitPropertyID id,
                                                     AudioUnitPropertyListenerProc proc, void* userData)
{
    return callMethod(unit, selector::removePropertyListenerWithUserData, id, proc, userData);
}

OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp,
                         UInt32 outputBusNumber, UInt32 numberFrames, AudioBufferList* ioData)
{
    return callMethod(unit, selector::render, ioActionFlags, timeStamp, outputBusNumber, numberFrames, ioData);
}

OSStatus AudioUnitAddRenderNotify(AudioUnit unit, AURenderCallback proc, void* userData)
{
    return callMethod(unit, selector::addRenderNotify, proc, userData);
}

OSStatus AudioUnitRemoveRenderNotify(AudioUnit unit, AURenderCallback proc, void* userData)
{
    return callMethod(unit, selector::removeRenderNotify, proc, userData);
}

OSStatus AudioUnitScheduleParameters(AudioUnit unit, const AudioUnitParameterEvent* events, UInt32 numEvents)
{
    return callMethod(unit, selector::scheduleParameters, events, numEvents);
}

OSStatus MusicDeviceMIDIEvent(AudioUnit unit, UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetSampleFrame)
{
    return callMethod(unit, selector::midiEvent, status, data1, data2, offsetSampleFrame);
}

// The two pointer and two Float32 arguments are ignored. Only the proc and user data are kept.
OSStatus AUEventListenerCreate(AUEventListenerProc proc, void* userData, void*, void*, Float32, Float32,
                               AUEventListenerRef* outListener)
try
{
    if (proc == nullptr || outListener == nullptr)
        return status::parameterError;
    auto listener = std::make_unique<D1AUEventListener>(D1AUEventListener { proc, userData, {} });
    Registry& components = registry();
    const std::lock_guard<std::mutex> hold(components.lock);
    // Listed before the pointer is handed out, so any call that checks the list accepts the new
    // listener at once.
    components.listeners.push_back(listener.get());
    *outListener = listener.release();
    return status::noError;
}
catch (...)
{
    return statusOfCaughtException();
}

OSStatus AUEventListenerAddEventType(AUEventListenerRef listener, void* object, const AudioUnitEvent* event)
try
{
    if (listener == nullptr || event == nullptr)
        return status::parameterError;
    Registry& components = registry();
    const std::lock_guard<std::mutex> hold(components.lock);
    // Only a listener still in the list is used, so a disposed one is rejected here.
    if (std::find(components.listeners.begin(), components.listeners.end(), listener) == components.listeners.end())
        return status::parameterError;
    listener->registrations.push_back({ object, *event });
    return status::noError;
}
catch (...)
{
    return statusOfCaughtException();
}

OSStatus AUEventListenerRemoveEventType(AUEventListenerRef listener, void* object, const AudioUnitEvent* event)
{
    if (listener == nullptr || event == nullptr)
        return status::parameterError;
    Registry& components = registry();
    const std::lock_guard<std::mutex> hold(components.lock);
    auto& registrations = listener->registrations;
    // Every registration with this object and a byte-equal event is removed, duplicates included.
    // Removing one that was never added still gives noError.
    registrations.erase(std::remove_if(registrations.begin(), registrations.end(),
                                       [&](const D1AUEventListener::Registration& r) {
                                           return r.object == object && sameRegistration(r.event, *event);
                                       }),
                        registrations.end());
    return status::noError;
}

OSStatus AUListenerDispose(AUEventListenerRef listener)
{
    Registry& components = registry();
    const std::lock_guard<std::mutex> hold(components.lock);
    auto found = std::find(components.listeners.begin(), components.listeners.end(), listener);
    // The list is searched before the null test. A null listener is never in the list and gets
    // parameterError either way.
    if (listener == nullptr || found == components.listeners.end())
        return status::parameterError;
    components.listeners.erase(found);
    delete listener;
    return status::noError;
}

// The sending listener is ignored, so it too receives the event if it has a matching registration.
OSStatus AUEventListenerNotify(AUEventListenerRef, void*, const AudioUnitEvent* event)
try
{
    if (event == nullptr)
        return status::parameterError;
    struct Delivery
    {
        AUEventListenerProc proc;
        void* userData;
        void* object;
    };
    std::vector<Delivery> deliveries;
    {
        Registry& components = registry();
        const std::lock_guard<std::mutex> hold(components.lock);
        // Deliveries are copied out under the lock, in listener order and then registration order
        // within each listener.
        for (const D1AUEventListener* listener : components.listeners)
            for (const auto& registration : listener->registrations)
                if (eventMatches(registration.event, *event))
                    deliveries.push_back({ listener->proc, listener->userData, registration.object });
    }
    if (deliveries.empty())
        return status::noError;
    AudioUnitParameterValue value = 0.0f;
    // Only a parameter value change reads the current value, through AudioUnitGetParameter. If
    // that call fails, 0 is delivered.
    if (event->mEventType == eventType::parameterValueChange)
    {
        const AudioUnitParameter& parameter = event->mArgument.mParameter;
        if (AudioUnitGetParameter(parameter.mAudioUnit, parameter.mParameterID, parameter.mScope, parameter.mElement,
                                  &value)
            != status::noError)
            value = 0.0f;
    }
    // Outside the lock: a listener may register or dispose listeners.
    for (const Delivery& delivery : deliveries)
        delivery.proc(delivery.userData, delivery.object, event, 0, value);
    return status::noError;
}
catch (...)
{
    return statusOfCaughtException();
}

OSStatus AUParameterListenerNotify(AUParameterListenerRef sendingListener, void* object, const AudioUnitParameter* parameter)
{
    if (parameter == nullptr)
        return status::parameterError;
    // Zero-initialized, so the union bytes beyond the parameter are zero. The event goes straight
    // into AUEventListenerNotify.
    AudioUnitEvent event {};
    event.mEventType = eventType::parameterValueChange;
    event.mArgument.mParameter = *parameter;
    return AUEventListenerNotify(sendingListener, object, &event);
}

OSStatus D1ComponentInstanceCreate(AudioComponent component, ComponentInstance* outInstance)
try
{
    if (component == nullptr || outInstance == nullptr)
        return status::parameterError;
    // A bare record with a null plugIn and no storage yet. Only storage calls and
    // D1ComponentInstanceDispose are useful on it.
    auto* instance = new D1AudioComponentInstanceRecord;
    instance->component = component;
    *outInstance = instance;
    return status::noError;
}
catch (...)
{
    return statusOfCaughtException();
}

OSStatus D1ComponentInstanceDispose(ComponentInstance instance)
{
    // Refuses records made by AudioComponentInstanceNew, which must go through
    // AudioComponentInstanceDispose so the component's Close runs.
    if (!isInstance(instance) || instance->plugIn != nullptr)
        return status::parameterError;
    instance->magic = 0;
    delete instance;
    return status::noError;
}

void SetComponentInstanceStorage(ComponentInstance instance, void* storage)
{
    if (isInstance(instance))
        instance->storage.store(storage);
}

void* GetComponentInstanceStorage(ComponentInstance instance)
{
    return isInstance(instance) ? instance->storage.load() : nullptr;
}

OSStatus D1ComponentGetResource(AudioComponent component, OSType type, SInt16 id, void* buffer, UInt32* ioSize)
{
    if (component == nullptr || ioSize == nullptr)
        return status::parameterError;
    // Only this one resource type and id are answered. Every other pair gives resourceNotFound.
    if (type != fourCharCode("thng") || id != 10000)
        return status::resourceNotFound;
    // Zero-filled except the three codes at byte offsets 0, 4 and 8 and the version at 44, all
    // big-endian.
    unsigned char resource[52] = {};
    storeBigEndian(resource + 0, component->description.componentType);
    storeBigEndian(resource + 4, component->description.componentSubType);
    storeBigEndian(resource + 8, component->description.componentManufacturer);
    storeBigEndian(resource + 44, component->version);
    // Copies at most the caller's *ioSize bytes. *ioSize is then set to the full size, so a null
    // buffer serves as a size query.
    if (buffer != nullptr)
        std::memcpy(buffer, resource, std::min<size_t>(*ioSize, sizeof(resource)));
    *ioSize = sizeof(resource);
    return status::noError;
}
} // extern "C"
