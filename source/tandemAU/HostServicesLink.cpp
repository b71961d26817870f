#include "tandemAU/HostServicesLink.h"

#include "tandemAU/TandemLog.h"

#include "framework/foundation/LoadedFile.h"
#include "platform/ClassRegistry.h"
#include "platform/CoreFoundation.h"
#include "platform/HostServices.h"

#include <dlfcn.h>

#include <string>

// Every host-services function the wrapper calls, as (result, name, parameters,
// arguments). A function missing here fails the module's link (-z defs): add it.
#define D1_HOST_SERVICE_FUNCTIONS(X) \
    X(OSStatus, AUEventListenerNotify, \
      (AUEventListenerRef sendingListener, void* object, const AudioUnitEvent* event), \
      (sendingListener, object, event)) \
    X(OSStatus, AUParameterListenerNotify, \
      (AUParameterListenerRef sendingListener, void* object, const AudioUnitParameter* parameter), \
      (sendingListener, object, parameter)) \
    X(OSStatus, AudioComponentGetDescription, \
      (AudioComponent component, AudioComponentDescription* outDescription), \
      (component, outDescription)) \
    X(AudioComponent, AudioComponentInstanceGetComponent, (AudioComponentInstance instance), (instance)) \
    X(OSStatus, AudioUnitGetProperty, \
      (AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData, \
       UInt32* ioDataSize), \
      (unit, id, scope, element, outData, ioDataSize)) \
    X(OSStatus, AudioUnitRender, \
      (AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp, \
       UInt32 outputBusNumber, UInt32 numberFrames, AudioBufferList* ioData), \
      (unit, ioActionFlags, timeStamp, outputBusNumber, numberFrames, ioData)) \
    X(void, CFArrayAppendValue, (CFMutableArrayRef array, const void* value), (array, value)) \
    X(CFMutableArrayRef, CFArrayCreateMutable, \
      (CFAllocatorRef allocator, CFIndex capacity, const CFArrayCallBacks* callBacks), \
      (allocator, capacity, callBacks)) \
    X(CFIndex, CFArrayGetCount, (CFArrayRef array), (array)) \
    X(const void*, CFArrayGetValueAtIndex, (CFArrayRef array, CFIndex index), (array, index)) \
    X(CFTypeID, CFBooleanGetTypeID, (void), ()) \
    X(Boolean, CFBooleanGetValue, (CFBooleanRef value), (value)) \
    X(CFURLRef, CFBundleCopyBundleURL, (CFBundleRef bundle), (bundle)) \
    X(CFArrayRef, CFBundleCopyResourceURLsOfType, \
      (CFBundleRef bundle, CFStringRef type, CFStringRef subDirectory), \
      (bundle, type, subDirectory)) \
    X(CFURLRef, CFBundleCopyResourcesDirectoryURL, (CFBundleRef bundle), (bundle)) \
    X(CFBundleRef, CFBundleCreate, (CFAllocatorRef allocator, CFURLRef bundleURL), (allocator, bundleURL)) \
    X(void*, CFBundleGetFunctionPointerForName, (CFBundleRef bundle, CFStringRef name), (bundle, name)) \
    X(CFStringRef, CFBundleGetIdentifier, (CFBundleRef bundle), (bundle)) \
    X(CFDictionaryRef, CFBundleGetInfoDictionary, (CFBundleRef bundle), (bundle)) \
    X(CFBundleRef, CFBundleGetMainBundle, (void), ()) \
    X(CFTypeRef, CFBundleGetValueForInfoDictionaryKey, (CFBundleRef bundle, CFStringRef key), (bundle, key)) \
    X(Boolean, CFBundleIsExecutableLoaded, (CFBundleRef bundle), (bundle)) \
    X(Boolean, CFBundleLoadExecutable, (CFBundleRef bundle), (bundle)) \
    X(void, CFBundleUnloadExecutable, (CFBundleRef bundle), (bundle)) \
    X(CFDataRef, CFDataCreate, \
      (CFAllocatorRef allocator, const UInt8* bytes, CFIndex length), \
      (allocator, bytes, length)) \
    X(const UInt8*, CFDataGetBytePtr, (CFDataRef data), (data)) \
    X(CFIndex, CFDataGetLength, (CFDataRef data), (data)) \
    X(CFTypeID, CFDataGetTypeID, (void), ()) \
    X(CFMutableDictionaryRef, CFDictionaryCreateMutable, \
      (CFAllocatorRef allocator, CFIndex capacity, const CFDictionaryKeyCallBacks* keyCallBacks, \
       const CFDictionaryValueCallBacks* valueCallBacks), \
      (allocator, capacity, keyCallBacks, valueCallBacks)) \
    X(CFTypeID, CFDictionaryGetTypeID, (void), ()) \
    X(const void*, CFDictionaryGetValue, (CFDictionaryRef dictionary, const void* key), (dictionary, key)) \
    X(void, CFDictionarySetValue, \
      (CFMutableDictionaryRef dictionary, const void* key, const void* value), \
      (dictionary, key, value)) \
    X(Boolean, CFEqual, (CFTypeRef value1, CFTypeRef value2), (value1, value2)) \
    X(CFStringRef, CFErrorCopyDescription, (CFErrorRef error), (error)) \
    X(CFIndex, CFGetRetainCount, (CFTypeRef value), (value)) \
    X(CFTypeID, CFGetTypeID, (CFTypeRef value), (value)) \
    X(CFHashCode, CFHash, (CFTypeRef value), (value)) \
    X(CFNumberRef, CFNumberCreate, \
      (CFAllocatorRef allocator, CFNumberType type, const void* value), \
      (allocator, type, value)) \
    X(CFTypeID, CFNumberGetTypeID, (void), ()) \
    X(Boolean, CFNumberGetValue, (CFNumberRef number, CFNumberType type, void* value), (number, type, value)) \
    X(CFDataRef, CFPropertyListCreateData, \
      (CFAllocatorRef allocator, CFPropertyListRef propertyList, CFPropertyListFormat format, \
       CFOptionFlags options, CFErrorRef* error), \
      (allocator, propertyList, format, options, error)) \
    X(CFPropertyListRef, CFPropertyListCreateWithData, \
      (CFAllocatorRef allocator, CFDataRef data, CFOptionFlags options, CFPropertyListFormat* format, \
       CFErrorRef* error), \
      (allocator, data, options, format, error)) \
    X(void, CFRelease, (CFTypeRef value), (value)) \
    X(CFTypeRef, CFRetain, (CFTypeRef value), (value)) \
    X(CFComparisonResult, CFStringCompare, \
      (CFStringRef text1, CFStringRef text2, CFOptionFlags options), \
      (text1, text2, options)) \
    X(CFStringRef, CFStringCreateWithBytes, \
      (CFAllocatorRef allocator, const UInt8* bytes, CFIndex numBytes, CFStringEncoding encoding, \
       Boolean isExternalRepresentation), \
      (allocator, bytes, numBytes, encoding, isExternalRepresentation)) \
    X(CFStringRef, CFStringCreateWithCString, \
      (CFAllocatorRef allocator, const char* text, CFStringEncoding encoding), \
      (allocator, text, encoding)) \
    X(CFStringRef, CFStringCreateWithCharacters, \
      (CFAllocatorRef allocator, const UniChar* characters, CFIndex numCharacters), \
      (allocator, characters, numCharacters)) \
    X(Boolean, CFStringGetCString, \
      (CFStringRef text, char* buffer, CFIndex bufferSize, CFStringEncoding encoding), \
      (text, buffer, bufferSize, encoding)) \
    X(const char*, CFStringGetCStringPtr, (CFStringRef text, CFStringEncoding encoding), (text, encoding)) \
    X(CFTypeID, CFStringGetTypeID, (void), ()) \
    X(CFURLRef, CFURLCreateCopyDeletingLastPathComponent, \
      (CFAllocatorRef allocator, CFURLRef url), \
      (allocator, url)) \
    X(CFURLRef, CFURLCreateFromFileSystemRepresentation, \
      (CFAllocatorRef allocator, const UInt8* path, CFIndex length, Boolean isDirectory), \
      (allocator, path, length, isDirectory)) \
    X(Boolean, CFURLGetFileSystemRepresentation, \
      (CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer, CFIndex maxLength), \
      (url, resolveAgainstBase, buffer, maxLength)) \
    X(OSStatus, D1AudioComponentGetNameUTF8, \
      (AudioComponent component, char* buffer, UInt32 capacity), \
      (component, buffer, capacity)) \
    X(CFStringRef, D1CFStringMakeConstant, (const char* utf8), (utf8)) \
    X(Boolean, D1ClassAddInstanceVariable, (D1ClassRef cls, const char* name), (cls, name)) \
    X(Boolean, D1ClassAddMethod, \
      (D1ClassRef cls, const char* selector, void* implementation), \
      (cls, selector, implementation)) \
    X(D1ClassRef, D1ClassAllocate, (const char* superclassName, const char* name), (superclassName, name)) \
    X(void, D1ClassDispose, (D1ClassRef cls), (cls)) \
    X(const char*, D1ClassGetName, (D1ClassRef cls), (cls)) \
    X(void, D1ClassRegister, (D1ClassRef cls), (cls)) \
    X(void, D1ClassSetDealloc, (D1ClassRef cls, D1DeallocProc dealloc), (cls, dealloc)) \
    X(OSStatus, D1ComponentGetResource, \
      (AudioComponent component, OSType type, SInt16 id, void* buffer, UInt32* ioSize), \
      (component, type, id, buffer, ioSize)) \
    X(OSStatus, D1InstallEventLoopTimer, \
      (double firstDelaySeconds, double intervalSeconds, D1EventLoopTimerProc proc, void* userData, \
       D1EventLoopTimerRef* outTimer), \
      (firstDelaySeconds, intervalSeconds, proc, userData, outTimer)) \
    X(D1ObjectRef, D1ObjectAutorelease, (D1ObjectRef object), (object)) \
    X(D1ObjectRef, D1ObjectCreate, (D1ClassRef cls), (cls)) \
    X(void*, D1ObjectGetInstanceVariable, (D1ObjectRef object), (object)) \
    X(void, D1ObjectRelease, (D1ObjectRef object), (object)) \
    X(void, D1ObjectSetInstanceVariable, (D1ObjectRef object, void* value), (object, value)) \
    X(OSStatus, D1RemoveEventLoopTimer, (D1EventLoopTimerRef timer), (timer)) \
    X(unsigned long, D1ViewGetX11Window, (void* view), (view)) \
    X(void, D1ViewSetFrameSize, (D1ObjectRef view, double width, double height), (view, width, height)) \
    X(void, D1ViewSetX11Window, (D1ObjectRef view, unsigned long window), (view, window)) \
    X(void, SetComponentInstanceStorage, (ComponentInstance instance, void* storage), (instance, storage))

