// Every C function of the host-services library that allocates answers its failure value
// when memory runs out: no C++ exception (std::bad_alloc included) may reach its caller,
// a host or a component written in C.

#include "platform/ClassRegistry.h"
#include "platform/HostServices.h"
#include "platform/PlatformFolder.h"

#include "AllocationCounter.h"
#include "ChildProcess.h"
#include "PipeIO.h"
#include "framework/foundation/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace d1platform
{
namespace
{
// A named call to sweep; its name heads every line of the report about it.
struct Case
{
    const char* name;
    std::function<void()> call; // the C calls and the release of what they made
    bool onAnotherThread = false; // called on a thread of its own, not the one that idles
};

/** Runs call with the thread's allocations failing after 0, 1, 2... of them, until it runs
    with every allocation it asks for; then all over again, as what a call keeps (a list's
    room, a table made once) changes which allocations the next call makes. Answers a line
    for each failure an exception left it through (empty when none did). */
std::string exceptionsLeaving(const Case& c)
{
    std::string report;
    // The limit for each sweep: allowed returns to 0 when a sweep ends, so a call that never runs
    // whole stops after this many tries and is reported as still allocating.
    constexpr int64_t mostAllocations = 100000;
    int numSweeps = 0;
    // Example: a call that makes 3 allocations is refused at its 1st, 2nd and 3rd (allowed 0, 1,
    // 2). With allowed 3 nothing is refused, so the first sweep ends and allowed starts again from
    // 0.
    for (int64_t allowed = 0; allowed < mostAllocations && numSweeps < 2; ++allowed)
    {
        // Stays true when an exception leaves the call, so a run that threw never counts as one
        // that ran whole.
        bool refused = true;
        const auto attempt = [&] {
            try
            {
                // Declared inside the try block, so its scope ends before the catch block builds
                // the report.
                const d1framework::test::FailingAllocations failing(allowed);
                c.call();
                refused = failing.anyRefused();
            }
            catch (...)
            {
                // allowed + 1 is the allocation that was refused: with allowed 0, the first one.
                report += std::string(c.name) + ": an exception left it when allocation " + std::to_string(allowed + 1)
                          + " failed\n";
            }
        };
        // The whole attempt, FailingAllocations included, runs on the new thread, which is joined
        // before refused is read.
        if (c.onAnotherThread)
            std::thread(attempt).join();
        else
            attempt();
        // A run with nothing refused got every allocation it asked for; -1 becomes 0 at the loop's
        // increment and starts the next sweep.
        if (!refused)
        {
            ++numSweeps;
            allowed = -1;
        }
    }
    // Two sweeps done means the report holds only exception lines; otherwise a line says the limit
    // was reached.
    return numSweeps == 2 ? report
                          : report + c.name + ": still allocating after " + std::to_string(mostAllocations)
                                + " allocations\n";
}

// Describes one component whose type, subtype and manufacturer match wanted below, and whose
// factory function is the one the CFBundle case looks up by name.
const char* const infoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleExecutable</key><string>TestComponent</string>
<key>CFBundleIdentifier</key><string>com.example.memory</string>
<key>AudioComponents</key><array><dict><key>type</key><string>aufx</string><key>subtype</key><string>Mem1</string>
<key>manufacturer</key><string>D1om</string><key>name</key><string>D1 Tests: Out of memory</string>
<key>version</key><integer>1</integer><key>factoryFunction</key><string>TestComponentFactory</string></dict></array>
</dict></plist>)";

// Builds a URL from the path's bytes; isDirectory tells whether it names a folder.
CFURLRef urlOf(const std::string& path, bool isDirectory)
{
    return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.data()),
                                                   static_cast<CFIndex>(path.size()), isDirectory);
}

// Calls that fail for want of memory answer nullptr, and this skips those, so the cases can
// release every answer without checking it.
void release(CFTypeRef value)
{
    if (value != nullptr)
        CFRelease(value);
}

// Callbacks that do nothing: the listener and timer cases need only something to register.
void listenerProc(void*, void*, const AudioUnitEvent*, UInt64, Float32) {}
void timerProc(D1EventLoopTimerRef, void*) {}
bool madeWithoutFactory = false;
// Serves as the view factory's method. It records whether it was ever called with a null factory,
// which is checked and reset after each case, and it answers nullptr, so no view is made.
D1ObjectRef makeView(D1ObjectRef factory, AudioUnit, double, double)
{
    madeWithoutFactory = madeWithoutFactory || factory == nullptr;
    return nullptr;
}
} // namespace

TEST(OutOfMemory, NoExceptionLeavesACFunctionOfTheLibrary)
{
    // A child of its own: the registrations made here stay in the library's registry.
    d1framework::TemporaryFolder folder;
    const std::string bundle = folder.path("Memory.bundle");
    // The bundle's property list, a resource of type txt for the resource lookups, and, below, a
    // copy of the test component as its executable under the platform's folder name.
    folder.write("Memory.bundle/Contents/Info.plist", infoPlist);
    folder.write("Memory.bundle/Contents/Resources/TDParameters.txt", "header\r");
    const std::string executable = bundle + "/Contents/" + platformFolderName() + "/TestComponent.so";
    std::filesystem::create_directories(std::filesystem::path(executable).parent_path());
    std::filesystem::copy_file(D1_TEST_COMPONENT_PATH, executable);

    // The lambda runs in a child that is given a minute. Everything it writes to fd becomes
    // child.output, which must stay empty, so only the faults the cases find reach it.
    const d1test::GuardedChild child = d1test::runChildWithin(std::chrono::minutes(1), [&](int fd) {
        // Matches the component that infoPlist describes: type aufx, subtype Mem1, manufacturer
        // D1om; the last two fields are zero.
        const AudioComponentDescription wanted { fourCharCode("aufx"), fourCharCode("Mem1"), fourCharCode("D1om"), 0, 0 };
        CFStringRef text = CFStringCreateWithCString(nullptr, "Caf\xc3\xa9 name", kCFStringEncodingUTF8);
        const UniChar units[] = { 'a', 0xE9, 'b' };
        const UInt8 macRoman[] = { 'c', 'a', 'f', 0x8E };
        CFNumberRef number = nullptr;
        const int32_t seven = 7;
        number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &seven);
        CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>("bytes"), 5);
        std::vector<const void*> manyValues(5000, text);
        const void* keys[] = { text, CFSTR("number") };
        const void* values[] = { data, number };
        CFDictionaryRef dictionary = CFDictionaryCreate(nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks,
                                                        &kCFTypeDictionaryValueCallBacks);
        CFMutableDictionaryRef list = CFDictionaryCreateMutableCopy(nullptr, 0, dictionary);
        CFArrayRef array = CFArrayCreate(nullptr, values, 2, &kCFTypeArrayCallBacks);
        CFDictionarySetValue(list, CFSTR("array"), array);
        CFDictionarySetValue(list, CFSTR("true"), kCFBooleanTrue);
        // Written once, with every allocation working. The CFPropertyListCreateData case compares
        // each document it writes with this one, and the reading case reads it.
        CFDataRef xml = CFPropertyListCreateData(nullptr, list, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
        // Thirteen bytes that open a dictionary and never close it, so reading them fails; the
        // read below leaves error for the CFErrorCopyDescription case.
        CFDataRef broken = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>("<plist><dict>"), 13);
        CFErrorRef error = nullptr;
        (void) CFPropertyListCreateWithData(nullptr, broken, 0, nullptr, &error);
        CFURLRef bundleURL = urlOf(bundle, true);
        CFURLRef fileURL = urlOf(executable, false);
        const std::string longName(100, 'n'); // too long to be kept inside a string object
        int counter = 0;
        AudioComponent component = nullptr;
        // Timers whose removal off the main thread answered memoryFull. Only 64 fit, and any past
        // that are not kept.
        std::array<D1EventLoopTimerRef, 64> pendingTimers {};
        size_t numPendingTimers = 0;
        bool halfDone = false; // a call that failed left a change behind
        // A class registered before the cases, whose uiViewForAudioUnit:withSize: method is
        // makeView; D1ViewCreate finds it through viewFactoryName, which names the same class.
        D1ClassRef viewFactory = D1ClassAllocate("NSObject", "OutOfMemoryViewFactory");
        D1ClassAddMethod(viewFactory, "uiViewForAudioUnit:withSize:", reinterpret_cast<void*>(&makeView));
        D1ClassRegister(viewFactory);
        CFStringRef viewFactoryName = CFSTR("OutOfMemoryViewFactory");

        // Cases run in this order and share counter and component; registrations one case makes
        // are still there in the next.
        const std::vector<Case> cases = {
            // First: its table of Mac Roman characters is made at the first use.
            { "CFStringGetCString",
              [&] {
                  char buffer[64];
                  (void) CFStringGetCString(text, buffer, sizeof(buffer), kCFStringEncodingMacRoman);
              } },
            { "D1AudioComponentRegisterBundle",
              [&] {
                  UInt32 count = 0;
                  (void) D1AudioComponentRegisterBundle(bundle.c_str(), &count);
              } },
            { "CFBundle calls",
              [&] {
                  // Creation was refused: nothing was made, so there is nothing to call or
                  // release.
                  CFBundleRef made = CFBundleCreate(nullptr, bundleURL);
                  if (made == nullptr)
                      return;
                  (void) CFBundleGetInfoDictionary(made);
                  (void) CFBundleGetIdentifier(made);
                  release(CFBundleCopyResourceURLsOfType(made, CFSTR("txt"), nullptr));
                  release(CFBundleCopyResourceURL(made, CFSTR("TDParameters"), CFSTR("txt"), nullptr));
                  release(CFBundleCopyBundleURL(made));
                  release(CFBundleCopyResourcesDirectoryURL(made));
                  release(CFBundleCopyExecutableURL(made));
                  (void) CFBundleGetFunctionPointerForName(made, CFSTR("TestComponentFactory"));
                  CFRelease(made);
              } },
            { "CFBundleGetMainBundle", [&] { (void) CFBundleGetInfoDictionary(CFBundleGetMainBundle()); } },
            { "CFString creation",
              [&] {
                  release(CFStringCreateWithCString(nullptr, longName.c_str(), kCFStringEncodingUTF8));
                  release(CFStringCreateWithBytes(nullptr, macRoman, 4, kCFStringEncodingMacRoman, false));
                  release(CFStringCreateWithCharacters(nullptr, units, 3));
                  release(CFStringCreateCopy(nullptr, text));
              } },
            { "D1CFStringMakeConstant",
              [&] {
                  // A new text each time (made without allocating): a constant is made once.
                  char constant[128];
                  // The 100-character name, a counter of at most eleven characters and the
                  // terminator fit in 128 bytes, so snprintf never cuts the text and no two
                  // attempts share one.
                  std::snprintf(constant, sizeof(constant), "%s%d", longName.c_str(), counter++);
                  (void) D1CFStringMakeConstant(constant);
              } },
            { "CFNumberCreate and CFDataCreate",
              [&] {
                  release(CFNumberCreate(nullptr, kCFNumberSInt32Type, &seven));
                  release(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(longName.data()),
                                       static_cast<CFIndex>(longName.size())));
              } },
            { "CFDictionary creation",
              [&] {
                  release(CFDictionaryCreateMutable(nullptr, 8, &kCFTypeDictionaryKeyCallBacks,
                                                    &kCFTypeDictionaryValueCallBacks));
                  release(CFDictionaryCreate(nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks,
                                             &kCFTypeDictionaryValueCallBacks));
                  release(CFDictionaryCreateMutableCopy(nullptr, 0, dictionary));
              } },
            { "CFDictionarySetValue and CFDictionaryAddValue",
              [&] {
                  CFMutableDictionaryRef target = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                            &kCFTypeDictionaryValueCallBacks);
                  if (target == nullptr)
                      return;
                  // Taken before the set, so a failed set that kept a retain on data without
                  // storing it shows as a changed count.
                  const CFIndex dataCount = CFGetRetainCount(data);
                  CFDictionarySetValue(target, text, data);
                  // A set that failed changed nothing.
                  if (CFDictionaryGetValue(target, text) == nullptr
                      && (CFDictionaryGetCount(target) != 0 || CFGetRetainCount(data) != dataCount))
                      halfDone = true;
                  // The add and the remove also run under refused allocations; for them, only that
                  // no exception leaves is checked.
                  CFDictionaryAddValue(target, CFSTR("number"), number);
                  CFDictionaryRemoveValue(target, text);
                  CFRelease(target);
              } },
            { "CFArray creation and CFArrayAppendValue",
              [&] {
                  release(CFArrayCreate(nullptr, values, 2, &kCFTypeArrayCallBacks));
                  // More values than the room made at once.
                  release(CFArrayCreate(nullptr, manyValues.data(), static_cast<CFIndex>(manyValues.size()),
                                        &kCFTypeArrayCallBacks));
                  CFMutableArrayRef target = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
                  if (target == nullptr)
                      return;
                  // As for the dictionary: an append that stored nothing must leave text's retain
                  // count as it was.
                  const CFIndex textCount = CFGetRetainCount(text);
                  CFArrayAppendValue(target, text);
                  if (CFArrayGetCount(target) == 0 && CFGetRetainCount(text) != textCount)
                      halfDone = true;
                  CFRelease(target);
              } },
            { "CFURL calls",
              [&] {
                  release(urlOf(executable, false));
                  CFStringRef path = CFURLCopyFileSystemPath(fileURL, kCFURLPOSIXPathStyle);
                  release(CFURLCreateWithFileSystemPath(nullptr, path, kCFURLPOSIXPathStyle, false));
                  release(path);
                  release(CFURLCopyLastPathComponent(fileURL));
                  release(CFURLCreateCopyDeletingLastPathComponent(nullptr, fileURL));
                  release(CFURLCreateCopyAppendingPathComponent(nullptr, bundleURL, text, false));
              } },
            { "CFErrorCopyDescription", [&] { release(CFErrorCopyDescription(error)); } },
            { "CFPropertyListCreateData",
              [&] {
                  // Each document written must equal xml (CFEqual on data), so a partial one is
                  // caught.
                  CFDataRef written = CFPropertyListCreateData(nullptr, list, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
                  // Whole or not at all.
                  if (written != nullptr && !CFEqual(written, xml))
                      halfDone = true;
                  release(written);
              } },
            { "CFPropertyListCreateWithData",
              [&] {
                  CFErrorRef failure = nullptr;
                  // The first read is of a whole document, the second of broken, which can't be
                  // read and sets failure.
                  release(CFPropertyListCreateWithData(nullptr, xml, 0, nullptr, &failure));
                  release(CFPropertyListCreateWithData(nullptr, broken, 0, nullptr, &failure));
                  release(failure);
              } },
            { "AudioComponent calls",
              [&] {
                  // Kept in the outer component. Under refused allocations it may be nullptr, and
                  // the status of each creation below decides whether there is anything to
                  // dispose.
                  component = AudioComponentFindNext(nullptr, &wanted);
                  CFStringRef name = nullptr;
                  if (AudioComponentCopyName(component, &name) == 0)
                      release(name);
                  AudioComponentInstance instance = nullptr;
                  if (AudioComponentInstanceNew(component, &instance) == 0)
                      (void) AudioComponentInstanceDispose(instance);
                  ComponentInstance bare = nullptr;
                  if (D1ComponentInstanceCreate(component, &bare) == 0)
                      (void) D1ComponentInstanceDispose(bare);
              } },
            { "AUEventListener calls",
              [&] {
                  AUEventListenerRef listener = nullptr;
                  if (AUEventListenerCreate(listenerProc, nullptr, nullptr, nullptr, 0.0f, 0.0f, &listener) != 0)
                      return;
                  AudioUnitEvent event {};
                  event.mEventType = 1;
                  (void) AUEventListenerAddEventType(listener, nullptr, &event);
                  (void) AUEventListenerNotify(nullptr, nullptr, &event);
                  (void) AUListenerDispose(listener);
              } },
            { "class registry calls",
              [&] {
                  // Like the constant case, counter makes a new class name for each attempt.
                  char className[128];
                  std::snprintf(className, sizeof(className), "%sClass%d", longName.c_str(), counter++);
                  D1ClassRef cls = D1ClassAllocate("NSObject", className);
                  if (cls == nullptr)
                      return;
                  (void) D1ClassAddMethod(cls, longName.c_str(), reinterpret_cast<void*>(&makeView));
                  (void) D1ClassAddInstanceVariable(cls, longName.c_str());
                  D1ClassRegister(cls);
                  (void) D1ClassFind(className);
                  (void) D1ClassGetMethod(cls, longName.c_str());
                  D1ObjectRef object = D1ObjectCreate(cls);
                  if (object == nullptr)
                      return;
                  // One reference kept here: the pool may or may not have taken the other.
                  D1ObjectRetain(object);
                  D1ObjectAutorelease(object);
                  D1AutoreleasePoolDrain();
                  // A count of 2 after the drain means the pool never took its reference, so this
                  // release stands in for the pool's; the release below then drops the one kept
                  // here.
                  if (D1ObjectGetRetainCount(object) == 2)
                      D1ObjectRelease(object);
                  D1ObjectRelease(object);
              } },
            { "D1ViewCreate",
              [&] {
                  // The same info is passed as the audio unit and as its view info; it names the
                  // bundle and the class registered above, whose method makeView answers nullptr.
                  AudioUnitCocoaViewInfo info {};
                  info.mCocoaAUViewBundleLocation = bundleURL;
                  info.mCocoaAUViewClass[0] = viewFactoryName;
                  D1ViewRelease(D1ViewCreate(reinterpret_cast<AudioUnit>(&info), &info, 10.0, 10.0));
              } },
            { "event-loop timers and the idle call",
              [&] {
                  D1EventLoopTimerRef timer = nullptr;
                  // Idles once with the timer installed and once after its removal, or only once
                  // when installing was refused.
                  if (D1InstallEventLoopTimer(0.0, 1.0, timerProc, nullptr, &timer) == 0)
                  {
                      D1AudioComponentIdle();
                      (void) D1RemoveEventLoopTimer(timer);
                  }
                  D1AudioComponentIdle();
              } },
            { "D1RemoveEventLoopTimer off the main thread",
              [&] {
                  D1EventLoopTimerRef timer = nullptr;
                  // Runs on a thread of its own (the true below). A removal that answers
                  // memoryFull leaves the timer in pendingTimers, to be removed again after the
                  // sweep.
                  if (D1InstallEventLoopTimer(0.0, 1.0, timerProc, nullptr, &timer) == 0
                      && D1RemoveEventLoopTimer(timer) == status::memoryFull && numPendingTimers < pendingTimers.size())
                      pendingTimers[numPendingTimers++] = timer; // stopped, freed by the main thread's call below
              },
              true },
        };
        std::string report;
        for (const Case& c : cases)
        {
            report += exceptionsLeaving(c);
            // Repeats, on this thread, every removal that answered memoryFull off the main thread,
            // before the next case starts.
            for (size_t i = 0; i < numPendingTimers; ++i)
                (void) D1RemoveEventLoopTimer(pendingTimers[i]);
            numPendingTimers = 0;
            D1AudioComponentIdle(); // frees the timers removed off the main thread
            // The flags the cases set are read and reset after each case, so a fault is reported
            // under the case that caused it.
            if (madeWithoutFactory)
                report += std::string(c.name) + ": a view factory's method was called without its factory\n";
            madeWithoutFactory = false;
            if (halfDone)
                report += std::string(c.name) + ": a call that failed left a change behind\n";
            halfDone = false;
        }
        // A registration that failed left nothing behind: the last one registered the component.
        if (AudioComponentCount(&wanted) != 1)
            report += "the bundle's component was not registered once\n";

        // Releases the values made before the cases; error is nullptr if the broken read left
        // none, and release skips it.
        for (CFTypeRef made : std::initializer_list<CFTypeRef> { text, number, data, dictionary, list, array, xml, broken,
                                                                 error, bundleURL, fileURL })
            release(made);
        return d1test::writeAll(fd, report.data(), report.size());
    });
    // The child must end well and report nothing: any line in its output is a fault one of the
    // cases found.
    EXPECT_TRUE(child.succeeded()) << child.errors;
    EXPECT_EQ(child.output, "");
}
} // namespace d1platform