namespace
{
/** The library's functions, resolved together: all of them, or none (every slot null). */
struct HostServices
{
#define D1_SLOT(result, name, parameters, arguments) decltype(&::name) name = nullptr;
    D1_HOST_SERVICE_FUNCTIONS(D1_SLOT)
#undef D1_SLOT
    bool isLinked = false;
};

/** The library's path beside this module's own file (links resolved: a link to the module
    in a host's plug-in folder leads to the bundle that holds the library); empty when the
    module's file cannot be told. */
std::string libraryPathBesideModule()
{
    const std::string module
        = d1framework::pathOfLoadedFile(reinterpret_cast<const void*>(&d1tandem::linkHostServices));
    const auto slash = module.rfind('/');
    if (slash == std::string::npos)
        return {};
    return module.substr(0, slash + 1) + d1tandem::hostServicesFileName;
}

template <typename Function>
bool resolve(void* library, const char* name, Function& slot)
{
    slot = reinterpret_cast<Function>(::dlsym(library, name));
    if (slot == nullptr)
        d1tandem::tandemLog("Audio Unit host services: %s lacks %s", d1tandem::hostServicesFileName, name);
    return slot != nullptr;
}

HostServices load()
{
    HostServices services;
    // One copy per process, the one the host uses: the file beside this module when the
    // host loaded it (by its full path), else a copy the host loaded or linked from
    // elsewhere, else the file beside this module, loaded now.
    const std::string path = libraryPathBesideModule();
    void* library = path.empty() ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (library == nullptr)
        library = ::dlopen(d1tandem::hostServicesSoname, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (library == nullptr && !path.empty())
        library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        const char* error = path.empty() ? "the plug-in's own path is unknown" : ::dlerror();
        // Without the library no idle tick will ever write a queued line.
        d1tandem::tandemLogAtOnce("Audio Unit host services not available: %s",
                                  error != nullptr ? error : path.c_str());
        return services;
    }
    bool complete = true;
#define D1_RESOLVE(result, name, parameters, arguments) complete = resolve(library, #name, services.name) && complete;
    D1_HOST_SERVICE_FUNCTIONS(D1_RESOLVE)
#undef D1_RESOLVE
    // A library without every function counts as missing (its handle stays open: it is
    // never unloaded anyway).
    if (!complete)
        return HostServices {};
    services.isLinked = true;
    return services;
}

/** Loaded on first use, once per process, thread-safely. */
const HostServices& services()
{
    static const HostServices loaded = load();
    return loaded;
}

/** What a forwarder answers before the library is linked: zero, null or nothing.
    Only code behind a linked AU entry calls the forwarders, so this is a guard. */
template <typename Result, typename... Parameters>
Result unlinkedResult(Result (*)(Parameters...))
{
    return Result();
}
} // namespace

bool d1tandem::linkHostServices() noexcept
{
    try
    {
        if (!services().isLinked)
            return false;
        // The log lines made on the host's other threads are written by its idle calls,
        // also while no instance (with an idle tick of its own) exists: by every one of
        // them (a timer of no interval fires at each), since a host may idle once and end.
        // The timer is kept for the life of the process (the module is never unloaded).
        static D1EventLoopTimerRef logTimer = nullptr;
        static const bool logTimerInstalled
            = D1InstallEventLoopTimer(
                  0.0, 0.0, [](D1EventLoopTimerRef, void*) { d1tandem::writeQueuedTandemLog(); }, nullptr, &logTimer)
              == 0;
        (void)logTimerInstalled;
        return true;
    }
    catch (...)
    {
        // Out of memory while loading: tried again at the next entry call.
        return false;
    }
}

// The module's own definitions of the library's functions: each calls the resolved one.
extern "C" {
#define D1_FORWARDER(result, name, parameters, arguments) \
    result name parameters \
    { \
        const auto function = services().name; \
        return function != nullptr ? function arguments : unlinkedResult(function); \
    }
D1_HOST_SERVICE_FUNCTIONS(D1_FORWARDER)
#undef D1_FORWARDER
}

// The standard CF value callbacks, as the module's own records: a container made with
// them retains, releases, compares and hashes its values as CF values.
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
} // namespace

extern "C" {
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks
    = { 0, retainValue, releaseValue, nullptr, CFEqual, CFHash };
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = { 0, retainValue, releaseValue, nullptr, CFEqual };
const CFArrayCallBacks kCFTypeArrayCallBacks = { 0, retainValue, releaseValue, nullptr, CFEqual };
}
